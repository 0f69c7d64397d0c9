/*
 * Tests high-frequency cards from one page: Mifare sectors and keys, CPU card reset and COS
 * commands, UltraLight pages, Felica, phone NFC and DESFire. It also runs a background
 * card-polling loop. Each button handler opens a HandlerRun with its own timeout, card type and
 * reader-at-end choice, then chains reader calls and stops at the first failure. The polling
 * thread is created on start. Each pass either reads an ID card (ReadTypeBIdPass) or a card number
 * (PollCardOnce), chosen per pass from the atomic testId_. The checkboxes are mirrored into
 * atomics for that thread, and the pass counter reaches the label through a queued call. The
 * network groups are inserted later through PlaceNetworkGroups into topRight_ and bottomRow_.
 */
#include "testbench/pages/hf_basics_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>
#include <vector>

#include "testbench/core/bench_context.h"
#include "testbench/core/card_type_line.h"
#include "testbench/core/error_texts.h"
#include "testbench/core/gbk_text.h"
#include "testbench/core/handler_run.h"
#include "testbench/core/hex_text.h"
#include "testbench/core/ip_address.h"
#include "testbench/core/log_memo.h"
#include "testbench/core/polling_thread.h"
#include "testbench/core/reader_link.h"
#include "testbench/core/type_b_id_sequence.h"
#include "testbench/core/widget_factory.h"

namespace bench {

namespace {

// Timeout for the network reachability check in ConnectionPreTest.
constexpr int kConnectionTestMs = 1000;
// Read-text buffer. KorviCardReadText is given one byte less than this, so the last zero byte
// always terminates the text.
constexpr std::size_t kTextBufferSize = 256;
constexpr int kNfcBufferSize = 48;
// Fixed text written to the phone's NFC buffer. It is logged back with fromUtf8, so its bytes are
// taken as UTF-8.
const char kNfcText[] = "处处闻啼鸟";

// The first count bytes of a 64-byte answer buffer, bounded by the buffer.
QString BufferHex(const std::uint8_t* bytes, int count, std::size_t room, bool withBlank) {
    // count is clamped into [0, room]. For example, a reported -5 prints nothing, and a reported
    // 100 with room 64 prints 64 bytes, so the hex never runs past the buffer.
    const auto n = static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(room)));
    return BytesToHex(std::span<const std::uint8_t>(bytes, room), n, withBlank);
}

QString ArrBufferHex(const KorviCardParam& p, bool withBlank) {
    return BufferHex(p.arrBuffer, p.nBufferSize, sizeof p.arrBuffer, withBlank);
}

// Bits 8-7 of the ATQA's first byte give the UID size: 00 is a single-size UID (4 bytes).
bool HasSingleSizeUid(const KorviCardParam& p) { return (p.nCardType & 0xC0) == 0; }

}  // namespace

// Both layouts are created before BuildControls, which fills them and later receives the network
// groups through PlaceNetworkGroups.
HfBasicsPage::HfBasicsPage(BenchContext& context, QWidget* parent)
    : QWidget(parent), context_(context), topRight_(new QVBoxLayout), bottomRow_(new QHBoxLayout) {
    setObjectName(QStringLiteral("TabSheet1"));
    BuildControls();
}

// The thread's pass lambda captures this, so it is stopped and deleted before the page's members
// are destroyed.
HfBasicsPage::~HfBasicsPage() { StopPollingThread(); }

void HfBasicsPage::PlaceNetworkGroups(QWidget* wifi, QWidget* ethernet) {
    // Each group goes first in its row, before the row's stretch. A widget the row holds
    // already is moved, not added twice, so placing the groups again changes nothing.
    bottomRow_->insertWidget(0, wifi);
    topRight_->insertWidget(0, ethernet);
}

