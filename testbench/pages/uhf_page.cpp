/*
 * Builds the UHF tab and runs its reader commands, with module settings, tag inventory, scans, and
 * tag memory read/write/lock/kill. BuildControls lays out three groups and a log, then ties each
 * button, checkbox and combo to a member handler. The driver-calling handlers share one shape: a
 * HandlerRun with UhfRules, then Begin (open reader 0 and beep), one or more KorviCard M100
 * exports, log lines, and Succeed. RunQuiet and LogScan factor that shape for calls that only
 * report success or that fill a scan buffer. State flows between handlers through widgets: the
 * region selects the channel list, and the EPC list filled by inventory feeds the Select
 * parameter.
 */
#include "testbench/pages/uhf_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "korvicard/KorviCardDriver.h"
#include "testbench/core/gbk_text.h"
#include "testbench/core/guarded_run.h"
#include "testbench/core/handler_run.h"
#include "testbench/core/handler_table.h"
#include "testbench/core/hex_text.h"
#include "testbench/core/log_memo.h"
#include "testbench/core/widget_factory.h"
#include "testbench/pages/uhf_formats.h"

namespace bench {

namespace {

// Firmware text buffer per version kind; each kind gets a freshly zeroed one.
constexpr std::size_t kFwBufferSize = 64;
constexpr std::size_t kMultiEpcSize = 128;
// Also the starting in/out length handed to the scan exports, so a scan can report at most this
// many bytes.
constexpr std::size_t kScanBufferSize = 128;
// Room for tag memory reads, write data and the Select mask.
constexpr std::size_t kTagDataSize = 64;
// Passed to HexToBytes as its limit for the kTagDataSize buffers, so parsing stays one byte short
// of their 64-byte room.
constexpr int kHexLimit = 63;

// Every UHF handler: time-out 0, its own beep lines, the reader left open after a failure.
HandlerRules UhfRules() {
    return {.timeoutMs = 0, .beep = false, .afterFailure = ReaderAtEnd::kKeepOpen};
}

// Builds the failure line for an export name, e.g. Failed("KorviCardBeep") gives the same
// "调用KorviCardBeep失败!" that Begin writes by hand.
QString Failed(const char* exportName) {
    return QStringLiteral("调用") + QLatin1String(exportName) + QStringLiteral("失败!");
}

// count bytes of a buffer of room bytes, never past it.
QString Hex(const std::uint8_t* bytes, int count, std::size_t room, bool withBlank) {
    // A negative count shows nothing and an oversized one stops at room, e.g. count 200 with room
    // 128 shows 128 bytes; the span always covers the whole buffer.
    const auto n = static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(room)));
    return BytesToHex(std::span<const std::uint8_t>(bytes, room), n, withBlank);
}

