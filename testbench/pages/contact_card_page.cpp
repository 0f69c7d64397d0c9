/*
 * Drives a contact card slot (SAM slot and 7816 interface) from a grid of buttons, with all output
 * going to mmSamLog. Each handler opens a HandlerRun on the shared BenchContext. It then chains
 * small steps (SetPower, ResetStep, SendSamApduHex). Each step returns false at the first failed
 * reader call, so Succeed is reached only when every step passed. The SIM buttons share
 * RunSimSequence, which resets the card and then sends a fixed list of APDU hex strings. The
 * voltage handler selects the slot, sets two select lines from kVoltageLines, and then switches
 * card power off and on again.
 */
#include "testbench/pages/contact_card_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <cstring>

#include "testbench/core/apdu_text.h"
#include "testbench/core/bench_context.h"
#include "testbench/core/guarded_run.h"
#include "testbench/core/handler_run.h"
#include "testbench/core/hex_text.h"
#include "testbench/core/log_memo.h"
#include "testbench/core/widget_factory.h"
#include "testbench/pages/contact_card_rules.h"

namespace bench {

namespace {

// Used both for the grid's equal column stretch and to wrap the button list into rows. For
// example, button index 7 lands at row 3 + 7 / 6 = 4, column 7 % 6 = 1.
constexpr int kColumns = 6;
// Shown in the password edit at start, and put back whenever chkOnlyCardNo is unchecked.
const QString kDefaultPin = QStringLiteral("E7E7E7");
// Replaces the password text while chkOnlyCardNo is checked.
const QString kCardNumberOnly = QStringLiteral("CARDNO");

// Supply select levels (line 0, line 1) by the voltage list's index: 5.0 V, 3.0 V, 1.8 V.
constexpr std::array<std::array<int, 2>, 3> kVoltageLines = {{{0, 1}, {1, 0}, {1, 1}}};

// The text without leading and trailing blanks and control characters.
QString TrimControls(const QString& text) {
    // Every UTF-16 unit at or below 0x20 counts as blank, which covers spaces, tabs, CR and LF.
    // For example, "\t A0A4 \r\n" becomes "A0A4".
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 0x20) ++first;
    while (last > first && text[last - 1].unicode() <= 0x20) --last;
    // When the text is all blank, first meets last and the result is an empty string.
    return text.mid(first, last - first);
}

}  // namespace

ContactCardPage::ContactCardPage(BenchContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("TabSheet8"));
    BuildControls();
}