void HfBasicsPage::BuildControls() {
    auto* page = new QVBoxLayout(this);
    // Above: the Mifare and CPU card groups, then the ETHERNET group (PlaceNetworkGroups).
    auto* controls = new QHBoxLayout;
    page->addLayout(controls);

    auto* m1 = MakeGroup(QStringLiteral("GroupBoxM1"), QStringLiteral("M1卡"), this);
    auto* m1Grid = new QGridLayout(m1);
    btnTestM1 = MakeButton(QStringLiteral("btnTestM1"), QStringLiteral("测试M1(DLL)"), m1);
    btnTestM1_OCX = MakeButton(QStringLiteral("btnTestM1_OCX"), QStringLiteral("测试M1(OCX)"), m1);
    // The OCX test button stays hidden; its handler only logs a message.
    btnTestM1_OCX->setVisible(false);
    m1Grid->addWidget(btnTestM1, 0, 0, 1, 2);
    m1Grid->addWidget(btnTestM1_OCX, 0, 2, 1, 2);
    cmbSectorList =
        AddLabeledCombo(m1Grid, 1, 0, QStringLiteral("cmbSectorList"), QStringLiteral("扇区："));
    // Sectors 0 to 39 are listed in order, so the current index is the sector number used by the
    // key and text handlers.
    for (int sector = 0; sector < 40; ++sector) cmbSectorList->addItem(QString::number(sector));
    cmbSectorList->setCurrentIndex(0);
    // Twelve hex digits make a 6-byte key. The edits are limited to 12 characters, and
    // btnChangePassWordClick requires all 12.
    const QString transportKey = QStringLiteral("FFFFFFFFFFFF");
    edtOldAPassWrod = AddLabeledEdit(m1Grid, 2, 0, QStringLiteral("edtOldAPassWrod"),
                                     QStringLiteral("原密码A："), transportKey, 12);
    edtNewAPassWord = AddLabeledEdit(m1Grid, 3, 0, QStringLiteral("edtNewAPassWord"),
                                     QStringLiteral("新密码A："), transportKey, 12);
    edtOldBPassWrod = AddLabeledEdit(m1Grid, 4, 0, QStringLiteral("edtOldBPassWrod"),
                                     QStringLiteral("原密码B："), transportKey, 12);
    edtNewBPassWord = AddLabeledEdit(m1Grid, 5, 0, QStringLiteral("edtNewBPassWord"),
                                     QStringLiteral("新密码B："), transportKey, 12);
    btnChangePassWord =
        MakeButton(QStringLiteral("btnChangePassWord"), QStringLiteral("修改密码"), m1);
    m1Grid->addWidget(btnChangePassWord, 6, 0, 1, 2);
    edtTextInfo = AddLabeledEdit(m1Grid, 7, 0, QStringLiteral("edtTextInfo"),
                                 QStringLiteral("文本信息："), QString());
    btnReadTextInfo = MakeButton(QStringLiteral("btnReadTextInfo"), QStringLiteral("读文本"), m1);
    btnWriteTextInfo = MakeButton(QStringLiteral("btnWriteTextInfo"), QStringLiteral("写文本"), m1);
    m1Grid->addWidget(btnReadTextInfo, 8, 0);
    m1Grid->addWidget(btnWriteTextInfo, 8, 1);
    controls->addWidget(m1);

    auto* cpu = MakeGroup(QStringLiteral("GroupBoxCpu"), QStringLiteral("CPU卡"), this);
    auto* cpuGrid = new QGridLayout(cpu);
    btnDeselectCpuCard =
        MakeButton(QStringLiteral("btnDeselectCpuCard"), QStringLiteral("CPU卡取消激活"), cpu);
    btnRestCpuCard = MakeButton(QStringLiteral("btnRestCpuCard"), QStringLiteral("CPU卡复位"), cpu);
    cpuGrid->addWidget(btnRestCpuCard, 0, 0);
    cpuGrid->addWidget(btnDeselectCpuCard, 0, 1);
    edtCOSCommand = AddLabeledEdit(cpuGrid, 1, 0, QStringLiteral("edtCOSCommand"),
                                   QStringLiteral("COS指令："), QStringLiteral("0084000004"));
    chkTypeB = MakeCheckBox(QStringLiteral("chkTypeB"), QStringLiteral("二代证"), false, cpu);
    btnExecCOSCommand =
        MakeButton(QStringLiteral("btnExecCOSCommand"), QStringLiteral("执行COS"), cpu);
    cpuGrid->addWidget(chkTypeB, 2, 0);
    cpuGrid->addWidget(btnExecCOSCommand, 2, 1);
    btnEasyApiTest =
        MakeButton(QStringLiteral("btnEasyApiTest"), QStringLiteral("简易API测试"), cpu);
    btnTestUltraLight =
        MakeButton(QStringLiteral("btnTestUltraLight"), QStringLiteral("测试UltraLight"), cpu);
    btnFelicaPolling =
        MakeButton(QStringLiteral("btnFelicaPolling"), QStringLiteral("Felica寻卡"), cpu);
    btnNfcCard = MakeButton(QStringLiteral("btnNfcCard"), QStringLiteral("手机NFC"), cpu);
    btnTestDESfire =
        MakeButton(QStringLiteral("btnTestDESfire"), QStringLiteral("测试DESfire/PLUS"), cpu);
    cpuGrid->addWidget(btnEasyApiTest, 3, 0);
    cpuGrid->addWidget(btnTestUltraLight, 3, 1);
    cpuGrid->addWidget(btnFelicaPolling, 4, 0);
    cpuGrid->addWidget(btnNfcCard, 4, 1);
    cpuGrid->addWidget(btnTestDESfire, 5, 0, 1, 2);
    controls->addWidget(cpu);

    // The stretch goes in first, so the ETHERNET group inserted later at index 0 sits above it at
    // the top of the column.
    topRight_->addStretch();
    controls->addLayout(topRight_);
    controls->addStretch();

    // Below: the WiFi group (placed by PlaceNetworkGroups), then the polling thread's group.
    page->addLayout(bottomRow_);
    auto* polling = MakeGroup(QStringLiteral("GroupBoxThread"), QStringLiteral("连续读卡"), this);
    auto* pollGrid = new QGridLayout(polling);
    btnGetCardNoStartThread = MakeButton(QStringLiteral("btnGetCardNoStartThread"),
                                         QStringLiteral("获取卡号线程启动"), polling);
    btnGetCardNoStopThread = MakeButton(QStringLiteral("btnGetCardNoStopThread"),
                                        QStringLiteral("获取卡号线程中止"), polling);
    chkTestId =
        MakeCheckBox(QStringLiteral("chkTestId"), QStringLiteral("线程测试二代证"), true, polling);
    chkCloseDevice = MakeCheckBox(QStringLiteral("chkCloseDevice"),
                                  QStringLiteral("线程执行关闭动作"), false, polling);
    btnGetCardNoEx =
        MakeButton(QStringLiteral("btnGetCardNoEx"), QStringLiteral("获取卡号扩展函数"), polling);
    lblCount = MakeLabel(QStringLiteral("lblCount"), QStringLiteral("计数："), polling);
    pollGrid->addWidget(btnGetCardNoStartThread, 0, 0);
    pollGrid->addWidget(btnGetCardNoStopThread, 1, 0);
    pollGrid->addWidget(btnGetCardNoEx, 2, 0);
    pollGrid->addWidget(chkTestId, 0, 1);
    pollGrid->addWidget(chkCloseDevice, 1, 1);
    pollGrid->addWidget(lblCount, 2, 1);
    // The polling group comes before the row's stretch. The WiFi group, inserted at index 0, ends
    // up to its left.
    bottomRow_->addWidget(polling);
    bottomRow_->addStretch();

    mmLog = new LogMemo(QStringLiteral("mmLog"), true, this);
    page->addWidget(mmLog, 1);
    btnClearLog = MakeClearLogButton(QStringLiteral("btnClearLog"), mmLog, this);
    page->addWidget(btnClearLog, 0, Qt::AlignRight);

    // The polling thread reads these flags in each pass, so the checkbox states are mirrored into
    // atomics rather than read from the widgets.
    connect(chkTestId, &QCheckBox::toggled, this, [this](bool on) { testId_.store(on); });
    connect(chkCloseDevice, &QCheckBox::toggled, this, [this](bool on) { closeDevice_.store(on); });

    const std::pair<QPushButton*, void (HfBasicsPage::*)()> handlers[] = {
        {btnTestM1, &HfBasicsPage::btnTestM1Click},
        {btnTestM1_OCX, &HfBasicsPage::btnTestM1_OCXClick},
        {btnChangePassWord, &HfBasicsPage::btnChangePassWordClick},
        {btnDeselectCpuCard, &HfBasicsPage::btnDeselectCpuCardClick},
        {btnRestCpuCard, &HfBasicsPage::btnRestCpuCardClick},
        {btnExecCOSCommand, &HfBasicsPage::btnExecCOSCommandClick},
        {btnEasyApiTest, &HfBasicsPage::btnEasyApiTestClick},
        {btnTestUltraLight, &HfBasicsPage::btnTestUltraLightClick},
        {btnReadTextInfo, &HfBasicsPage::btnReadTextInfoClick},
        {btnWriteTextInfo, &HfBasicsPage::btnWriteTextInfoClick},
        {btnFelicaPolling, &HfBasicsPage::btnFelicaPollingClick},
        {btnNfcCard, &HfBasicsPage::btnNfcCardClick},
        {btnTestDESfire, &HfBasicsPage::btnTestDESfireClick},
        {btnGetCardNoStartThread, &HfBasicsPage::btnGetCardNoStartThreadClick},
        {btnGetCardNoStopThread, &HfBasicsPage::btnGetCardNoStopThreadClick},
        {btnGetCardNoEx, &HfBasicsPage::btnGetCardNoExClick},
    };
    for (const auto& [button, handler] : handlers) {
        // The member pointer is copied into the lambda, because the table lives only while
        // BuildControls runs.
        OnClick(button, context_, [this, handler = handler] { (this->*handler)(); });
    }
}

