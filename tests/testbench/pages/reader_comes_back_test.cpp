// The bench finds a networked reader again after it stalled, went away and came back on the
// same port: every page's handlers and the polling passes let go of a link that is gone, and
// keep the reader of a link that still holds.

#include <QCheckBox>
#include <QTest>
#include <atomic>

#include "testbench/bench_sim.h"
#include "testbench/core/bench_context.h"
#include "testbench/pages/id_card_page.h"
#include "testbench/pages/page_test_support.h"
#include "testbench/tfrm_main.h"

using sim::FieldCard;

namespace {

// The reader's command codes where the tests make it go away.
constexpr std::uint8_t kBeepCommand = 11;
constexpr std::uint8_t kSelectBCommand = 28;

// A loopback address where no photo decoder listens: the identity read's photo request is
// refused at once.
constexpr char kNoDecoder[] = "127.0.0.191";

// The reader stalls: the next request gets no reply.
void StallNextRequest(BenchSim& sim) {
    sim.WithReader([](sim::SimulatedReader& reader) {
        reader.QueueFault({.kind = sim::FaultKind::kNoReply});
        return 0;
    });
}

}  // namespace

class ReaderComesBackTest : public QObject {
    Q_OBJECT
  private slots:
    // One button of each page whose handler keeps the reader open after a failure. The reader
    // stalls on one of its presses and restarts: the first press after it is back finds the
    // old link gone and lets it go, the second opens the reader again and succeeds.
    void SecondPressAfterTheReaderIsBack_data() {
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("success");
        const int mifare = static_cast<int>(FieldCard::kMifare1K);
        const int ntag = static_cast<int>(FieldCard::kNtag213);
        QTest::newRow("UHF: QUERY parameter") << mifare << "mmUhfLog"
                                              << "btnGetQueryParameter"
                                              << "QUERY参数:0x1020!";
        QTest::newRow("UHF: single inventory") << mifare << "mmUhfLog"
                                               << "btnInventory"
                                               << "发现标签3张";
        QTest::newRow("UHF: firmware") << mifare << "mmUhfLog"
                                       << "btnGetUhfFwVersion"
                                       << "生产商：Korvi UHF Systems";
        QTest::newRow("M1 blocks: read") << mifare << "mmM1RWLog"
                                         << "btnReadData"
                                         << "读取块3数据：000000000000FF078069FFFFFFFFFFFF";
        QTest::newRow("M1 blocks: write") << mifare << "mmM1RWLog"
                                          << "btnWriteData"
                                          << "调用KorviCardWrite成功!块索引:2";
        QTest::newRow("NTAG: version") << ntag << "mmNtagLog"
                                       << "btnNtagGetVersion"
                                       << "卡片型号：NTAG213";
        QTest::newRow("NTAG: write") << ntag << "mmNtagLog"
                                     << "btnWriteNtag203"
                                     << "调用KorviCardWrite成功 写入PAGE4!";
        QTest::newRow("first page: sector text") << mifare << "mmLog"
                                                 << "btnReadTextInfo"
                                                 << "读取扇区0文本信息成功！";
        QTest::newRow("other API: device number")
            << mifare << "mmOtherApiLog"
            << "btnGetDeviceNo"
            << "调用KorviCardGetDeviceNo成功!设备号:V3-U0000300100012345";
        QTest::newRow("other API: LEDs on") << mifare << "mmOtherApiLog"
                                            << "btnLedOn"
                                            << "调用KorviCardSetLedStatus成功!";
        QTest::newRow("contact: SAM reset") << mifare << "mmSamLog"
                                            << "btnResetSam"
                                            << "调用KorviCardResetSam成功!";
        QTest::newRow("identity: local read") << static_cast<int>(FieldCard::kTypeB) << "mmTwoIdLog"
                                              << "btnReadTwoIdInfo"
                                              << "调用KorviCardGetTwoIdInfo成功!";
    }
    void SecondPressAfterTheReaderIsBack() {
        QFETCH(int, card);
        QFETCH(QString, memo);
        QFETCH(QString, button);
        QFETCH(QString, success);
        const QByteArray memoName = memo.toLatin1();
        const QByteArray buttonName = button.toLatin1();
        BenchSim sim(static_cast<FieldCard>(card));
        BenchWindow bench(sim);
        bench.window().idCard().ApplyPreset({{}, {}, {}, QString::fromLatin1(kNoDecoder)});
        bench::BenchContext& context = bench.window().context();
        // A press that works, then one on which the reader stalls.
        bench.Click(buttonName.constData());
        EXPECT_LINES(bench.Log(memoName.constData()), success);
        StallNextRequest(sim);
        bench.ClearLog(memoName.constData());
        bench.Click(buttonName.constData());
        QVERIFY2(!bench.Log(memoName.constData()).filter("失败").isEmpty(),
                 qPrintable(bench.Log(memoName.constData()).join('\n')));
        // A stall is no gone link: the reader still answers, and it stays open by the rule.
        QVERIFY(context.HasReader());

        sim.StopServing();
        sim.ServeAgain();
        const int connections = sim.Connections();
        bench.ClearLog(memoName.constData());
        bench.Click(buttonName.constData());
        QVERIFY2(!bench.Log(memoName.constData()).filter("失败").isEmpty(),
                 qPrintable(bench.Log(memoName.constData()).join('\n')));
        QVERIFY(!context.HasReader());
        bench.ClearLog(memoName.constData());
        bench.Click(buttonName.constData());
        EXPECT_LINES(bench.Log(memoName.constData()), success);
        QCOMPARE(sim.Connections(), connections + 1);
        QVERIFY(bench.messages.isEmpty());
    }