void ContactCardPage::BuildControls() {
    auto* page = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    page->addLayout(grid);
    // Equal stretch on all six columns keeps the button grid evenly spaced as the page resizes.
    for (int column = 0; column < kColumns; ++column) grid->setColumnStretch(column, 1);

    edtSamApdu = AddLabeledEdit(grid, 0, 0, QStringLiteral("edtSamApdu"),
                                QStringLiteral("APDU指令："), QStringLiteral("A0A40000023F00"));
    // The helper places the edit in a single cell. It is taken out and re-added at row 0, column
    // 1, spanning three columns, so long APDU hex text has room.
    grid->removeWidget(edtSamApdu);
    grid->addWidget(edtSamApdu, 0, 1, 1, 3);
    cmbSamSlotIndex = AddLabeledCombo(grid, 1, 0, QStringLiteral("cmbSamSlotIndex"),
                                      QStringLiteral("插槽索引："));
    // The combo's index is passed straight to KorviCardSetSamSlotIndex as the slot number, so the
    // item "EX" is sent as 5.
    cmbSamSlotIndex->addItems({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                               QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("EX")});
    cmbSamSlotIndex->setCurrentIndex(0);
    cmb7816Voltage =
        AddLabeledCombo(grid, 1, 2, QStringLiteral("cmb7816Voltage"), QStringLiteral("电压："));
    // The item order must match the rows of kVoltageLines, because btnSet7816VoltageClick uses the
    // current index as the row.
    cmb7816Voltage->addItems(
        {QStringLiteral("5.0V"), QStringLiteral("3.0V"), QStringLiteral("1.8V")});
    cmb7816Voltage->setCurrentIndex(0);
    edtCardPassword = AddLabeledEdit(grid, 2, 0, QStringLiteral("edtCardPassword"),
                                     QStringLiteral("加油卡片密码："), kDefaultPin, 6);
    chkOnlyCardNo =
        MakeCheckBox(QStringLiteral("chkOnlyCardNo"), QStringLiteral("只读卡号"), false, this);
    chkSSCCardUse7816 =
        MakeCheckBox(QStringLiteral("chkSSCCardUse7816"), QStringLiteral("7816"), true, this);
    grid->addWidget(chkOnlyCardNo, 2, 2);
    grid->addWidget(chkSSCCardUse7816, 2, 3);

    // One row of a table that lets a single loop create a button, store it through a
    // pointer-to-member, name it, caption it and wire its handler.
    struct Entry {
        QPushButton* ContactCardPage::*field;
        const char* name;
        const char* text;
        void (ContactCardPage::*handler)();
    };
    const Entry buttons[] = {
        {&ContactCardPage::btnSetSamSlotIndex, "btnSetSamSlotIndex", "设置插槽索引",
         &ContactCardPage::btnSetSamSlotIndexClick},
        {&ContactCardPage::btnSamPowerOn, "btnSamPowerOn", "卡片上电",
         &ContactCardPage::btnSamPowerOnClick},
        {&ContactCardPage::btnSamPowerOff, "btnSamPowerOff", "卡片下电",
         &ContactCardPage::btnSamPowerOffClick},
        {&ContactCardPage::btnResetSam, "btnResetSam", "卡片复位",
         &ContactCardPage::btnResetSamClick},
        {&ContactCardPage::btnSendSamAPDU, "btnSendSamAPDU", "执行APDU指令",
         &ContactCardPage::btnSendSamAPDUClick},
        {&ContactCardPage::btnSet7816Voltage, "btnSet7816Voltage", "设置电压",
         &ContactCardPage::btnSet7816VoltageClick},
        {&ContactCardPage::btnSimIsWhite, "btnSimIsWhite", "SIM卡空卡判断",
         &ContactCardPage::btnSimIsWhiteClick},
        {&ContactCardPage::btnSimCardNo, "btnSimCardNo", "SIM卡卡号",
         &ContactCardPage::btnSimCardNoClick},
        {&ContactCardPage::btnGetBankCardNoBy7816, "btnGetBankCardNoBy7816", "银行卡号",
         &ContactCardPage::btnGetBankCardNoBy7816Click},
        {&ContactCardPage::btnGetSSCCardInfo, "btnGetSSCCardInfo", "社保卡信息",
         &ContactCardPage::btnGetSSCCardInfoClick},
        {&ContactCardPage::btnGetSSCCardInfoV3, "btnGetSSCCardInfoV3", "社保卡信息V3",
         &ContactCardPage::btnGetSSCCardInfoV3Click},
        {&ContactCardPage::btnTestICC, "btnTestICC", "社保卡DLL测试",
         &ContactCardPage::btnTestICCClick},
        {&ContactCardPage::btnSinopec, "btnSinopec", "中石化", &ContactCardPage::btnSinopecClick},
        {&ContactCardPage::btnPetroChina, "btnPetroChina", "中石油",
         &ContactCardPage::btnPetroChinaClick},
    };
    // Counts the buttons laid out so far. The fourteen entries fill rows 3 and 4 and the first two
    // cells of row 5.
    int cell = 0;
    for (const Entry& entry : buttons) {
        QPushButton* button =
            MakeButton(QString::fromUtf8(entry.name), QString::fromUtf8(entry.text), this);
        // Assigns the new button to the member field that entry.field points at.
        this->*entry.field = button;
        // The handler pointer is copied into the lambda, because the buttons table is local to
        // this function and goes away when it returns.
        OnClick(button, context_, [this, handler = entry.handler] { (this->*handler)(); });
        grid->addWidget(button, 3 + cell / kColumns, cell % kColumns);
        ++cell;
    }
    // These buttons are created and stored but hidden. Their handler slot is null and the loop
    // below attaches no click action.
    const Entry hidden[] = {
        {&ContactCardPage::btnSam5VPowerOn, "btnSam5VPowerOn", "5V拉低", nullptr},
        {&ContactCardPage::btnSam5VPowerOff, "btnSam5VPowerOff", "5V拉高", nullptr},
        {&ContactCardPage::btnSam3VPowerOn, "btnSam3VPowerOn", "3.3V拉低", nullptr},
        {&ContactCardPage::btnSam3VPowerOff, "btnSam3VPowerOff", "3.3V拉高", nullptr},
    };
    for (const Entry& entry : hidden) {
        QPushButton* button =
            MakeButton(QString::fromUtf8(entry.name), QString::fromUtf8(entry.text), this);
        button->setVisible(false);
        this->*entry.field = button;
    }

    // Stretch factor 1 lets the log take all spare height, while the clear button stays
    // right-aligned below it.
    mmSamLog = new LogMemo(QStringLiteral("mmSamLog"), true, this);
    page->addWidget(mmSamLog, 1);
    btnClearSamLog = MakeClearLogButton(QStringLiteral("btnClearSamLog"), mmSamLog, this);
    page->addWidget(btnClearSamLog, 0, Qt::AlignRight);

    // toggled also fires when the check state is set from code. The update runs through RunGuarded
    // like the click handlers.
    connect(chkOnlyCardNo, &QCheckBox::toggled, this,
            [this] { RunGuarded(context_, [this] { chkOnlyCardNoClick(); }); });
}