void HfBasicsPage::btnTestM1Click() {
    // Card type A with a 2 s timeout. This is the only M1 test whose rules name its button.
    HandlerRun run(context_, *mmLog, {.timeoutMs = 2000, .button = btnTestM1, .cardType = 'A'});
    if (!run.Begin()) return;
    const int h = run.handle();
    KorviCardParam& p = run.Param();
    if (!run.Check(QStringLiteral("KorviCardGetCardNo"), KorviCardGetCardNo(h, 0x26, &p))) return;
    LogCardNumber32(*mmLog, p);
    // Per the log texts, type 2 is logged as S70 and type 4 as S50. Any other type ends the run as
    // a failure before any key is loaded.
    if (p.nCardType == 2) {
        run.Log(QStringLiteral("发现S70卡"));
    } else if (p.nCardType == 4) {
        run.Log(QStringLiteral("发现S50卡"));
    } else {
        run.Fail(QStringLiteral("非S50/S70卡!"));
        return;
    }
    // The transport key is loaded and checked for sector 0. A failure of either call ends the run.
    SetTransportKey(p);
    if (!run.Check(QStringLiteral("KorviCardLoadKey"), KorviCardLoadKey(h, 0x60, 0, &p),
                   QStringLiteral("装载密码成功！")) ||
        !run.Check(QStringLiteral("KorviCardAuthentication"),
                   KorviCardAuthentication(h, 0x60, 0, &p), QStringLiteral("验证密码成功！"))) {
        return;
    }
    // Block 1 is read and logged twice before it is overwritten.
    for (int pass = 0; pass < 2; ++pass) {
        if (!run.Expect(KorviCardRead(h, 1, &p), QStringLiteral("调用KorviCardRead失败!"))) return;
        run.Log(QStringLiteral("读取块1数据：") + BufferHex(p.arrBuffer, 16, 16, true));
    }
    // Block 1 is then written with bytes 00 to 0F. Block 2 is set up as a value of 10, raised by
    // 1000 and lowered by 1, which should leave 1009. The card is halted at the end. Any failed
    // call stops the chain.
    for (int i = 0; i < 16; ++i) p.arrBuffer[i] = static_cast<std::uint8_t>(i);
    p.nBufferSize = 16;
    if (!run.Check(QStringLiteral("KorviCardWrite"), KorviCardWrite(h, 1, &p),
                   QStringLiteral("调用KorviCardWrite成功 写入1!")) ||
        !run.Check(QStringLiteral("KorviCardInitValue"), KorviCardInitValue(h, 2, 10),
                   QStringLiteral("初始化值成功！")) ||
        !run.Check(QStringLiteral("KorviCardIncrement"), KorviCardIncrement(h, 2, 1000),
                   QStringLiteral("增值成功！")) ||
        !run.Check(QStringLiteral("KorviCardDecrement"), KorviCardDecrement(h, 2, 1),
                   QStringLiteral("减值成功！")) ||
        !run.Check(QStringLiteral("KorviCardHalt"), KorviCardHalt(h))) {
        return;
    }
    run.Succeed();
}

void HfBasicsPage::btnTestM1_OCXClick() { mmLog->AddLog(QStringLiteral("暂时屏蔽了")); }