QString TwoDigits(unsigned value) {
    // Keeps only the low byte and pads it to two upper-case hex digits, so a PC of 0x3005 becomes
    // "30" for pc >> 8 and "05" for pc itself.
    return QStringLiteral("%1").arg(value & 0xFFu, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

// The object name lets the tab be found as TabSheet5; every widget exists once BuildControls
// returns.
UhfPage::UhfPage(BenchContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("TabSheet5"));
    BuildControls();
}

// The signal connections come last, so filling and preselecting the combos and checkboxes above
// sends nothing to the reader; cmbRFChannel is filled only when cmbRegion's index later changes.
void UhfPage::BuildControls() {
    auto* page = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout;
    page->addLayout(controls);

    auto* module = MakeGroup(QStringLiteral("GroupBoxUhfModule"), QStringLiteral("模块参数"), this);
    auto* moduleGrid = new QGridLayout(module);
    btnGetUhfFwVersion =
        MakeButton(QStringLiteral("btnGetUhfFwVersion"), QStringLiteral("获取UHF固件版本"), module);
    moduleGrid->addWidget(btnGetUhfFwVersion, 0, 0, 1, 2);
    cmbRegion =
        AddLabeledCombo(moduleGrid, 1, 0, QStringLiteral("cmbRegion"), QStringLiteral("区域："));
    // The combo order follows kUhfRegions, so a combo index is also an index into that table in
    // cmbRegionChange, btnSetRegionClick and btnGetRFChannelClick.
    for (const UhfRegion& region : kUhfRegions) cmbRegion->addItem(QString::fromUtf8(region.name));
    cmbRegion->setCurrentIndex(0);
    btnSetRegion = MakeButton(QStringLiteral("btnSetRegion"), QStringLiteral("设置"), module);
    moduleGrid->addWidget(btnSetRegion, 1, 2);
    edtPower = AddLabeledEdit(moduleGrid, 2, 0, QStringLiteral("edtPower"),
                              QStringLiteral("功率(dBm)："), QStringLiteral("20"));
    btnGetPower = MakeButton(QStringLiteral("btnGetPower"), QStringLiteral("读取"), module);
    btnSetPower = MakeButton(QStringLiteral("btnSetPower"), QStringLiteral("设置"), module);
    moduleGrid->addWidget(btnGetPower, 2, 2);
    moduleGrid->addWidget(btnSetPower, 2, 3);
    cmbRFChannel =
        AddLabeledCombo(moduleGrid, 3, 0, QStringLiteral("cmbRFChannel"), QStringLiteral("信道："));
    btnGetRFChannel = MakeButton(QStringLiteral("btnGetRFChannel"), QStringLiteral("读取"), module);
    btnSetRFChannel = MakeButton(QStringLiteral("btnSetRFChannel"), QStringLiteral("设置"), module);
    moduleGrid->addWidget(btnGetRFChannel, 3, 2);
    moduleGrid->addWidget(btnSetRFChannel, 3, 3);
    chkSetFHSS =
        MakeCheckBox(QStringLiteral("chkSetFHSS"), QStringLiteral("自动跳频"), true, module);
    chkSetCW = MakeCheckBox(QStringLiteral("chkSetCW"), QStringLiteral("连续载波"), true, module);
    moduleGrid->addWidget(chkSetFHSS, 4, 0);
    moduleGrid->addWidget(chkSetCW, 4, 1);
    cmbSetInventoryMode = AddLabeledCombo(moduleGrid, 5, 0, QStringLiteral("cmbSetInventoryMode"),
                                          QStringLiteral("轮询模式："));
    cmbSetInventoryMode->addItems(
        {QStringLiteral("模式0"), QStringLiteral("模式1"), QStringLiteral("模式2")});
    // No mode is selected at start; cmbSetInventoryModeChange ignores index -1, so the reader is
    // not told a mode until the user picks one.
    cmbSetInventoryMode->setCurrentIndex(-1);
    controls->addWidget(module);

    auto* commands = MakeGroup(QStringLiteral("GroupBoxUhfCommands"), QStringLiteral("指令"), this);
    auto* commandGrid = new QGridLayout(commands);
    btnInventory =
        MakeButton(QStringLiteral("btnInventory"), QStringLiteral("单次轮询指令"), commands);
    btnReadMulti =
        MakeButton(QStringLiteral("btnReadMulti"), QStringLiteral("多次轮询指令"), commands);
    btnStopMulti =
        MakeButton(QStringLiteral("btnStopMulti"), QStringLiteral("停止多次轮询指令"), commands);
    btnGetQueryParameter = MakeButton(QStringLiteral("btnGetQueryParameter"),
                                      QStringLiteral("获取QUERY参数"), commands);
    btnSetQueryParameter = MakeButton(QStringLiteral("btnSetQueryParameter"),
                                      QStringLiteral("设置QUERY参数"), commands);
    btnScanJammer = MakeButton(QStringLiteral("btnScanJammer"),
                               QStringLiteral("测试射频输入端阻塞信号"), commands);
    btnScanRssi =
        MakeButton(QStringLiteral("btnScanRssi"), QStringLiteral("测试信道 RSSI"), commands);
    btnReadModemParameter = MakeButton(QStringLiteral("btnReadModemParameter"),
                                       QStringLiteral("获取接收解调器参数"), commands);
    btnSetModemParameter = MakeButton(QStringLiteral("btnSetModemParameter"),
                                      QStringLiteral("设置接收解调器参数"), commands);
    // The array holds const pointers, hence the const_cast when adding each button to the grid.
    const QPushButton* commandButtons[] = {
        btnInventory,         btnReadMulti,          btnStopMulti,
        btnGetQueryParameter, btnSetQueryParameter,  btnScanJammer,
        btnScanRssi,          btnReadModemParameter, btnSetModemParameter};
    int at = 0;
    for (const QPushButton* button : commandButtons) {
        // Two columns filled row by row: the nine buttons take rows 0 to 4, the last alone in row
        // 4, column 0.
        commandGrid->addWidget(const_cast<QPushButton*>(button), at / 2, at % 2);
        ++at;
    }
    controls->addWidget(commands);

    // Keeps the module and command groups at the left of the row; the tag group goes on the page
    // itself, below them.
    controls->addStretch();

    auto* tag = MakeGroup(QStringLiteral("GroupBoxUhfTag"), QStringLiteral("标签操作"), this);
    auto* tagGrid = new QGridLayout(tag);
    cmbEpcList =
        AddLabeledCombo(tagGrid, 0, 0, QStringLiteral("cmbEpcList"), QStringLiteral("EPC："));
    cmbEpcList->setMinimumContentsLength(24);
    cmbMemBank =
        AddLabeledCombo(tagGrid, 0, 2, QStringLiteral("cmbMemBank"), QStringLiteral("存储区："));
    cmbMemBank->addItems({QStringLiteral("RFU"), QStringLiteral("EPC"), QStringLiteral("TID"),
                          QStringLiteral("User")});
    // Index 1 selects the EPC bank; the combo index is sent as the memory bank number by the read
    // and write handlers.
    cmbMemBank->setCurrentIndex(1);
    edtStart = AddLabeledEdit(tagGrid, 0, 4, QStringLiteral("edtStart"),
                              QStringLiteral("起始地址："), QStringLiteral("0"));
    edtDataLength = AddLabeledEdit(tagGrid, 0, 6, QStringLiteral("edtDataLength"),
                                   QStringLiteral("长度(字)："), QStringLiteral("8"));
    edtMemData = AddLabeledEdit(tagGrid, 1, 0, QStringLiteral("edtMemData"),
                                QStringLiteral("数据："), QString());
    btnSetSelectParameter = MakeButton(QStringLiteral("btnSetSelectParameter"),
                                       QStringLiteral("设置Select 参数指令"), tag);
    btnUhfReadData = MakeButton(QStringLiteral("btnUhfReadData"), QStringLiteral("读取文本"), tag);
    btnUhfWriteData =
        MakeButton(QStringLiteral("btnUhfWriteData"), QStringLiteral("写入文本"), tag);
    btnLockUnlock = MakeButton(QStringLiteral("btnLockUnlock"), QStringLiteral("加锁解锁"), tag);
    btnKill = MakeButton(QStringLiteral("btnKill"), QStringLiteral("灭活操作"), tag);
    auto* tagButtons = new QHBoxLayout;
    for (QPushButton* button :
         {btnSetSelectParameter, btnUhfReadData, btnUhfWriteData, btnLockUnlock, btnKill}) {
        tagButtons->addWidget(button);
    }
    tagGrid->addLayout(tagButtons, 1, 2, 1, 6);
    page->addWidget(tag);

    mmUhfLog = new LogMemo(QStringLiteral("mmUhfLog"), true, this);
    // Stretch factor 1 gives the log all spare height; the clear button below keeps its own size
    // at the right.
    page->addWidget(mmUhfLog, 1);
    page->addWidget(MakeClearLogButton(QStringLiteral("btnClearUhfLog"), mmUhfLog, this), 0,
                    Qt::AlignRight);

    // Each listed button's click calls its member handler through the shared context.
    BindHandlers<UhfPage>(context_, this,
                          {
                              {btnGetUhfFwVersion, &UhfPage::btnGetUhfFwVersionClick},
                              {btnInventory, &UhfPage::btnInventoryClick},
                              {btnReadMulti, &UhfPage::btnReadMultiClick},
                              {btnStopMulti, &UhfPage::btnStopMultiClick},
                              {btnGetPower, &UhfPage::btnGetPowerClick},
                              {btnSetPower, &UhfPage::btnSetPowerClick},
                              {btnSetRegion, &UhfPage::btnSetRegionClick},
                              {btnGetRFChannel, &UhfPage::btnGetRFChannelClick},
                              {btnSetRFChannel, &UhfPage::btnSetRFChannelClick},
                              {btnGetQueryParameter, &UhfPage::btnGetQueryParameterClick},
                              {btnSetQueryParameter, &UhfPage::btnSetQueryParameterClick},
                              {btnScanJammer, &UhfPage::btnScanJammerClick},
                              {btnScanRssi, &UhfPage::btnScanRssiClick},
                              {btnReadModemParameter, &UhfPage::btnReadModemParameterClick},
                              {btnSetModemParameter, &UhfPage::btnSetModemParameterClick},
                              {btnSetSelectParameter, &UhfPage::btnSetSelectParameterClick},
                              {btnUhfReadData, &UhfPage::btnUhfReadDataClick},
                              {btnUhfWriteData, &UhfPage::btnUhfWriteDataClick},
                              {btnLockUnlock, &UhfPage::btnLockUnlockClick},
                              {btnKill, &UhfPage::btnKillClick},
                          });
    // toggled fires on both checking and unchecking, so every change sends one driver call wrapped
    // by RunGuarded.
    connect(chkSetFHSS, &QCheckBox::toggled, this,
            [this] { RunGuarded(context_, [this] { chkSetFHSSClick(); }); });
    connect(chkSetCW, &QCheckBox::toggled, this,
            [this] { RunGuarded(context_, [this] { chkSetCWClick(); }); });
    connect(cmbSetInventoryMode, &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded(context_, [this] { cmbSetInventoryModeChange(); }); });
    // Not wrapped in RunGuarded: a region change only refills the channel combo and calls no
    // driver export.
    connect(cmbRegion, &QComboBox::currentIndexChanged, this, &UhfPage::cmbRegionChange);
}