void ContactCardPage::chkOnlyCardNoClick() {
    edtCardPassword->setText(chkOnlyCardNo->isChecked() ? kCardNumberOnly : kDefaultPin);
}

// Switches card power through the reader and logs the outcome. It returns false on failure so
// callers stop their chain. The same code serves both directions; only the 1/0 argument and the
// log word differ.
bool ContactCardPage::SetPower(HandlerRun& run, bool on) {
    const QString state = on ? QStringLiteral("上电") : QStringLiteral("下电");
    if (!run.Expect(
            KorviCardSetSamPowerOnOff(run.handle(), on ? 1 : 0),
            QStringLiteral("调用KorviCardSetSamPowerOnOff ") + state + QStringLiteral("失败!"))) {
        return false;
    }
    run.Log(QStringLiteral("调用KorviCardSetSamPowerOnOff") + state + QStringLiteral("成功!"));
    return true;
}

// Resets the card in the current slot and logs its ATR. The ATR is read from p.arrBuffer for
// p.nBufferSize bytes, and the buffer's own size is passed along with that length.
bool ContactCardPage::ResetStep(HandlerRun& run) {
    KorviCardParam& p = run.Param();
    if (!run.Check(QStringLiteral("KorviCardResetSam"), KorviCardResetSam(run.handle(), &p))) {
        return false;
    }
    run.Log(QStringLiteral("ATR：") + BoundedHex(p.arrBuffer, sizeof p.arrBuffer, p.nBufferSize));
    return true;
}

// Converts hex text into p's send buffer, sends it as one APDU and logs the reply. It returns
// false on empty input, on input too long for the buffer, or on a failed send.
bool ContactCardPage::SendSamApduHex(HandlerRun& run, const QString& text) {
    KorviCardParam& p = run.Param();
    constexpr qsizetype kRoom = sizeof p.arrCosSendBuffer;
    // A byte count of 0 ends the step with false and logs nothing here.
    const qsizetype bytes = ApduByteCount(text);
    if (bytes == 0) return false;
    // Input longer than arrCosSendBuffer is reported and never copied.
    if (bytes > kRoom) {
        run.Fail(ApduTooLongLine(bytes, kRoom));
        return false;
    }
    int count = 0;
    // count receives the number of bytes HexToBytes wrote. That number, not the text length,
    // becomes the send length.
    HexToBytes(text, p.arrCosSendBuffer, static_cast<int>(text.size()), count);
    p.unCosSendBufferLength = static_cast<std::uint32_t>(count);
    // The response length field is cleared before the send, so the value from an earlier call is
    // not carried into this one.
    p.nBufferSize = 0;
    run.Log(QStringLiteral("开始执行指令:") + text);
    if (!run.Check(QStringLiteral("KorviCardSendSamAPDU"),
                   KorviCardSendSamAPDU(run.handle(), &p))) {
        return false;
    }
    // The reply length comes from unCosReultBufferLength, with the result buffer's size passed
    // alongside it.
    run.Log(QStringLiteral("返回值：") + BoundedHex(p.arrCosResultBuffer,
                                                    sizeof p.arrCosResultBuffer,
                                                    p.unCosReultBufferLength));
    return true;
}