// Any of the four key edits holding fewer than 12 characters makes the handler return silently,
// before a reader run is opened.
void HfBasicsPage::btnChangePassWordClick() {
    const QLineEdit* edits[] = {edtOldAPassWrod, edtOldBPassWrod, edtNewAPassWord, edtNewBPassWord};
    for (const QLineEdit* edit : edits) {
        if (edit->text().size() < 12) return;
    }
    const auto oldA = KeyFromHexText(edtOldAPassWrod->text());
    const auto oldB = KeyFromHexText(edtOldBPassWrod->text());
    KeyFromHexText(edtNewAPassWord->text());
    KeyFromHexText(edtNewBPassWord->text());
    // The new keys are handed to KorviCardChangePassword as their Latin-1 hex text, while the old
    // keys are loaded as parsed bytes.
    const QByteArray newA = edtNewAPassWord->text().toLatin1();
    const QByteArray newB = edtNewBPassWord->text().toLatin1();
    const int sector = cmbSectorList->currentIndex();

    // The reader is left open whether the change succeeds or fails.
    HandlerRun run(context_, *mmLog,
                   {.timeoutMs = 2000,
                    .cardType = 'A',
                    .afterFailure = ReaderAtEnd::kKeepOpen,
                    .atNormalEnd = ReaderAtEnd::kKeepOpen});
    if (!run.Begin()) return;
    const int h = run.handle();
    KorviCardParam& p = run.Param();
    if (!run.Expect(KorviCardGetCardNo(h, 0x26, &p), QStringLiteral("调用KorviCardRequest失败!"))) {
        return;
    }
    LogCardNumber32(*mmLog, p);
    // In this handler, key A is loaded with mode 0x60 and key B with 0x61. Authentication then
    // uses mode 0x60.
    SetKey(p, oldA);
    if (!run.Expect(KorviCardLoadKey(h, 0x60, sector, &p),
                    QStringLiteral("调用KorviCardLoadKey失败!"))) {
        return;
    }
    SetKey(p, oldB);
    if (!run.Expect(KorviCardLoadKey(h, 0x61, sector, &p),
                    QStringLiteral("调用KorviCardLoadKey失败!")) ||
        !run.Expect(KorviCardAuthentication(h, 0x60, sector, &p),
                    QStringLiteral("调用KorviCardAuthentication失败!"))) {
        return;
    }
    // A zero return from the first change attempt leads to one full retry: fetch the card again,
    // authenticate with both keys, then change again. A nonzero first result goes straight to the
    // success log.
    if (KorviCardChangePassword(h, sector, newA.constData(), newB.constData()) == 0) {
        if (!run.Expect(KorviCardGetCardNo(h, 0x26, &p),
                        QStringLiteral("再次调用KorviCardRequest失败!")) ||
            !run.Expect(KorviCardAuthentication(h, 0x60, sector, &p),
                        QStringLiteral("再次调用KorviCardAuthentication验证A密码失败!")) ||
            !run.Expect(KorviCardAuthentication(h, 0x61, sector, &p),
                        QStringLiteral("调用KorviCardAuthentication验证B密码失败!")) ||
            !run.Expect(KorviCardChangePassword(h, sector, newA.constData(), newB.constData()),
                        QStringLiteral("调用KorviCardChangePassword失败!"))) {
            return;
        }
    }
    run.Log(QStringLiteral("密码修改成功！"));
    run.Succeed();
}

// A zero timeout and no card request: the card is deselected on the reader's current session, and
// the reply bytes are logged.
void HfBasicsPage::btnDeselectCpuCardClick() {
    HandlerRun run(context_, *mmLog,
                   {.timeoutMs = 0,
                    .cardType = 'A',
                    .afterFailure = ReaderAtEnd::kKeepOpen,
                    .atNormalEnd = ReaderAtEnd::kKeepOpen});
    if (!run.Begin()) return;
    KorviCardParam& p = run.Param();
    if (!run.Check(QStringLiteral("KorviCardDeselectCpuCard"),
                   KorviCardDeselectCpuCard(run.handle(), &p))) {
        return;
    }
    run.Log(QStringLiteral("返回值：") + ArrBufferHex(p, false));
    run.Succeed();
}

void HfBasicsPage::btnRestCpuCardClick() {
    HandlerRun run(context_, *mmLog,
                   {.timeoutMs = 0,
                    .button = btnRestCpuCard,
                    .cardType = 'A',
                    .afterFailure = ReaderAtEnd::kKeepOpen,
                    .atNormalEnd = ReaderAtEnd::kKeepOpen});
    if (!run.Begin()) return;
    const int h = run.handle();
    KorviCardParam& p = run.Param();
    // Only a failure to get the card number switches the reader to close at the end. A reset
    // failure afterwards keeps it open, as the rules set.
    if (!run.Check(QStringLiteral("KorviCardGetCardNo"), KorviCardGetCardNo(h, 0x52, &p))) {
        run.SetReaderAtEnd(ReaderAtEnd::kClose);
        return;
    }
    LogCardNumber32(*mmLog, p);
    // The card is already requested, so the reset variant that skips the card-number step is used.
    // The ATS comes back in arrBuffer.
    if (!run.Check(QStringLiteral("KorviCardResetCpuCard"),
                   KorviCardResetCpuCardNoGetCardNo(h, &p))) {
        return;
    }
    run.Log(QStringLiteral("ATS：") + ArrBufferHex(p, false));
    run.Succeed();
}