// Opens reader 0 through the context and beeps on it; when either step fails the caller returns at
// once, so no M100 export runs on an unopened or unresponsive reader. A failed open writes no line
// here.
bool UhfPage::Begin(HandlerRun& run) {
    if (!context_.OpenReaderDevice(0)) return false;
    if (KorviCardBeep(run.handle(), 10) == 0) {
        run.Fail(QStringLiteral("调用KorviCardBeep失败!"));
        return false;
    }
    run.Log(QStringLiteral("调用KorviCardBeep成功!"));
    return true;
}

// For exports whose only result is success or failure: the call's int result goes to Expect with
// the Failed text, and on success the handler logs nothing beyond Begin's beep line and Succeed.
void UhfPage::RunQuiet(const char* exportName, const std::function<int(int handle)>& call) {
    HandlerRun run(context_, *mmUhfLog, UhfRules());
    if (!Begin(run)) return;
    if (!run.Expect(call(run.handle()), Failed(exportName))) return;
    run.Succeed();
}

// RSSI is read as a signed byte, so a raw 0xC4 logs as -60 dBm; the PC is split into its high and
// low bytes, e.g. 0x3000 logs as "30 00".
void UhfPage::LogTag(std::uint8_t rssi, std::uint16_t pc, const QString& epcHex) {
    mmUhfLog->AddLog(QStringLiteral("RSSI：") + QString::number(static_cast<std::int8_t>(rssi)) +
                     QStringLiteral("dBm"));
    mmUhfLog->AddLog(QStringLiteral("PC：") + QLatin1Char(' ') + TwoDigits(pc >> 8) +
                     QLatin1Char(' ') + TwoDigits(pc));
    mmUhfLog->AddLog(QStringLiteral("EPC：") + epcHex);
}

