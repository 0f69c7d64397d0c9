/*
 * Serves one simulated reader to the bench's window tests and opens the bench's window on it.
 * BenchSim owns the reader rig and a reader port. It serves that port over a loopback TCP server,
 * and on demand over a pseudo-terminal, so both reach the same reader. Card changes go through the
 * port's WithReader so the rig is only changed under the port's lock. Restarting the server keeps
 * the bound port and adds up connection counts across servers. BenchWindow points the bench's main
 * window at that server, as a network reader, and collects message texts.
 */
#include "testbench/bench_sim.h"

#include <QDir>
#include <QImage>
#include <QSet>
#include <span>

#include "sim/cards/apdu_script.h"
#include "testbench/core/bench_context.h"
#include "testbench/reader_selection_panel.h"

// Start(0) takes a free port; the port actually bound is read back so that the window can connect
// to it and ServeAgain can bind the same one again.
BenchSim::BenchSim(sim::FieldCard card)
    : rig_(card), server_(std::make_unique<sim::TcpServer>(port_)) {
    if (!server_->Start(0)) qFatal("the simulated reader cannot listen on 127.0.0.1");
    tcpPort_ = server_->Port();
}

// Stops the server before the members go, which happens in reverse order of declaration.
BenchSim::~BenchSim() { server_->Stop(); }

void BenchSim::StopServing() { server_->Stop(); }

void BenchSim::ServeAgain() {
    // The old server's count is kept before it is replaced: 2 connections before StopServing and 1
    // after ServeAgain make Connections() return 3.
    earlierConnections_ += server_->Connections();
    server_ = std::make_unique<sim::TcpServer>(port_);
    // The port was this reader's a moment ago; another socket may hold it for a while.
    if (!WaitUntil([&] { return server_->Start(tcpPort_); })) {
        qFatal("the simulated reader cannot listen on port %u again", unsigned{tcpPort_});
    }
}

void BenchSim::DropConnectionOn(std::uint8_t command) {
    // Rearms the drop for this call; exchange(true) lets only the first matching request close the
    // connection, even when several match or arrive on other threads.
    dropped_.store(false);
    // The observer keeps the server that is current at this call and replaces whatever observer
    // the port had before.
    port_.SetObserver([this, command, server = server_.get()](const sim::Request& request) {
        if (request.command == command && !dropped_.exchange(true)) server->DropConnection();
    });
}

std::string BenchSim::SerialPath() {
    // The pseudo-terminal starts on the first call only; later calls return the same path.
    if (pty_.SlavePath().empty() && !pty_.Start()) qFatal("no pseudo-terminal for the reader");
    return pty_.SlavePath();
}

void BenchSim::Present(sim::FieldCard card) { Place({card}); }

void BenchSim::Place(std::initializer_list<sim::FieldCard> cards) {
    // The reader argument is unused: WithReader only holds the port's lock while rig_ changes the
    // cards, and the lambda returns 0 so WithReader has a value to return.
    port_.WithReader([&](sim::SimulatedReader&) {
        rig_.PlaceFieldCards(std::span(cards.begin(), cards.size()));
        return 0;
    });
}

void BenchSim::InsertContactCard(int slot, std::shared_ptr<sim::ContactCard> card) {
    port_.WithReader([&](sim::SimulatedReader&) {
        rig_.InsertContactCard(slot, std::move(card));
        return 0;
    });
}

void BenchSim::PresentTypeA(std::shared_ptr<sim::TypeACard> card) {
    port_.WithReader([&](sim::SimulatedReader&) {
        rig_.PresentTypeACard(std::move(card));
        return 0;
    });
}

void BenchSim::PresentTypeBScript(std::string_view script) {
    auto card = std::make_shared<sim::TypeBCard>();
    card->SetApplication(std::make_shared<sim::ApduScript>(script));
    // Empties the field first, so the script card joins no earlier card.
    Present(sim::FieldCard::kNone);
    AddTypeBCard(std::move(card));
}

void BenchSim::AddTypeBCard(std::shared_ptr<sim::TypeBCard> card) {
    port_.WithReader([&](sim::SimulatedReader&) {
        rig_.PresentTypeBCard(std::move(card));
        return 0;
    });
}

BenchWindow::BenchWindow(BenchSim& sim)
    : window_(std::make_unique<bench::TfrmMain>(QStringLiteral("/nonexistent"))) {
    window_->context().messageSink = [this](const QString& text) { messages << text; };
    window_->selection().UseNetworkReader(QStringLiteral("127.0.0.1"), QString::number(sim.Port()));
    window_->show();
}

void BenchWindow::Click(const char* button) {
    QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
}

QStringList BenchWindow::Log(const char* memo) {
    QStringList lines = Find<QPlainTextEdit>(memo)->toPlainText().split(QLatin1Char('\n'));
    // Splitting an empty memo yields one empty string, which is returned as an empty list so
    // isEmpty checks hold.
    if (lines.size() == 1 && lines.front().isEmpty()) return {};
    // "MM-dd HH:mm:ss:zzz:" is 19 characters.
    for (QString& line : lines) line = line.mid(19);
    return lines;
}

void BenchWindow::ClearLog(const char* memo) { Find<QPlainTextEdit>(memo)->clear(); }

void SaveScreenshot(QWidget& widget, const QString& name) {
    const QImage image = widget.grab().toImage();
    QVERIFY(image.width() >= widget.width() && image.height() >= widget.height());
    QSet<QRgb> colours;
    // Samples every seventh pixel each way and stops at three distinct colours; fewer than three
    // means a blank or flat picture.
    for (int y = 0; y < image.height() && colours.size() < 3; y += 7) {
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    }
    QVERIFY2(colours.size() >= 3, "the page shows nothing");
    QDir().mkpath(QStringLiteral(KORVICARD_SCREENSHOT_DIR));
    QVERIFY(
        image.save(QStringLiteral(KORVICARD_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
}

bool InOrder(const QStringList& lines, const QStringList& expected) {
    qsizetype at = 0;
    for (const QString& line : lines) {
        // Greedy subsequence match: with expected {a, b}, lines {a, x, b} reach at == 2 and pass,
        // while {b, a} stop at 1 and fail.
        if (at < expected.size() && line == expected[at]) ++at;
    }
    return at == expected.size();
}

bool WaitUntil(const std::function<bool()>& f, int ms) { return QTest::qWaitFor(f, ms); }
