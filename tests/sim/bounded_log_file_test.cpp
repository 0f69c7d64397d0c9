#include "sim/bounded_log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kLimit = sim::BoundedLogFile::kMinimumLimit;

// A folder of the test's own, removed after it.
class LogFolder {
  public:
    LogFolder() {
        std::string name = testing::TempDir() + "bounded-log-XXXXXX";
        folder_ = mkdtemp(name.data()) != nullptr ? name : std::string();
        EXPECT_FALSE(folder_.empty());
    }
    ~LogFolder() {
        for (const std::string& file : {Log(), Log() + ".1"}) unlink(file.c_str());
        rmdir(folder_.c_str());
    }
    std::string Log() const { return folder_ + "/sim.log"; }

  private:
    std::string folder_;
};

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint64_t Size(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::unique_ptr<sim::BoundedLogFile> TakeEmpty(const std::string& path) {
    std::string why;
    std::unique_ptr<sim::BoundedLogFile> log = sim::BoundedLogFile::Take(path, kLimit, &why);
    EXPECT_NE(log, nullptr) << why;
    if (log != nullptr) {
        EXPECT_TRUE(log->Clear(&why)) << why;
    }
    return log;
}

// Line i of a run: its number, filled up to `length` characters.
std::string Line(std::size_t i, std::size_t length) {
    std::string line = std::to_string(i) + " ";
    line.resize(std::max(length, line.size()), 'x');
    return line;
}

// Many more lines than the limit holds: after each, the log and its older lines take no more
// than the limit together; at the end they hold the newest lines, whole and in order, and
// more than half the limit less a line (a line past half the limit is cut to it).
TEST(BoundedLogFile, KeepsTheNewestLinesWithinItsLimit) {
    struct Case {
        const char* what;
        std::size_t (*length)(std::size_t i);
    };
    const Case cases[] = {
        {"short lines", [](std::size_t) -> std::size_t { return 35; }},
        {"lines of a long request", [](std::size_t) -> std::size_t { return 611; }},
        {"lines of every length", [](std::size_t i) -> std::size_t { return 1 + i * 37 % 700; }},
        {"lines past half the limit", [](std::size_t) -> std::size_t { return kLimit; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogFolder folder;
        std::unique_ptr<sim::BoundedLogFile> log = TakeEmpty(folder.Log());
        ASSERT_NE(log, nullptr);
        std::string written;
        std::size_t longest = 0;
        for (std::size_t i = 0; i < 400; ++i) {
            const std::string line = Line(i, c.length(i));
            log->Write(line);
            const std::string kept = line.substr(0, kLimit / 2 - 1) + "\n";
            written += kept;
            longest = std::max(longest, kept.size());
            ASSERT_LE(Size(folder.Log()) + Size(folder.Log() + ".1"), kLimit) << "line " << i;
        }
        const std::string kept = Contents(folder.Log() + ".1") + Contents(folder.Log());
        EXPECT_GT(kept.size(), kLimit / 2 - longest);
        ASSERT_LE(kept.size(), written.size());
        EXPECT_EQ(kept, written.substr(written.size() - kept.size()));
        EXPECT_TRUE(kept.size() == written.size() ||
                    written[written.size() - kept.size() - 1] == '\n')
            << "the oldest line kept is whole";
    }
}

// What else is written through the log's descriptor (standard error made a copy of it) comes
// after the last line, also once the lines moved to the older file: never at an offset from
// before, which would leave NUL bytes.
TEST(BoundedLogFile, WritesThroughItsDescriptorFollowTheLastLine) {
    LogFolder folder;
    std::unique_ptr<sim::BoundedLogFile> log = TakeEmpty(folder.Log());
    ASSERT_NE(log, nullptr);
    const int copy = dup(log->Descriptor());
    ASSERT_GE(copy, 0);
    for (std::size_t i = 0; i < 100; ++i) log->Write(Line(i, 100));
    ASSERT_GT(Size(folder.Log() + ".1"), 0u) << "the lines moved";
    const std::string told = "told through the copy\n";
    ASSERT_EQ(write(copy, told.data(), told.size()), static_cast<ssize_t>(told.size()));
    close(copy);
    log->Write("after");
    const std::string text = Contents(folder.Log());
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - told.size() - 6), told + "after\n") << text;
}

// While one process logs, another cannot take the log and leaves its lines whole; once the
// first is gone the log can be taken again, its lines still there until it is emptied, which
// takes the older lines too.
TEST(BoundedLogFile, ALogTakenIsRefusedToAnotherAndLeftWhole) {
    LogFolder folder;
    std::unique_ptr<sim::BoundedLogFile> first = TakeEmpty(folder.Log());
    ASSERT_NE(first, nullptr);
    for (std::size_t i = 0; i < 100; ++i) first->Write(Line(i, 60));
    const std::string before = Contents(folder.Log());
    const std::string olderBefore = Contents(folder.Log() + ".1");
    ASSERT_FALSE(olderBefore.empty());

    std::string why;
    EXPECT_EQ(sim::BoundedLogFile::Take(folder.Log(), kLimit, &why), nullptr);
    EXPECT_EQ(why, "another korvicard-sim logs there");
    EXPECT_EQ(Contents(folder.Log()), before);
    EXPECT_EQ(Contents(folder.Log() + ".1"), olderBefore);
    first->Write("next");
    EXPECT_EQ(Contents(folder.Log()), before + "next\n");

    first.reset();
    std::unique_ptr<sim::BoundedLogFile> again =
        sim::BoundedLogFile::Take(folder.Log(), kLimit, &why);
    ASSERT_NE(again, nullptr) << why;
    EXPECT_EQ(Contents(folder.Log()), before + "next\n") << "taking it empties nothing";
    ASSERT_TRUE(again->Clear(&why)) << why;
    EXPECT_EQ(Contents(folder.Log()), "");
    EXPECT_NE(access((folder.Log() + ".1").c_str(), F_OK), 0) << "older lines of another run";
}

}  // namespace