// The channel list is cleared before the range check, so an index outside kUhfRegions leaves it
// empty. Entries are added in channel order, so a combo index equals the channel number that
// btnSetRFChannelClick sends.
void UhfPage::cmbRegionChange() {
    cmbRFChannel->clear();
    const int index = cmbRegion->currentIndex();
    if (index < 0 || index >= static_cast<int>(kUhfRegions.size())) return;
    const UhfRegion& region = kUhfRegions[static_cast<std::size_t>(index)];
    for (int channel = 0; channel < region.channels; ++channel) {
        cmbRFChannel->addItem(ChannelText(region, channel));
    }
    if (cmbRFChannel->count() > 0) cmbRFChannel->setCurrentIndex(0);
}

// Asks for three version kinds, 0 to 2, in order; the first failing kind ends the run with the
// earlier lines already logged.
void UhfPage::btnGetUhfFwVersionClick() {
    HandlerRun run(context_, *mmUhfLog, UhfRules());
    if (!Begin(run)) return;
    const QString labels[] = {QStringLiteral("硬件版本："), QStringLiteral("软件版本："),
                              QStringLiteral("生产商：")};
    for (int kind = 0; kind < 3; ++kind) {
        char buffer[kFwBufferSize] = {};
        if (KorviCardGetUhfFwVersion(run.handle(), kind, buffer, sizeof buffer) == 0) {
            run.Fail(Failed("KorviCardGetUhfFwVersion"));
            return;
        }
        // The buffer is decoded as GBK over its full size and trimmed.
        run.Log(labels[kind] + FromGbk(buffer, sizeof buffer).trimmed());
    }
    run.Succeed();
}