void ContactCardPage::btnSetSamSlotIndexClick() {
    // The slot, power and reset handlers build their rules with no button, unlike the APDU and
    // voltage handlers.
    HandlerRun run(context_, *mmSamLog, SlotRules(nullptr));
    if (!run.Begin()) return;
    if (!run.Check(QStringLiteral("KorviCardSetSamSlotIndex"),
                   KorviCardSetSamSlotIndex(run.handle(), cmbSamSlotIndex->currentIndex()))) {
        return;
    }
    run.Succeed();
}

void ContactCardPage::btnSamPowerOnClick() {
    HandlerRun run(context_, *mmSamLog, SlotRules(nullptr));
    if (run.Begin() && SetPower(run, true)) run.Succeed();
}

void ContactCardPage::btnSamPowerOffClick() {
    HandlerRun run(context_, *mmSamLog, SlotRules(nullptr));
    if (run.Begin() && SetPower(run, false)) run.Succeed();
}

void ContactCardPage::btnResetSamClick() {
    HandlerRun run(context_, *mmSamLog, SlotRules(nullptr));
    if (run.Begin() && ResetStep(run)) run.Succeed();
}

void ContactCardPage::btnSendSamAPDUClick() {
    HandlerRun run(context_, *mmSamLog, SlotRules(btnSendSamAPDU));
    // Surrounding blanks and control characters are stripped first, so text pasted with a trailing
    // newline still parses.
    if (run.Begin() && SendSamApduHex(run, TrimControls(edtSamApdu->text()))) run.Succeed();
}

// One HandlerRun covers the whole sequence: a reset, then each APDU in order. The first failure
// ends the run without Succeed. An empty list means reset and then succeed.
void ContactCardPage::RunSimSequence(std::initializer_list<const char*> apdus) {
    HandlerRun run(context_, *mmSamLog, SlotRules(nullptr));
    if (!run.Begin() || !ResetStep(run)) return;
    for (const char* apdu : apdus) {
        if (!SendSamApduHex(run, QString::fromLatin1(apdu))) return;
    }
    run.Succeed();
}

void ContactCardPage::btnSimIsWhiteClick() {
    // Nine commands sent in this order; reordering them changes which file each read applies to.
    RunSimSequence({"A0A40000023F00", "A0A40000027F20", "A0A40000026F07", "A0B0000009",
                    "A0A40000023F00", "A0A40000027FF0", "A0C0000016", "A0A40000026F07",
                    "A0B0000009"});
}

void ContactCardPage::btnSimCardNoClick() {
    RunSimSequence({"A0A40000023F00", "A0A40000022FE2", "A0B000000A"});
}

void ContactCardPage::btnSet7816VoltageClick() {
    HandlerRun run(context_, *mmSamLog, SlotRules(btnSet7816Voltage));
    if (!run.Begin()) return;
    const int h = run.handle();
    const int slot = cmbSamSlotIndex->currentIndex();
    if (!run.Check(QStringLiteral("KorviCardSetSamSlotIndex"), KorviCardSetSamSlotIndex(h, slot))) {
        return;
    }
    const int voltage = cmb7816Voltage->currentIndex();
    const auto& lines = kVoltageLines[static_cast<std::size_t>(voltage < 0 ? 0 : voltage)];
    if (KorviCardSetSamVSel0(h, slot, lines[0]) == 0 ||
        KorviCardSetSamVSel1(h, slot, lines[1]) == 0) {
        run.FailWithErrorText(QStringLiteral("调用电压设置失败!"));
        return;
    }
    // 20 ms pauses separate the voltage change, the power-off and the power-on.
    WaitMilliseconds(20);
    run.Log(QStringLiteral("调用电压设置成功!"));
    // Power is cycled after the select lines change, so the card comes back up with the new
    // setting. A failure at either switch ends the run without Succeed.
    if (!SetPower(run, false)) return;
    WaitMilliseconds(20);
    if (SetPower(run, true)) run.Succeed();
}

}  // namespace bench
