// The window driven through the actions assistive technology offers (QAccessible's action
// interface, as a screen reader calls it): a control does what a click does, and a press that
// arrives while a handler runs waits until that handler has ended.

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <vector>

#include "testbench/bench_sim.h"
#include "testbench/core/bench_context.h"
#include "testbench/core/log_memo.h"

using namespace bench;

namespace {

// The time stamp at the start of a log line.
const QRegularExpression kTimeStamp(QStringLiteral("^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}:"));

// Runs the named action of the control's accessible interface.
void DoAccessibleAction(QWidget* control, const QString& action) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    QVERIFY(accessible != nullptr && accessible->actionInterface() != nullptr);
    QVERIFY2(accessible->actionInterface()->actionNames().contains(action),
             qPrintable(control->objectName() + ": " +
                        accessible->actionInterface()->actionNames().join(',')));
    accessible->actionInterface()->doAction(action);
}

// What the window shows and holds: each edit's text and whether it takes input, whether each
// list and group does, every log's lines, and the open reader and chosen model. The port edit
// holds the port of the window's own simulator.
QStringList WindowState(BenchWindow& bench) {
    QStringList state;
    for (QWidget* widget : bench.window().findChildren<QWidget*>()) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            const QString text = edit->objectName() == "edtDevicePort" ? QString() : edit->text();
            state << edit->objectName() + '=' + text + (edit->isEnabled() ? "" : " off");
        } else if (qobject_cast<QComboBox*>(widget) != nullptr ||
                   qobject_cast<QGroupBox*>(widget) != nullptr) {
            state << widget->objectName() + (widget->isEnabled() ? "" : " off");
        } else if (auto* memo = qobject_cast<LogMemo*>(widget)) {
            QStringList lines = memo->Lines();
            lines.replaceInStrings(kTimeStamp, QString());
            state << memo->objectName() + ':' + lines.join('|');
        }
    }
    BenchContext& context = bench.window().context();
    state << QStringLiteral("reader open: %1").arg(context.HasReader());
    state << QStringLiteral("model: %1").arg(static_cast<int>(context.Selection().model));
    return state;
}

// The window on a simulator of its own as a network reader, opened by a handler that keeps
// it open, and the first control clicked; then the control chosen by a click or by its
// toggle action.
QStringList StateAfterChoosing(const char* first, const char* control, bool accessible,
                               QStringList* before = nullptr) {
    BenchSim sim;
    BenchWindow bench(sim);
    bench.Click("btnDeselectCpuCard");
    if (*first != '\0') bench.Find<QAbstractButton>(first)->click();
    if (before != nullptr) *before = WindowState(bench);
    auto* button = bench.Find<QAbstractButton>(control);
    if (accessible) {
        DoAccessibleAction(button, QAccessibleActionInterface::toggleAction());
    } else {
        button->click();
    }
    return WindowState(bench);
}

// The order in which the window's logs take their lines, by log name.
class LogOrder {
  public:
    explicit LogOrder(BenchWindow& bench) {
        for (LogMemo* memo : bench.window().findChildren<LogMemo*>()) {
            QObject::connect(memo, &QPlainTextEdit::textChanged, memo,
                             [this, memo] { names_.push_back(memo->objectName()); });
        }
    }
    qsizetype First(const QString& name) const { return names_.indexOf(name); }
    qsizetype Last(const QString& name) const { return names_.lastIndexOf(name); }

  private:
    QStringList names_;
};

// Key initialisation of a card's 16 sectors on the network reader, whose replies come slowly
// once it has begun. As the handler logs its first line, the action on the control is
// requested as a screen reader's request reaches the window: as an event, which the handler
// lets through while it runs.
void InitialiseKeysWhileActing(BenchSim& sim, BenchWindow& bench, const char* control,
                               const QString& action) {
    auto* log = bench.Find<LogMemo>("mmChangePassWordLog");
    bool requested = false;
    bool acted = false;
    QObject::connect(log, &QPlainTextEdit::textChanged, log, [&] {
        if (requested) return;
        requested = true;
        sim.WithReader([](sim::SimulatedReader& reader) {
            reader.QueueFault({.kind = sim::FaultKind::kDelay, .times = 3, .delayMs = 150});
            return 0;
        });
        QMetaObject::invokeMethod(
            log,
            [&] {
                acted = true;
                DoAccessibleAction(bench.Find<QWidget>(control), action);
            },
            Qt::QueuedConnection);
    });
    bench.Click("btnChangeCardPassWord");
    QVERIFY(acted);
    const QStringList lines = log->Lines();
    QVERIFY2(lines.filter("失败").isEmpty(), qPrintable(lines.join('\n')));
    QCOMPARE(lines.last(), QStringLiteral("扇区16密码修改成功！"));
}

}  // namespace