// The EPC list is cleared only after the inventory call succeeds, so a failed inventory keeps the
// previous list for btnSetSelectParameterClick.
void UhfPage::btnInventoryClick() {
    HandlerRun run(context_, *mmUhfLog, UhfRules());
    if (!Begin(run)) return;
    int count = 0;
    if (!run.Expect(KorviCardM100UhfInventory(run.handle(), &count),
                    Failed("KorviCardM100UhfInventory"))) {
        return;
    }
    run.Log(QStringLiteral("发现标签") + QString::number(count) + QStringLiteral("张"));
    cmbEpcList->clear();
    for (int n = 0; n < count; ++n) {
        M100UhfInventoryStruct record{};
        // Records are fetched by index, and the first failed fetch stops the loop, so the list can
        // end up holding fewer entries than count.
        if (KorviCardM100UhfGetInventoryStruct(run.handle(), n, &record) == 0) break;
        LogTag(record.ucRssi, record.usPc,
               Hex(record.arrEpc, record.ucEpcLength, sizeof record.arrEpc, true));
        // The log copy has blanks between bytes while the combo copy has none;
        // btnSetSelectParameterClick parses the combo text back into bytes.
        cmbEpcList->addItem(Hex(record.arrEpc, record.ucEpcLength, sizeof record.arrEpc, false));
    }
    if (cmbEpcList->count() > 0) cmbEpcList->setCurrentIndex(0);
    run.Succeed();
}