void HfBasicsPage::btnExecCOSCommandClick() {
    const QString text = edtCOSCommand->text().trimmed();
    const bool typeB = chkTypeB->isChecked();
    // Holds half the text length plus one. For example, "0084000004" (10 characters) gives room
    // for 6 bytes, and count becomes 5.
    std::vector<std::uint8_t> command(static_cast<std::size_t>(text.size() / 2 + 1));
    int count = 0;
    HexToBytes(text, command, text.size(), count);
    // Empty or unparsable text returns here with no log line and no reader run.
    if (count == 0) return;
    // A zeroed parameter block used only to size-check the command before a reader run is opened.
    KorviCardParam probe{};
    // A type B command goes into arrBuffer, and any other command into arrCosSendBuffer. The limit
    // follows the buffer that will receive it.
    const int room = typeB ? static_cast<int>(sizeof probe.arrBuffer)
                           : static_cast<int>(sizeof probe.arrCosSendBuffer);
    if (count > room) {
        mmLog->AddLog(QStringLiteral("指令长度%1字节，超过%2字节，未执行").arg(count).arg(room));
        return;
    }

    // No card type is given in these rules, and the reader is kept open on both outcomes.
    HandlerRun run(context_, *mmLog,
                   {.timeoutMs = 2000,
                    .beep = false,
                    .afterFailure = ReaderAtEnd::kKeepOpen,
                    .atNormalEnd = ReaderAtEnd::kKeepOpen});
    if (!run.Begin()) return;
    const int h = run.handle();
    KorviCardParam& p = run.Param();
    int replyLength = 0;
    const std::uint8_t* reply = nullptr;
    std::size_t replyRoom = 0;
    // The type A path sends through KorviCardSendCOSCommand, and the reply is read from
    // arrCosResultBuffer.
    if (!typeB) {
        std::memcpy(p.arrCosSendBuffer, command.data(), static_cast<std::size_t>(count));
        p.unCosSendBufferLength = static_cast<std::uint32_t>(count);
        run.Log(QStringLiteral("开始执行指令") + text);
        if (!run.Check(QStringLiteral("KorviCardSendCOSCommand"), KorviCardSendCOSCommand(h, &p))) {
            return;
        }
        replyLength = static_cast<int>(p.unCosReultBufferLength);
        reply = p.arrCosResultBuffer;
        replyRoom = sizeof p.arrCosResultBuffer;
    } else {
        std::memcpy(p.arrBuffer, command.data(), static_cast<std::size_t>(count));
        p.nBufferSize = count;
        run.Log(QStringLiteral("开始执行指令") + text);
        if (!run.Check(QStringLiteral("KorviCardSendCpuCommand"),
                       KorviCardSendCpuCommand(h, count, &p))) {
            return;
        }
        // On the type B path, nBufferSize holds the reply length. A length beyond arrBuffer's size
        // is read from arrCosResultBuffer instead.
        replyLength = p.nBufferSize;
        const bool longReply = replyLength > static_cast<int>(sizeof p.arrBuffer);
        reply = longReply ? p.arrCosResultBuffer : p.arrBuffer;
        replyRoom = longReply ? sizeof p.arrCosResultBuffer : sizeof p.arrBuffer;
    }
    run.Log(QStringLiteral("返回长度：") + QString::number(replyLength));
    // BufferHex clamps replyLength to the chosen buffer's size, so a reported length larger than
    // that prints only the buffer.
    run.Log(QStringLiteral("返回结果：") + BufferHex(reply, replyLength, replyRoom, false));
    run.Succeed();
}

void HfBasicsPage::btnEasyApiTestClick() {
    HandlerRun run(context_, *mmLog,
                   {.timeoutMs = 2000,
                    .button = btnEasyApiTest,
                    .beep = false,
                    .cardType = 'A',
                    .afterFailure = ReaderAtEnd::kKeepOpen});
    if (!run.Begin()) return;
    const int h = run.handle();
    // A receive timeout switches the reader to close at the end, overriding the keep-open rule for
    // failures. Other errors leave it open.
    auto closeOnTimeout = [&] {
        if (KorviCardGetErrorCode(h) == kReceiveTimeOutCode)
            run.SetReaderAtEnd(ReaderAtEnd::kClose);
    };
    KorviCardParam& p = run.Param();
    // The transport key is put in p before the combined read call, which is expected to load it.
    SetTransportKey(p);
    if (!run.Check(QStringLiteral("KorviCardReadData"),
                   KorviCardReadData(h, 0x26, 5, 1, 10, 0, &p))) {
        closeOnTimeout();
        return;
    }
    LogCardNumber32(*mmLog, p);
    // Per the log text, the read returns block 5, shown as 16 bytes.
    run.Log(QStringLiteral("读取块5数据：") + BufferHex(p.arrBuffer, 16, 16, true));
    // The counter grows by one on each successful read and is written as byte 0. Bytes 1 to 15 get
    // 1 to 15, so each run writes a different block 5.
    ++easyApiCounter_;
    p.arrBuffer[0] = easyApiCounter_;
    for (int i = 1; i < 16; ++i) p.arrBuffer[i] = static_cast<std::uint8_t>(i);
    p.nBufferSize = 16;
    if (!run.Check(QStringLiteral("KorviCardWriteData"), KorviCardWriteData(h, 5, 10, 1, &p))) {
        closeOnTimeout();
        return;
    }
    run.Succeed();
}

// Request, log the card type, anticollision, then log a 7-byte card number. It returns false at
// the first failed call and leaves p filled for the caller.
bool HfBasicsPage::RequestAndAnticoll(HandlerRun& run, int requestMode) {
    const int h = run.handle();
    KorviCardParam& p = run.Param();
    if (!run.Expect(KorviCardRequest(h, requestMode, &p),
                    QStringLiteral("调用KorviCardRequest失败!"))) {
        return false;
    }
    run.Log(CardTypeLine(p));
    if (!run.Expect(KorviCardAnticoll(h, &p), QStringLiteral("调用KorviCardAnticoll失败!"))) {
        return false;
    }
    LogCardNumberWide(*mmLog, p, 7);
    return true;
}