class AccessibleActionsTest : public QObject {
    Q_OBJECT
  private slots:
    // A model button or a check box chosen through its toggle action does what a click
    // does: the same edits, lists and groups take input, the same log lines, the same reader.
    void ToggleDoesWhatAClickDoes_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("control");
        QTest::newRow("serial model") << ""
                                      << "rdbV1S";
        QTest::newRow("USB model") << ""
                                   << "rdbV1U";
        QTest::newRow("V1-K model") << ""
                                    << "rdbV1K";
        QTest::newRow("network model") << "rdbV1U"
                                       << "rdbv3UW";
        // The SDT box takes input only while the USB model is chosen.
        QTest::newRow("SDT identifiers") << "rdbV1U"
                                         << "chkSDT";
        QTest::newRow("WiFi DHCP") << ""
                                   << "chkUseDhcp";
        QTest::newRow("card number only") << ""
                                          << "chkOnlyCardNo";
        QTest::newRow("UHF frequency hopping") << ""
                                               << "chkSetFHSS";
        QTest::newRow("UHF carrier") << ""
                                     << "chkSetCW";
    }
    void ToggleDoesWhatAClickDoes() {
        QFETCH(QString, first);
        QFETCH(QString, control);
        const QByteArray firstName = first.toLatin1();
        const QByteArray name = control.toLatin1();
        QStringList before;
        const QStringList clicked =
            StateAfterChoosing(firstName.constData(), name.constData(), false, &before);
        QVERIFY(clicked != before);
        QCOMPARE(StateAfterChoosing(firstName.constData(), name.constData(), true), clicked);
    }

    // A model chosen through its toggle action: the next press opens the USB reader, and the
    // network reader is not asked again.
    void ToggledModelIsTheOneOpened() {
        BenchSim sim;
        BenchWindow bench(sim);
        bench.Click("btnDeselectCpuCard");
        DoAccessibleAction(bench.Find<QWidget>("rdbV1U"),
                           QAccessibleActionInterface::toggleAction());
        std::vector<OpenRequest> opens;
        bench.window().context().openDevice = [&](const OpenRequest& request, int) {
            opens.push_back(request);
            return BenchContext::kNoHandle;
        };
        bench.Click("btnDeselectCpuCard");
        QCOMPARE(opens.size(), std::size_t{1});
        QCOMPARE(opens[0].name, std::string());
        QCOMPARE(sim.Connections(), 1);
        QCOMPARE(bench.messages, QStringList{"打开设备失败"});
    }

    // A handler pressed through its action while another runs (the animated click of the
    // press action reaches the window through a timer) runs once the first has ended: the
    // key initialisation goes to its end on the reader, then the Mifare test runs whole.
    void PressWhileAHandlerRunsWaitsForIt() {
        BenchSim sim;
        BenchWindow bench(sim);
        const LogOrder order(bench);
        InitialiseKeysWhileActing(sim, bench, "btnTestM1",
                                  QAccessibleActionInterface::pressAction());
        // The card the key initialisation halted answers no request of the Mifare test.
        const QStringList testLines = {"调用KorviCardBeep成功!",
                                       "调用KorviCardGetCardNo失败! 寻卡错误"};
        QVERIFY(WaitUntil([&] { return bench.Log("mmLog").size() >= testLines.size(); }));
        QCOMPARE(bench.Log("mmLog"), testLines);
        QVERIFY(order.Last("mmChangePassWordLog") < order.First("mmLog"));
    }

    // A model chosen through its action while a handler runs: the handler goes on with the
    // reader it has, and the model change follows once it has ended.
    void ModelChosenWhileAHandlerRunsWaitsForIt() {
        BenchSim sim;
        BenchWindow bench(sim);
        InitialiseKeysWhileActing(sim, bench, "rdbV1U", QAccessibleActionInterface::toggleAction());
        QVERIFY(WaitUntil([&] { return !bench.Find<QLineEdit>("edtIPAdress")->isEnabled(); }));
        QVERIFY(bench.Find<QLineEdit>("edtVid")->isEnabled());
        QVERIFY(!bench.window().context().HasReader());
    }
};

QTEST_MAIN(AccessibleActionsTest)
#include "accessible_actions_test.moc"