    // The Bluetooth box keeps a reader open from one handler to the next, but not one whose
    // link is gone.
    void BluetoothReaderWhoseLinkIsGone() {
        BenchSim sim;
        BenchWindow bench(sim);
        bench.Find<QCheckBox>("chkBlueTooth")->click();
        bench.Click("btnTestM1");
        QVERIFY(bench.window().context().HasReader());
        sim.StopServing();
        sim.ServeAgain();
        bench.ClearLog("mmLog");
        bench.Click("btnTestM1");
        QVERIFY2(bench.Log("mmLog").first().startsWith("调用KorviCardBeep失败!"),
                 qPrintable(bench.Log("mmLog").join('\n')));
        QVERIFY(!bench.window().context().HasReader());
        bench.ClearLog("mmLog");
        bench.Click("btnTestM1");
        EXPECT_LINES(bench.Log("mmLog"), "调用KorviCardBeep成功!", "调用KorviCardHalt成功!");
        QVERIFY(bench.window().context().HasReader());
    }

    // The reader goes away between two calls of a pass: the pass under way loses it, the
    // passes after it find no reader, and once it is back on its port the passes read the
    // card again.
    void PassLosesTheReaderBetweenTwoCalls_data() {
        QTest::addColumn<bool>("identityPass");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("cardLine");
        // The card number answered; its beep, activation, wake-up and halt find no reader.
        QTest::newRow("card-number pass, after the card number")
            << false << int{kBeepCommand} << "卡号(16进制)：917E5C3A";
        // The request answered; the select finds no reader.
        QTest::newRow("identity pass, after the type B request")
            << true << int{kSelectBCommand}
            << "DN码：4B564341524"
               "42D444E2D303030310000000000000000000000000000000000009000";
    }
    void PassLosesTheReaderBetweenTwoCalls() {
        QFETCH(bool, identityPass);
        QFETCH(int, command);
        QFETCH(QString, cardLine);
        PollingBench polling(identityPass);
        BenchSim& sim = polling.sim;
        BenchWindow& bench = polling.bench;
        const std::atomic<int>& tries = polling.tries;
        sim.DropConnectionOn(static_cast<std::uint8_t>(command));
        bench.Click("btnGetCardNoStartThread");
        // The identity pass keeps the reader from one pass to the next.
        bench.Find<QCheckBox>("chkCloseDevice")->setChecked(false);
        QVERIFY(WaitUntil([&] { return sim.ConnectionDropped(); }));
        sim.StopServing();
        const int triesAway = tries.load();
        const int linesAway = bench.Log("mmLog").count(cardLine);
        // The passes after the one that lost the reader try to reach it again.
        QVERIFY2(WaitUntil([&] { return tries.load() - triesAway >= 2; }),
                 qPrintable(QStringLiteral("%1 tries").arg(tries.load() - triesAway)));
        sim.ServeAgain();
        QVERIFY2(WaitUntil([&] { return bench.Log("mmLog").count(cardLine) > linesAway; }),
                 qPrintable(bench.Log("mmLog").join('\n')));
        bench.Click("btnGetCardNoStopThread");
    }
};

QTEST_MAIN(ReaderComesBackTest)
#include "reader_comes_back_test.moc"