void HfBasicsPage::btnTestUltraLightClick() {
    HandlerRun run(context_, *mmLog,
                   {.timeoutMs = 0, .cardType = 'A', .afterFailure = ReaderAtEnd::kKeepOpen});
    if (!run.Begin() || !RequestAndAnticoll(run, 0x26)) return;
    const int h = run.handle();
    KorviCardParam& p = run.Record();
    const std::pair<int, const char*> reads[] = {
        {32, "读取PAGE32-35数据："}, {4, "读取PAGE4-7数据："}, {8, "读取PAGE8-11数据："}};
    // Pages 32, 4 and 8 are read in that order, and each read's 16 bytes are logged.
    for (const auto& [page, label] : reads) {
        if (!run.Expect(KorviCardRead(h, page, &p), QStringLiteral("调用KorviCardRead失败!"))) {
            return;
        }
        run.Log(QString::fromUtf8(label) + BufferHex(p.arrBuffer, 16, 16, true));
    }
    // Page 32 is written with bytes 00 to 0F.
    for (int i = 0; i < 16; ++i) p.arrBuffer[i] = static_cast<std::uint8_t>(i);
    p.nBufferSize = 16;
    if (!run.Check(QStringLiteral("KorviCardWrite"), KorviCardWrite(h, 32, &p),
                   QStringLiteral("调用KorviCardWrite成功 写入PAGE32!"))) {
        return;
    }
    // Only bytes 0 to 3 are changed, to 04 to 07, before the write to page 33. Bytes 4 to 15 keep
    // their values from the page 32 write, and the length stays 16.
    for (int i = 0; i < 4; ++i) p.arrBuffer[i] = static_cast<std::uint8_t>(4 + i);
    if (!run.Check(QStringLiteral("KorviCardWrite"), KorviCardWrite(h, 33, &p),
                   QStringLiteral("调用KorviCardWrite成功 写入PAGE33!"))) {
        return;
    }
    run.Succeed();
}

// Shared opening for reading and writing text. It gets the card number and loads the transport key
// for the chosen sector, then authenticates. It returns false at the first failed call.
bool HfBasicsPage::OpenTextSector(HandlerRun& run, int sector) {
    const int h = run.handle();
    KorviCardParam& p = run.Param();
    if (!run.Expect(KorviCardGetCardNo(h, 0x26, &p), QStringLiteral("调用KorviCardRequest失败!"))) {
        return false;
    }
    LogCardNumber32(*mmLog, p);
    SetTransportKey(p);
    const QString number = QString::number(sector);
    return run.Check(QStringLiteral("KorviCardLoadKey"), KorviCardLoadKey(h, 0x60, sector, &p),
                     QStringLiteral("装载扇区") + number + QStringLiteral("密码成功！")) &&
           run.Check(QStringLiteral("KorviCardAuthentication"),
                     KorviCardAuthentication(h, 0x60, sector, &p),
                     QStringLiteral("验证扇区") + number + QStringLiteral("密码成功！"));
}

void HfBasicsPage::btnReadTextInfoClick() {
    const int sector = cmbSectorList->currentIndex();
    HandlerRun run(context_, *mmLog,
                   {.timeoutMs = 0, .cardType = 'A', .afterFailure = ReaderAtEnd::kKeepOpen});
    if (!run.Begin() || !OpenTextSector(run, sector)) return;
    char buffer[kTextBufferSize] = {};
    if (!run.Expect(KorviCardReadText(run.handle(), sector, buffer, kTextBufferSize - 1),
                    QStringLiteral("调用KorviCardReadText失败!"))) {
        return;
    }
    run.Log(QStringLiteral("读取扇区%1文本信息成功！").arg(sector));
    // The buffer is decoded as GBK, bounded by the buffer's size, and trimmed before being shown.
    edtTextInfo->setText(FromGbk(buffer, sizeof buffer).trimmed());
    run.Succeed();
}

void HfBasicsPage::btnWriteTextInfoClick() {
    const int sector = cmbSectorList->currentIndex();
    // Conversion happens before any reader run, so text with characters outside GBK throws without
    // touching the reader.
    const auto text = ToGbk(edtTextInfo->text().trimmed());
    if (!text) throw ConversionError(QStringLiteral("文本信息含有GBK以外的字符"));
    HandlerRun run(context_, *mmLog,
                   {.timeoutMs = 0, .cardType = 'A', .afterFailure = ReaderAtEnd::kKeepOpen});
    if (!run.Begin() || !OpenTextSector(run, sector)) return;
    // The length is the GBK byte count, not the character count.
    if (!run.Expect(KorviCardWriteText(run.handle(), sector, text->constData(),
                                       static_cast<int>(text->size())),
                    QStringLiteral("调用KorviCardWriteText失败!"))) {
        return;
    }
    run.Log(QStringLiteral("写入扇区%1文本信息成功！").arg(sector));
    run.Succeed();
}

void HfBasicsPage::btnFelicaPollingClick() {
    HandlerRun run(context_, *mmLog,
                   {.timeoutMs = 0, .cardType = 'F', .afterFailure = ReaderAtEnd::kKeepOpen});
    if (!run.Begin()) return;
    KorviCardParam& p = run.Param();
    if (!run.Expect(KorviCardFelicaPolling(run.handle(), 0, &p),
                    QStringLiteral("调用KorviCardFelicaPolling失败!"))) {
        return;
    }
    // The Felica card's ID is logged as 8 bytes.
    LogCardNumberWide(*mmLog, p, 8);
    run.Succeed();
}

void HfBasicsPage::btnNfcCardClick() {
    // Card type 'C' with a 500 ms timeout. The buffer is read first, then the fixed text is
    // written.
    HandlerRun run(context_, *mmLog,
                   {.timeoutMs = 500, .cardType = 'C', .afterFailure = ReaderAtEnd::kKeepOpen});
    if (!run.Begin()) return;
    const int h = run.handle();
    char buffer[kNfcBufferSize] = {};
    if (!run.Expect(KorviCardReadNfcBuffer(h, buffer, kNfcBufferSize),
                    QStringLiteral("调用KorviCardReadNfcBuffer 失败!"))) {
        return;
    }
    run.Log(QStringLiteral("读取:") +
            QString::fromUtf8(buffer, static_cast<qsizetype>(strnlen(buffer, sizeof buffer))));
    const QByteArray text = QByteArray(kNfcText);
    if (!run.Expect(KorviCardWriteNfcBuffer(h, text.constData(), static_cast<int>(text.size())),
                    QStringLiteral("调用KorviCardWriteNfcBuffer 失败!"))) {
        return;
    }
    run.Log(QStringLiteral("写入:") + QString::fromUtf8(text));
    run.Succeed();
}