void UhfPage::btnReadMultiClick() {
    HandlerRun run(context_, *mmUhfLog, UhfRules());
    if (!Begin(run)) return;
    unsigned char rssi = 0;
    unsigned short pc = 0;
    unsigned char epc[kMultiEpcSize] = {};
    int length = 0;
    if (!run.Expect(KorviCardM100UhfReadMulti(run.handle(), &rssi, &pc, epc, sizeof epc, &length),
                    Failed("KorviCardM100UhfReadMulti"))) {
        return;
    }
    // The returned length is clamped to the epc buffer by Hex.
    LogTag(rssi, pc, Hex(epc, length, sizeof epc, true));
    run.Succeed();
}

void UhfPage::btnStopMultiClick() {
    HandlerRun run(context_, *mmUhfLog, UhfRules());
    if (!Begin(run)) return;
    if (KorviCardM100UhfStopMulti(run.handle()) == 0) {
        run.Fail(Failed("KorviCardM100UhfStopMulti"));
        return;
    }
    run.Succeed();
}

void UhfPage::btnGetPowerClick() {
    HandlerRun run(context_, *mmUhfLog, UhfRules());
    if (!Begin(run)) return;
    unsigned short power = 0;
    if (!run.Expect(KorviCardM100UhfGetPower(run.handle(), &power),
                    Failed("KorviCardM100UhfGetPower"))) {
        return;
    }
    // The edit box and the log line show the same PowerText of the reader's value.
    edtPower->setText(PowerText(power));
    run.Log(QStringLiteral("功率：") + PowerText(power) + QStringLiteral("dBm"));
    run.Succeed();
}

void UhfPage::btnSetPowerClick() {
    // Read from the edit box before the reader is opened; the same value is turned back into text
    // for the log.
    const int power = PowerFromText(edtPower->text());
    HandlerRun run(context_, *mmUhfLog, UhfRules());
    if (!Begin(run)) return;
    if (!run.Expect(KorviCardM100UhfSetPower(run.handle(), power),
                    Failed("KorviCardM100UhfSetPower"))) {
        return;
    }
    run.Log(QStringLiteral("功率：") + PowerText(static_cast<std::uint16_t>(power)) +
            QStringLiteral("dBm"));
    run.Succeed();
}

void UhfPage::btnSetRegionClick() {
    const int index = cmbRegion->currentIndex();
    // With no region selected nothing is sent; the region code comes from the table row matching
    // the combo index.
    if (index < 0) return;
    const int code = kUhfRegions[static_cast<std::size_t>(index)].code;
    RunQuiet("KorviCardM100UhfSetRegion",
             [code](int h) { return KorviCardM100UhfSetRegion(h, code); });
}

void UhfPage::btnGetRFChannelClick() {
    HandlerRun run(context_, *mmUhfLog, UhfRules());
    if (!Begin(run)) return;
    unsigned char channel = 0;
    if (!run.Expect(KorviCardM100UhfGetRfChannel(run.handle(), &channel),
                    Failed("KorviCardM100UhfGetRfChannel"))) {
        return;
    }
    // Falls back to the first region when none is selected. findText gives -1 when the channel
    // text is not in the list, e.g. when the list was never filled, which clears the selection.
    const int index = std::max(cmbRegion->currentIndex(), 0);
    const QString text = ChannelText(kUhfRegions[static_cast<std::size_t>(index)], channel);
    cmbRFChannel->setCurrentIndex(cmbRFChannel->findText(text));
    run.Log(QStringLiteral("当前信道：") + text);
    run.Succeed();
}

void UhfPage::btnSetRFChannelClick() {
    HandlerRun run(context_, *mmUhfLog, UhfRules());
    if (!Begin(run)) return;
    // The combo index is sent as the channel number; it is -1 when the list is empty.
    if (!run.Expect(KorviCardM100UhfSetRfChannel(run.handle(), cmbRFChannel->currentIndex()),
                    Failed("KorviCardM100UhfSetRfChannel"))) {
        return;
    }
    run.Log(QStringLiteral("当前信道：") + cmbRFChannel->currentText());
    run.Succeed();
}

