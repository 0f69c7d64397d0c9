// The high-frequency basics page end to end: each handler clicked in the window against the
// simulated reader over loopback TCP, its log read back.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include "testbench/bench_sim.h"
#include "testbench/core/bench_context.h"
#include "testbench/pages/card_test_support.h"
#include "testbench/pages/page_test_support.h"

using sim::FieldCard;

namespace {

// Command codes as the simulated reader logs them; Payloads picks requests out by these.
constexpr std::uint8_t kSelect = 3;
constexpr std::uint8_t kCpuCommand = 14;
constexpr std::uint8_t kSetCardType = 20;

// Number lines of the default kMifare1K card: 0x917E5C3A is 2440977466 in decimal.
const QString kCardLines[] = {QStringLiteral("卡号(16进制)：917E5C3A"),
                              QStringLiteral("卡号(10进制)：2440977466")};

}  // namespace

// Each private slot is one test, and each test builds its own BenchSim and window, so no reader or
// card state carries from one test to the next.
class HfBasicsPageTest : public QObject {
    Q_OBJECT
  private slots:
    // The exercise closes the reader at its end and re-enables its button; the second click shows
    // the block 1 write kept in the simulated card.
    void MifareExercise() {
        BenchSim sim;
        BenchWindow bench(sim);
        bench.Click("btnTestM1");
        const QStringList log = bench.Log("mmLog");
        EXPECT_LINES(log, "调用KorviCardBeep成功!", "设置读卡器TYPE A成功",
                     "调用KorviCardGetCardNo成功!", kCardLines[0], kCardLines[1], "发现S50卡",
                     "装载密码成功！", "验证密码成功！",
                     "读取块1数据： 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                     "调用KorviCardWrite成功 写入1!", "初始化值成功！", "增值成功！", "减值成功！",
                     "调用KorviCardHalt成功!");
        QVERIFY(bench.Find<QPushButton>("btnTestM1")->isEnabled());
        QVERIFY(!bench.window().context().HasReader());
        // The second run reads back what the first wrote.
        bench.ClearLog("mmLog");
        bench.Click("btnTestM1");
        EXPECT_LINES(bench.Log("mmLog"),
                     "读取块1数据： 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    }

    void MifareExerciseFailures() {
        // An NTAG213 answers on type A but is not an S50/S70, so the exercise stops after
        // identifying it.
        BenchSim sim(FieldCard::kNtag213);
        BenchWindow bench(sim);
        bench.Click("btnTestM1");
        EXPECT_LINES(bench.Log("mmLog"), "非S50/S70卡!");
        QVERIFY(!bench.window().context().HasReader());

        // With the field empty the card-number call fails; only the prefix is compared because the
        // reader's error text follows it.
        sim.Present(FieldCard::kNone);
        bench.ClearLog("mmLog");
        bench.Click("btnTestM1");
        QVERIFY2(bench.Log("mmLog").last().startsWith("调用KorviCardGetCardNo失败! "),
                 qPrintable(bench.Log("mmLog").join('\n')));
        QVERIFY(bench.Find<QPushButton>("btnTestM1")->isEnabled());
    }

    void KeyChange() {
        BenchSim sim;
        BenchWindow bench(sim);
        // Index 3 picks sector 3, which the later runs authenticate against.
        bench.Find<QComboBox>("cmbSectorList")->setCurrentIndex(3);
        bench.Find<QLineEdit>("edtNewAPassWord")->setText("A0A1A2A3A4A5");
        bench.Click("btnChangePassWord");
        EXPECT_LINES(bench.Log("mmLog"), kCardLines[0], "密码修改成功！");
        // Unlike the exercise, a successful key change leaves the reader open.
        QVERIFY(bench.window().context().HasReader());

        // The old key A no longer opens sector 3: the run ends at its authentication, with
        // the reader's error text.
        bench.ClearLog("mmLog");
        bench.Find<QLineEdit>("edtNewAPassWord")->setText("FFFFFFFFFFFF");
        bench.Click("btnChangePassWord");
        EXPECT_LINES(bench.Log("mmLog"), "调用KorviCardAuthentication失败! 三次验证错误");
        QVERIFY(!bench.Log("mmLog").contains("密码修改成功！"));

        // With the new key it changes back.
        bench.ClearLog("mmLog");
        // Lowercase hex is accepted here and matches the A0A1A2A3A4A5 written by the first run.
        bench.Find<QLineEdit>("edtOldAPassWrod")->setText("a0a1a2a3a4a5");
        bench.Click("btnChangePassWord");
        EXPECT_LINES(bench.Log("mmLog"), "密码修改成功！");
    }

    // Key texts are validated before the reader is contacted. Eleven hex digits are refused with
    // no log line and no message. Twelve characters with a non-hex digit give one message text.
    // Connections() staying 0 shows no connection was made either time.
    void KeyTextsAreCheckedFirst() {
        BenchSim sim;
        BenchWindow bench(sim);
        bench.Find<QLineEdit>("edtNewBPassWord")->setText("FFFFFFFFFFF");
        bench.Click("btnChangePassWord");
        QVERIFY(bench.Log("mmLog").isEmpty());
        QVERIFY(bench.messages.isEmpty());
        QCOMPARE(sim.Connections(), 0);

        bench.Find<QLineEdit>("edtNewBPassWord")->setText("FFFFFFFFFFFZ");
        bench.Click("btnChangePassWord");
        QCOMPARE(bench.messages, QStringList{"密码“FFFFFFFFFFFZ”不是12位十六进制数"});
        QVERIFY(bench.Log("mmLog").isEmpty());
        QCOMPARE(sim.Connections(), 0);
    }

    void CpuCardCommands() {
        BenchSim sim(FieldCard::kCpu);
        BenchWindow bench(sim);
        // The reset switches to type A (a fresh handle's type is unknown).
        bench.Click("btnRestCpuCard");
        EXPECT_LINES(bench.Log("mmLog"), "设置读卡器TYPE A成功", "调用KorviCardGetCardNo成功!",
                     "调用KorviCardResetCpuCard成功!");
        // The ATS bytes depend on the card, so only the prefix is checked.
        QVERIFY(bench.Log("mmLog").last().startsWith("ATS："));

        // Deselected, the card answers the DESFire/PLUS activation's wake-up (a card in its
        // block protocol answers none): it finds the reader on type A and activates the card
        // again; the commands then reach it.
        bench.ClearLog("mmLog");
        bench.Click("btnDeselectCpuCard");
        EXPECT_LINES(bench.Log("mmLog"), "调用KorviCardDeselectCpuCard成功!");
        bench.ClearLog("mmLog");
        bench.Click("btnTestDESfire");
        EXPECT_LINES(bench.Log("mmLog"), "卡型：0004", "调用KorviCardSelect成功!",
                     "调用KorviCardResetCpuCard成功!");
        QVERIFY(!bench.Log("mmLog").contains("设置读卡器TYPE A成功"));

        bench.ClearLog("mmLog");
        bench.Click("btnExecCOSCommand");
        // The command field is left as it is; the reply is four data bytes plus the status 9000,
        // six bytes in all.
        EXPECT_LINES(bench.Log("mmLog"), "开始执行指令0084000004",
                     "调用KorviCardSendCOSCommand成功!", "返回长度：6", "返回结果：3C9A51E79000");

        bench.ClearLog("mmLog");
        bench.Click("btnDeselectCpuCard");
        EXPECT_LINES(bench.Log("mmLog"), "调用KorviCardDeselectCpuCard成功!");
        // Deselecting keeps the reader open.
        QVERIFY(bench.window().context().HasReader());
    }

    // A card with a 7-byte UID is selected by its anticollision: the activation goes on to
    // RATS with no select and shows the card's ATS.
    void DesfireActivation() {
        BenchSim sim(FieldCard::kDesfire);
        BenchWindow bench(sim);
        // Empties the request log so the payload checks below see only this run.
        ClearRequests(sim);
        bench.Click("btnTestDESfire");
        const QStringList log = bench.Log("mmLog");
        EXPECT_LINES(log, "调用KorviCardBeep成功!", "设置读卡器TYPE A成功", "卡型：0344",
                     "卡号(16进制)：802E726A513C04", "卡号(10进制)：36079865963822084",
                     "调用KorviCardResetCpuCard成功!", "ATS：067577810280");
        QVERIFY2(log.filter("KorviCardSelect").isEmpty(), qPrintable(log.join('\n')));
        // No select request reached the reader, and the only CPU command recorded is the
        // activation's.
        QVERIFY(Payloads(sim, kSelect).empty());
        QCOMPARE(Payloads(sim, kCpuCommand),
                 (std::vector<std::vector<std::uint8_t>>{{0x00, 0x02, 0xE0, 0x50}}));
        QVERIFY(bench.window().context().HasReader());
        // Shows the page holding this run's log and saves the window's picture.
        SavePageScreenshot(bench, "TabSheet1", QStringLiteral("hf_basics_desfire"));
    }

    // Each row holds the command text, whether type B is ticked, and the first log line expected.
    void CommandTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("typeB");
        QTest::addColumn<QString>("line");
        QTest::newRow("odd length sends two bytes") << "00840" << false << "开始执行指令00840";
        // 514 hex digits are 257 bytes, one over the 256-byte limit; with type B the limit is 64,
        // so 130 digits (65 bytes) are refused.
        QTest::newRow("longer than the send buffer") << QString(2 * 257, QLatin1Char('0')) << false
                                                     << "指令长度257字节，超过256字节，未执行";
        QTest::newRow("longer than arrBuffer for type B")
            << QString(2 * 65, QLatin1Char('0')) << true << "指令长度65字节，超过64字节，未执行";
    }
    void CommandTexts() {
        QFETCH(QString, text);
        QFETCH(bool, typeB);
        QFETCH(QString, line);
        BenchSim sim(FieldCard::kCpu);
        BenchWindow bench(sim);
        bench.Find<QLineEdit>("edtCOSCommand")->setText(text);
        bench.Find<QCheckBox>("chkTypeB")->setChecked(typeB);
        bench.Click("btnExecCOSCommand");
        // Only the first line is compared: the handler's start line or its refusal.
        QCOMPARE(bench.Log("mmLog").first(), line);
    }

    void TypeBCommand() {
        BenchSim sim(FieldCard::kTypeB);
        BenchWindow bench(sim);
        bench.Click("btnGetUid");  // selects the identity card over type B
        bench.Find<QLineEdit>("edtCOSCommand")->setText("0036000008");
        bench.Find<QCheckBox>("chkTypeB")->setChecked(true);
        bench.Click("btnExecCOSCommand");
        // The command's last byte asks for 8 bytes, and the reply is those 8 plus 9000, ten bytes.
        EXPECT_LINES(bench.Log("mmLog"), "调用KorviCardSendCpuCommand成功!", "返回长度：10",
                     "返回结果：5A1B2C3D4E5F60719000");
    }

    void EasyApi() {
        BenchSim sim;
        BenchWindow bench(sim);
        bench.Click("btnEasyApiTest");
        EXPECT_LINES(bench.Log("mmLog"), "调用KorviCardReadData成功!", kCardLines[0],
                     "读取块5数据： 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                     "调用KorviCardWriteData成功!");
        // The second run's read of block 5 shows what the first run wrote.
        bench.Click("btnEasyApiTest");
        EXPECT_LINES(bench.Log("mmLog"),
                     "读取块5数据： 01 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
        // This handler closes the reader at its end.
        QVERIFY(!bench.window().context().HasReader());

        sim.Present(FieldCard::kNone);
        bench.ClearLog("mmLog");
        bench.Click("btnEasyApiTest");
        // With an empty field the read fails; the reader's error text follows the compared prefix.
        QVERIFY(bench.Log("mmLog").last().startsWith("调用KorviCardReadData失败! "));
    }

    void UltraLight() {
        BenchSim sim(FieldCard::kNtag213);
        BenchWindow bench(sim);
        bench.Click("btnTestUltraLight");
        const QStringList log = bench.Log("mmLog");
        EXPECT_LINES(log, "卡型：0044", "调用KorviCardWrite成功 写入PAGE32!",
                     "调用KorviCardWrite成功 写入PAGE33!");
        // One run logs three page reads.
        QVERIFY(log.filter("读取PAGE").size() == 3);
        bench.ClearLog("mmLog");
        bench.Click("btnTestUltraLight");
        // Pages take four bytes each: page 32 got 00-03, page 33 04-07.
        EXPECT_LINES(bench.Log("mmLog"),
                     "读取PAGE32-35数据： 00 01 02 03 04 05 06 07 00 00 00 00 00 00 00 00");
    }

    void SectorText() {
        BenchSim sim;
        BenchWindow bench(sim);
        // The text is written to sector 2 and read back. The field is cleared before the read, so
        // the final comparison shows the text came back from the card.
        const QString text = QStringLiteral("春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少");
        bench.Find<QComboBox>("cmbSectorList")->setCurrentIndex(2);
        bench.Find<QLineEdit>("edtTextInfo")->setText(text);
        bench.Click("btnWriteTextInfo");
        EXPECT_LINES(bench.Log("mmLog"), "装载扇区2密码成功！", "验证扇区2密码成功！",
                     "写入扇区2文本信息成功！");
        bench.Find<QLineEdit>("edtTextInfo")->clear();
        bench.Click("btnReadTextInfo");
        EXPECT_LINES(bench.Log("mmLog"), "读取扇区2文本信息成功！");
        QCOMPARE(bench.Find<QLineEdit>("edtTextInfo")->text(), text);
    }

    void FelicaAndNfc() {
        BenchSim sim(FieldCard::kFelica);
        BenchWindow bench(sim);
        bench.Click("btnFelicaPolling");
        EXPECT_LINES(bench.Log("mmLog"), "调用KorviCardSetCardType TYPE_F成功!");
        // The FeliCa card number is eight bytes, so exactly one line holds 16 uppercase hex
        // digits.
        QCOMPARE(bench.Log("mmLog")
                     .filter(QRegularExpression("^卡号\\(16进制\\)：[0-9A-F]{16}$"))
                     .size(),
                 1);

        bench.ClearLog("mmLog");
        bench.Click("btnNfcCard");
        bench.Click("btnNfcCard");
        const QStringList nfc = bench.Log("mmLog");
        // Each run closes the reader at its end; a new handle's card type is unknown, so each
        // run sets card emulation again.
        QCOMPARE(nfc.count("设置读卡器模拟卡模式成功"), 2);
        // The three lines span both runs, so the second run's write follows the first run's read.
        EXPECT_LINES(nfc, "写入:处处闻啼鸟", "读取:处处闻啼鸟", "写入:处处闻啼鸟");
    }

    // On one open reader a type A handler leaves the reader on type A; the FeliCa and the
    // card-emulation handlers after it switch the reader to their own type before their calls.
    void FelicaAndNfcAfterTypeA() {
        BenchSim sim;
        // A Mifare card and a FeliCa card lie side by side, so both the type A key change and the
        // FeliCa polling find a card.
        sim.Place({FieldCard::kMifare1K, FieldCard::kFelica});
        BenchWindow bench(sim);
        const bench::BenchContext& context = bench.window().context();
        // Each step gives a button, the type byte its set-card-type request must carry, and its
        // switch and success lines.
        const struct {
            const char* button;
            char type;
            QString switchLine;
            QString successLine;
        } steps[] = {
            {"btnFelicaPolling", 'F', "调用KorviCardSetCardType TYPE_F成功!",
             "卡号(16进制)：8F7E6D5C4B3A2E01"},
            {"btnNfcCard", 'C', "设置读卡器模拟卡模式成功", "写入:处处闻啼鸟"},
        };
        for (const auto& step : steps) {
            // The key change keeps the reader open on type A.
            bench.ClearLog("mmLog");
            bench.Click("btnChangePassWord");
            EXPECT_LINES(bench.Log("mmLog"), "密码修改成功！");
            QVERIFY(context.HasReader());
            QCOMPARE(context.curCardType(), 'A');

            ClearRequests(sim);
            bench.ClearLog("mmLog");
            bench.Click(step.button);
            EXPECT_LINES(bench.Log("mmLog"), step.switchLine, step.successLine);
            // Exactly one set-card-type request per handler, with the type letter as its single
            // byte: 'F' is 0x46 and 'C' is 0x43.
            QCOMPARE(
                Payloads(sim, kSetCardType),
                (std::vector<std::vector<std::uint8_t>>{{static_cast<std::uint8_t>(step.type)}}));
        }
    }

    void CardNumberEx() {
        BenchSim sim;
        BenchWindow bench(sim);
        bench.Click("btnGetCardNoEx");
        EXPECT_LINES(bench.Log("mmLog"), "设置读卡器TYPE A成功", kCardLines[0], kCardLines[1]);
        QVERIFY(bench.window().context().HasReader());

        // From type B: a switch the reader refuses leaves the type unknown, so the next run
        // switches again.
        LeaveReaderOnTypeB(bench);
        // Code 19 makes the next request fail, which here is the switch to type A; the handler's
        // only log line then carries the reader's text for that code.
        FailNextRequest(sim, 19);
        bench.ClearLog("mmLog");
        bench.Click("btnGetCardNoEx");
        QCOMPARE(bench.Log("mmLog"),
                 QStringList{"调用KorviCardSetCardType TYPE_A失败! 发送14443指令错误"});
        // After a refused switch the context records no card type, so the next run switches again.
        QCOMPARE(bench.window().context().curCardType(), bench::BenchContext::kNoCardType);
        bench.ClearLog("mmLog");
        bench.Click("btnGetCardNoEx");
        EXPECT_LINES(bench.Log("mmLog"), "设置读卡器TYPE A成功", kCardLines[0]);
    }

    void HiddenOcxButton() {
        BenchSim sim;
        BenchWindow bench(sim);
        QVERIFY(!bench.Find<QPushButton>("btnTestM1_OCX")->isVisible());
        // The button is hidden, so its click slot is invoked directly instead of clicked as a user
        // would.
        QMetaObject::invokeMethod(bench.Find<QPushButton>("btnTestM1_OCX"), "click");
        // The whole log is that single line: nothing else ran.
        QCOMPARE(bench.Log("mmLog"), QStringList{"暂时屏蔽了"});
    }
};

QTEST_MAIN(HfBasicsPageTest)
#include "hf_basics_page_test.moc"