void HfBasicsPage::btnTestDESfireClick() {
    HandlerRun run(context_, *mmLog,
                   {.timeoutMs = 0,
                    .cardType = 'A',
                    .afterFailure = ReaderAtEnd::kKeepOpen,
                    .atNormalEnd = ReaderAtEnd::kKeepOpen});
    if (!run.Begin() || !RequestAndAnticoll(run, 0x52)) return;
    // A card answers RATS only once selected. The anticollision of a longer UID selects the
    // card at its last cascade level; a 4-byte UID card is still waiting for its select.
    KorviCardParam& p = run.Record();
    // HasSingleSizeUid tests bits 8 to 7 of nCardType, as filled by the request step in
    // RequestAndAnticoll.
    if (HasSingleSizeUid(p) &&
        !run.Check(QStringLiteral("KorviCardSelect"), KorviCardSelect(run.handle(), &p))) {
        return;
    }
    if (!run.Check(QStringLiteral("KorviCardResetCpuCard"),
                   KorviCardResetCpuCardNoGetCardNo(run.handle(), &p))) {
        return;
    }
    run.Log(QStringLiteral("ATS：") + ArrBufferHex(p, false));
    run.Succeed();
}

void HfBasicsPage::btnGetCardNoStartThreadClick() {
    // In ID-card mode, close-device is forced on (its toggled signal updates closeDevice_). Groups
    // named "GroupBox13" and "WIFI" are hidden if found, and six buttons are disabled.
    if (chkTestId->isChecked()) {
        chkCloseDevice->setChecked(true);
        for (const char* name : {"GroupBox13", "WIFI"}) {
            if (auto* group = findChild<QWidget*>(QString::fromLatin1(name))) group->hide();
        }
        for (QPushButton* button : {btnGetCardNoEx, btnEasyApiTest, btnRestCpuCard,
                                    btnTestUltraLight, btnFelicaPolling, btnNfcCard}) {
            button->setEnabled(false);
        }
    }
    // The ID-card pass count starts again from zero on each start.
    typeBIdPassCount_ = 0;
    btnGetCardNoStartThread->setEnabled(false);
    // Set before the thread starts and cleared only in StopPollingThread.
    context_.pollingRunning.store(true);
    // StopPollingThread deletes the thread and resets the pointer, so each start after a stop
    // creates a new one. The disabled start button keeps a second start out while one runs.
    if (thread_ == nullptr) {
        // testId_ is read on every pass, so toggling the ID-card checkbox switches what later
        // passes do.
        thread_ =
            new TMyThread([this] { return testId_.load() ? ReadTypeBIdPass() : PollCardOnce(); });
    }
    thread_->start();
}

void HfBasicsPage::btnGetCardNoStopThreadClick() { StopPollingThread(); }

// Does nothing when no thread exists. Otherwise it blocks in StopAndWait until the running pass
// returns, deletes the thread, clears the polling flag and re-enables the start button.
void HfBasicsPage::StopPollingThread() {
    if (thread_ == nullptr) return;
    thread_->StopAndWait();
    delete thread_;
    thread_ = nullptr;
    context_.pollingRunning.store(false);
    btnGetCardNoStartThread->setEnabled(true);
}

// Returns true without testing when a reader is already held, when the model is not network, or
// when the address text is not an IP address. Otherwise it tests the port and waits 1 s after a
// success. tellFailure only controls the message box.
bool HfBasicsPage::ConnectionPreTest(bool tellFailure) {
    const ReaderSelection selection = context_.Selection();
    if (context_.HasReader() || selection.model != ReaderModel::kNetwork ||
        !IsIpAddress(selection.ipAddress)) {
        return true;
    }
    bool portOk = false;
    // A port that does not parse counts as a failed test. connectionTest is then skipped by
    // short-circuit.
    const int port = selection.devicePort.trimmed().toInt(&portOk);
    if (!portOk || !context_.connectionTest(selection.ipAddress, port, kConnectionTestMs)) {
        if (tellFailure) {
            context_.ShowMessage(QStringLiteral("测试连接设备") + selection.ipAddress +
                                 QStringLiteral("失败"));
        }
        return false;
    }
    mmLog->AddLog(QStringLiteral("等1秒"));
    WaitMilliseconds(1000);
    return true;
}

void HfBasicsPage::btnGetCardNoExClick() {
    // The reachability check runs before the HandlerRun, so an unreachable network reader is
    // reported without opening a run.
    if (!ConnectionPreTest(true)) return;
    HandlerRun run(context_, *mmLog,
                   {.timeoutMs = 200,
                    .button = btnGetCardNoEx,
                    .beep = false,
                    .cardType = 'A',
                    .afterFailure = ReaderAtEnd::kKeepOpen,
                    .atNormalEnd = ReaderAtEnd::kKeepOpen});
    if (!run.Begin()) return;
    const int h = run.handle();
    KorviCardParam& p = run.Param();
    if (!run.Expect(KorviCardGetCardNoEx(h, 0x26, 10, 0, 0, &p),
                    QStringLiteral("调用KorviCardGetCardNoEx失败!"))) {
        // A receive timeout makes the run close the reader at the end; other failures keep it
        // open.
        if (KorviCardGetErrorCode(h) == kReceiveTimeOutCode)
            run.SetReaderAtEnd(ReaderAtEnd::kClose);
        return;
    }
    LogCardNumber32(*mmLog, p);
    run.Succeed();
}