void UhfPage::chkSetFHSSClick() {
    const bool on = chkSetFHSS->isChecked();
    HandlerRun run(context_, *mmUhfLog, UhfRules());
    if (!Begin(run)) return;
    // 0xFF turns frequency hopping on and 0x00 turns it off; the log line says which.
    if (!run.Expect(KorviCardM100UhfSetFHSS(run.handle(), on ? 0xFF : 0x00),
                    Failed("KorviCardM100UhfSetFHSS"))) {
        return;
    }
    run.Log(on ? QStringLiteral("设置自动跳频成功!") : QStringLiteral("取消自动跳频成功!"));
    run.Succeed();
}

void UhfPage::chkSetCWClick() {
    const bool on = chkSetCW->isChecked();
    HandlerRun run(context_, *mmUhfLog, UhfRules());
    if (!Begin(run)) return;
    // Same 0xFF/0x00 switch as the hopping checkbox.
    if (!run.Expect(KorviCardM100UhfSetCW(run.handle(), on ? 0xFF : 0x00),
                    Failed("KorviCardM100UhfSetCW"))) {
        return;
    }
    run.Log(on ? QStringLiteral("设置发射连续载波成功!") : QStringLiteral("取消发射连续载波成功!"));
    run.Succeed();
}

void UhfPage::btnGetQueryParameterClick() {
    HandlerRun run(context_, *mmUhfLog, UhfRules());
    if (!Begin(run)) return;
    unsigned short value = 0;
    if (!run.Expect(KorviCardM100UhfGetQueryParamter(run.handle(), &value),
                    Failed("KorviCardM100UhfGetQueryParamter"))) {
        return;
    }
    run.Log(QStringLiteral("QUERY参数:0x") + QueryParameterHex(value) + QLatin1Char('!'));
    run.Succeed();
}

void UhfPage::btnSetQueryParameterClick() {
    // Always sends 0 as the QUERY parameter; nothing on the page sets another value.
    RunQuiet("KorviCardM100UhfSetQueryParamter",
             [](int h) { return KorviCardM100UhfSetQueryParamter(h, 0); });
}

// Shared by both scan buttons, which differ only in the export passed here. length goes in as the
// buffer size and comes back as the byte count, which Hex clamps to the buffer.
void UhfPage::LogScan(const char* exportName,
                      int (*scan)(int, unsigned char*, unsigned char*, unsigned char*, int*)) {
    HandlerRun run(context_, *mmUhfLog, UhfRules());
    if (!Begin(run)) return;
    unsigned char start = 0;
    unsigned char end = 0;
    unsigned char buffer[kScanBufferSize] = {};
    int length = sizeof buffer;
    if (!run.Expect(scan(run.handle(), &start, &end, buffer, &length), Failed(exportName))) return;
    run.Log(QStringLiteral("返回数据:") + Hex(buffer, length, sizeof buffer, true));
    run.Succeed();
}

void UhfPage::btnScanJammerClick() {
    LogScan("KorviCardM100UhfScanJammer", KorviCardM100UhfScanJammer);
}

void UhfPage::btnScanRssiClick() { LogScan("KorviCardM100UhfScanRssi", KorviCardM100UhfScanRssi); }

void UhfPage::btnReadModemParameterClick() {
    // The three values read are kept only in the lambda's locals, so only success or failure
    // reaches the log.
    RunQuiet("KorviCardM100UhfReadModemParameter", [](int h) {
        unsigned char mixerGain = 0;
        unsigned char ifGain = 0;
        unsigned short threshold = 0;
        return KorviCardM100UhfReadModemParameter(h, &mixerGain, &ifGain, &threshold);
    });
}

void UhfPage::btnSetModemParameterClick() {
    // Sends fixed values 3, 6 and 0x01B0 whatever the reader currently holds.
    RunQuiet("KorviCardM100UhfSetModemParameter",
             [](int h) { return KorviCardM100UhfSetModemParameter(h, 3, 6, 0x01B0); });
}

void UhfPage::cmbSetInventoryModeChange() {
    const int mode = cmbSetInventoryMode->currentIndex();
    // Index -1 at start, or after the list is reset, sends nothing.
    if (mode < 0) return;
    RunQuiet("KorviCardM100UhfSetInventoryMode",
             [mode](int h) { return KorviCardM100UhfSetInventoryMode(h, mode); });
}

// Needs an EPC from a prior inventory; with an empty list it returns before opening the reader.
// The current EPC hex becomes the mask and maskSize its byte count, passed with fixed leading
// arguments 0x01, 0x20, 0x60 and 0.
void UhfPage::btnSetSelectParameterClick() {
    if (cmbEpcList->count() == 0) return;
    std::uint8_t mask[kTagDataSize] = {};
    int maskSize = 0;
    HexToBytes(cmbEpcList->currentText(), mask, kHexLimit, maskSize);
    HandlerRun run(context_, *mmUhfLog, UhfRules());
    if (!Begin(run)) return;
    if (!run.Expect(
            KorviCardM100UhfSetSelectParameter(run.handle(), 0x01, 0x20, 0x60, 0, mask, maskSize),
            Failed("KorviCardM100UhfSetSelectParameter"))) {
        return;
    }
    run.Log(QStringLiteral("调用KorviCardM100UhfSetSelectParameter成功!"));
    run.Succeed();
}

// start and count are decimal, with count in 16-bit words, so the display covers at most 2 * count
// bytes: a count of 8 shows 16 bytes, or fewer when the reader reports a shorter length.
void UhfPage::btnUhfReadDataClick() {
    const int start = DecimalTextToValue(edtStart->text());
    const int count = DecimalTextToValue(edtDataLength->text());
    HandlerRun run(context_, *mmUhfLog, UhfRules());
    if (!Begin(run)) return;
    std::uint8_t buffer[kTagDataSize] = {};
    int length = sizeof buffer;
    if (!run.Expect(KorviCardM100UhfReadData(run.handle(), 0, cmbMemBank->currentIndex(), start,
                                             count, buffer, &length),
                    Failed("KorviCardM100UhfReadData"))) {
        return;
    }
    const int shown = std::min(2 * count, length);
    run.Log(QStringLiteral("返回数据:") + Hex(buffer, shown, sizeof buffer, true));
    edtMemData->setText(Hex(buffer, shown, sizeof buffer, false));
    run.Succeed();
}

// count is sent as given in words and apart from the parsed data length, so the two can differ;
// the data is parsed from edtMemData before the reader is opened.
void UhfPage::btnUhfWriteDataClick() {
    const int start = DecimalTextToValue(edtStart->text());
    const int count = DecimalTextToValue(edtDataLength->text());
    std::uint8_t data[kTagDataSize] = {};
    int length = 0;
    HexToBytes(edtMemData->text(), data, kHexLimit, length);
    HandlerRun run(context_, *mmUhfLog, UhfRules());
    if (!Begin(run)) return;
    if (!run.Expect(KorviCardM100UhfWriteData(run.handle(), 0, cmbMemBank->currentIndex(), start,
                                              count, data, &length),
                    Failed("KorviCardM100UhfWriteData"))) {
        return;
    }
    run.Log(QStringLiteral("调用KorviCardM100UhfWriteData成功!"));
    run.Succeed();
}

void UhfPage::btnLockUnlockClick() {
    RunQuiet("KorviCardM100UhfLockUnLock", [](int h) {
        // Sends three zero bytes as the lock payload with 0 as the preceding argument.
        const unsigned char payload[3] = {};
        return KorviCardM100UhfLockUnLock(h, 0, payload, sizeof payload);
    });
}

void UhfPage::btnKillClick() {
    // Passes 0 as the kill argument, with only success or failure logged.
    RunQuiet("KorviCardM100UhfKill", [](int h) { return KorviCardM100UhfKill(h, 0); });
}

}  // namespace bench