// One polling pass in card-number mode. It holds a ReaderLease for the whole pass, checks
// reachability, opens the reader with a 200 ms timeout and reads a card. It returns false when
// unreachable or when the open fails, and otherwise the negation of LetGoOfLostLink.
bool HfBasicsPage::PollCardOnce() {
    ReaderLease lease(context_);
    // While the reader stays unreachable, the thread's passes tell so once.
    const bool reachable = ConnectionPreTest(!readerAwayTold_);
    // Example: the first unreachable pass shows the message and sets the flag. Later unreachable
    // passes stay silent. The first reachable pass clears the flag, so a later outage is told
    // again.
    readerAwayTold_ = !reachable;
    if (!reachable || !context_.OpenReaderDevice(200)) return false;
    ReadCardNumber(context_.hDevice());
    return !context_.LetGoOfLostLink();
}

// Reads whatever type A card is present. A CPU card that answers reset gets its ATS logged and a
// bank card number read. Otherwise the card number saved before the reset is logged and the card
// is halted.
void HfBasicsPage::ReadCardNumber(int h) {
    // The card type is switched only when the context is not on 'A' already. A failed switch ends
    // the pass silently.
    if (context_.curCardType() != 'A' && !context_.SetCardType('A')) return;
    KorviCardParam p{};
    if (!context_.NoteResult(KorviCardGetCardNo(h, 0x26, &p))) return;
    // A failed beep is logged, but the read goes on.
    if (!context_.NoteResult(KorviCardBeep(h, 10))) {
        mmLog->AddLog(WithReaderErrorText(QStringLiteral("调用KorviCardBeep失败!"), h));
    }
    // The card data is copied here because the reset call below writes into p.
    const KorviCardParam card = p;
    // A failed reset or an empty ATS is treated as a card that is not a CPU card.
    if (!context_.NoteResult(KorviCardResetCpuCardNoGetCardNo(h, &p)) || p.nBufferSize == 0) {
        // The request with mode 0x52 goes into a separate block, so the saved card data logged
        // next is not overwritten.
        KorviCardParam wake{};
        context_.NoteResult(KorviCardGetCardNo(h, 0x52, &wake));
        LogCardNumber32(*mmLog, card);
        context_.NoteResult(KorviCardHalt(h));
        return;
    }
    mmLog->AddLog(QStringLiteral("调用KorviCardResetCpuCard成功!"));
    mmLog->AddLog(QStringLiteral("ATS：") + ArrBufferHex(p, false));
    char cardNo[32];
    // Up to three tries. The buffer is cleared before each, so a failed try leaves no stale
    // digits, and the first success is logged.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::memset(cardNo, 0, sizeof cardNo);
        if (context_.NoteResult(KorviCardGetBankCardNo(h, cardNo, sizeof cardNo))) {
            mmLog->AddLog(QStringLiteral("银行卡号：") +
                          QString::fromLatin1(
                              cardNo, static_cast<qsizetype>(strnlen(cardNo, sizeof cardNo))));
            return;
        }
    }
    mmLog->AddLog(WithReaderErrorText(QStringLiteral("调用KorviCardGetBankCardNo失败!"), h));
}

// One polling pass in ID-card mode. The reader is opened with a 2 s timeout. It is closed
// afterwards only when ReadTypeBId allows it and close-device is checked.
bool HfBasicsPage::ReadTypeBIdPass() {
    ReaderLease lease(context_);
    if (!context_.OpenReaderDevice(2000)) return false;
    const bool closeByRule = ReadTypeBId(context_.hDevice());
    if (closeByRule && closeDevice_.load()) context_.CloseReaderDevice();
    return !context_.LetGoOfLostLink();
}

// Returns true after a reader-call failure or a full read, which allows the device to be closed.
// It returns false only when an answer fails its format check, which leaves the device open.
bool HfBasicsPage::ReadTypeBId(int h) {
    // The shown answer error is cleared at the start of each pass, so only this pass's error stays
    // visible.
    context_.ShowAnswerError(QString());
    if (context_.curCardType() != 'B' && !context_.SetCardType('B')) return true;
    KorviCardParam p{};
    if (!context_.NoteResult(KorviCardRequestB(h, 0, &p))) return true;
    if (!context_.NoteResult(KorviCardSelectB(h, &p))) {
        mmLog->AddLog(WithReaderErrorText(QStringLiteral("调用KorviCardSelectB失败!"), h));
        return true;
    }
    // Each step loads its command into p, sends it, and checks the answer against that step before
    // the next step runs.
    for (const TypeBIdStep& step : kTypeBIdSteps) {
        LoadStep(p, step);
        if (!context_.NoteResult(KorviCardSendCpuCommand(h, kTypeBIdCommandMode, &p))) {
            mmLog->AddLog(
                WithReaderErrorText(QStringLiteral("调用KorviCardSendCpuCommand失败!"), h));
            return true;
        }
        if (!AnswerAccepted(p, step)) {
            const QString error = AnswerFormatError(p, step);
            mmLog->AddLog(error);
            context_.ShowAnswerError(error);
            return false;
        }
    }
    // The DN code is taken from the last step's answer.
    mmLog->AddLog(QStringLiteral("DN码：") + AnswerText(p));
    // The counter is raised on the polling thread. The label update is handed to SetPassCount
    // rather than done here.
    SetPassCount(++typeBIdPassCount_);
    return true;
}

void HfBasicsPage::SetPassCount(int count) {
    // A queued call with lblCount as context runs the lambda in the label's thread. count is
    // captured by value, so later increments do not change the text queued here.
    QMetaObject::invokeMethod(
        lblCount,
        [label = lblCount, count] { label->setText(QStringLiteral("计数:%1").arg(count)); },
        Qt::QueuedConnection);
}

}  // namespace bench
