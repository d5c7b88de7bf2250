/*
 * Checks the rolling file sink on real files in a folder made for each test. Lines go through the
 * sink into its buffer and from there to numbered part files of a session, while the same call
 * also reaches a recording inner sink; the tests read both sides back. Because a line may still
 * wait in the buffer, most tests call FlushToFile before they read a file. Ways to end the process
 * are tried in forked children whose files the parent then reads. Failures of the sink itself show
 * up as reports in the inner sink.
 */
#include "foundation/logging/RollingFileSink.h"

#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <csignal>
#include <functional>
#include <algorithm>
#include <any>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/logging/AppLogSinks.h"
#include "foundation/logging/LogFlushOnSignals.h"
#include "foundation/core/KorviError.h"
#include "foundation/logging/SystemLogSink.h"
#include "testsupport/RecordingLogSink.h"
#include "testsupport/RecordingSystemLog.h"

namespace korvi {
namespace {

namespace fs = std::filesystem;
using testing::LogRecord;
using testing::RecordingLogSink;

// 1 MiB, far more than the tests using it write, so their files do not roll.
constexpr int32_t kBig = 1 << 20;

std::string ReadFile(const fs::path& path) {
  // Binary, so that sizes and line ends are compared as they are on disk. A file that cannot be
  // opened reads as empty text.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of a log text with their time stamps checked and taken off; a line
// without a proper time stamp is kept whole behind "no time: ".
std::vector<std::string> LinesWithoutTime(const std::string& text) {
  constexpr std::string_view kMask = "0000-00-00 00:00:00.000 ";  // 0 stands for a digit
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A line shorter than the 24 characters of the mask starts as false, so the loop never reads
    // past its end.
    bool timed = line.size() >= kMask.size();
    for (std::size_t i = 0; timed && i < kMask.size(); ++i) {
      // isdigit is undefined for a negative value, which a plain char above 0x7F may be; hence the
      // cast.
      timed = kMask[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == kMask[i];
    }
    lines.push_back(timed ? line.substr(kMask.size()) : "no time: " + line);
  }
  return lines;
}

// A folder of its own under the test's temporary folder, removed afterwards.
class LogFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite, test and process id together keep tests that run at the same time out of each other's
    // folders. What an earlier process with the same id left behind is removed next.
    root_ = fs::path(::testing::TempDir()) /
            ("korvi-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(getpid()));
    fs::remove_all(root_);
    dir_ = root_ / "logs";
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The sink goes first: its destructor still writes out the buffer, which must not happen after
    // the folder is removed.
    sink_.reset();
    fs::remove_all(root_);
  }

  // Returns what the sink says to install: the sink itself when its files can be used, otherwise
  // inner_. A sink from an earlier call is released by the assignment, so a test can call this
  // once for each case.
  std::shared_ptr<ILogSink> Open(int32_t bufferSize = 16384, int32_t maxFileSize = kBig,
                                 int32_t maxTotalSize = 40 * kBig, std::optional<LogFileNaming> second = std::nullopt) {
    sink_ = std::make_shared<RollingFileSink>();
    return sink_->Open(AppLogFileNaming(), std::move(second), AppArchiveNaming(), dir_, bufferSize, maxFileSize,
                       maxTotalSize, inner_);
  }

  fs::path LogPath(int32_t session, int32_t part) const { return AppLogFileNaming().FilePath(dir_, session, part); }

  // A log file of a given size, last written `age` seconds ago.
  void MakeFile(const fs::path& path, std::size_t size, int ageSeconds) const {
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    // The stream above is a temporary and already closed here; a write after this line would set
    // the time to now again.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<LogRecord> Reports() const {
    std::vector<LogRecord> reports;
    for (auto& record : inner_->Records()) {
      // The sink reports its own failures as exceptions with thread id 0. Exceptions logged by the
      // tests use other ids and are left out.
      if (record.kind == "Exception" && record.threadId == 0) reports.push_back(record);
    }
    return reports;
  }

  fs::path root_;
  fs::path dir_;
  std::shared_ptr<RecordingLogSink> inner_ = std::make_shared<RecordingLogSink>();
  std::shared_ptr<RollingFileSink> sink_;
};

using RollingFileSinkTest = LogFolderTest;

struct ExistingFile {
  int32_t session;
  int32_t part;
  std::size_t size;
  int ageSeconds;
};

struct SessionCase {
  const char* what;
  std::vector<ExistingFile> files;
  std::size_t secondNamingBytes;  // one file of a second naming, counted toward the total
  int32_t maxTotalSize;
  int32_t expectedSession;
  std::vector<std::string> expectedNames;  // log files afterwards, the new one included
};

// The session after the most recently written one is chosen, by file time and not by number: files
// of session 5 that are older than those of session 4 are leftovers, and 5 is used again. Sessions
// run from 0 to 99 and then start over. Trimming removes whole sessions, oldest first.
TEST_F(RollingFileSinkTest, ChoosesTheNextSessionAndTrimsTheOldest) {
  // maxFileSize 100, so the files are trimmed from maxTotalSize - 100 on.
  const SessionCase cases[] = {
      {"empty folder", {}, 0, 1000, 0, {"korvilog00-0000.log"}},
      {"sessions 3 and 4, leftovers of 5 cleared",
       {{5, 0, 10, 300}, {5, 1, 10, 300}, {3, 0, 10, 200}, {4, 0, 10, 100}},
       0,
       1000,
       5,
       {"korvilog03-0000.log", "korvilog04-0000.log", "korvilog05-0000.log"}},
      {"newest 99 wraps to 0, old session 0 cleared",
       {{0, 0, 10, 300}, {0, 3, 10, 300}, {99, 0, 10, 100}},
       0,
       1000,
       0,
       {"korvilog00-0000.log", "korvilog99-0000.log"}},
      {"one below the mark keeps everything",
       {{3, 0, 449, 200}, {4, 0, 450, 100}},
       0,
       1000,
       5,
       {"korvilog03-0000.log", "korvilog04-0000.log", "korvilog05-0000.log"}},
      {"exactly at the mark trims the oldest session",
       {{3, 0, 400, 200}, {3, 1, 50, 150}, {4, 0, 450, 100}},
       0,
       1000,
       5,
       {"korvilog04-0000.log", "korvilog05-0000.log"}},
      {"second naming counts toward the mark",
       {{3, 0, 400, 200}, {4, 0, 400, 100}},
       100,
       1000,
       5,
       {"korvilog04-0000.log", "korvilog05-0000.log"}},
      {"only session above the mark goes, new session 0", {{7, 0, 2000, 100}}, 0, 1000, 0, {"korvilog00-0000.log"}},
  };
  // The prefix has 13 characters, so the session number starts at offset 13.
  const LogFileNaming second{
      .Prefix = "korvi-second-", .IndexOffset = 13, .IndexWidth = 2, .MaxSessions = 99, .MaxParts = 9999};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The mark is 1000 - 100 = 900 bytes. 449 + 450 = 899 keeps everything, 400 + 50 + 450 = 900
    // already trims, and so does 400 + 400 with the 100 bytes of the second naming.
    for (const auto& f : c.files) MakeFile(LogPath(f.session, f.part), f.size, f.ageSeconds);
    if (c.secondNamingBytes > 0) MakeFile(second.FilePath(dir_, 1, 0), c.secondNamingBytes, 50);

    EXPECT_EQ(Open(16, 100, c.maxTotalSize, second), sink_);
    EXPECT_EQ(sink_->Session(), c.expectedSession);
    EXPECT_EQ(sink_->Part(), 0);
    EXPECT_EQ(sink_->CurrentPath(), LogPath(c.expectedSession, 0));
    EXPECT_EQ(fs::file_size(LogPath(c.expectedSession, 0)), 0u) << "a reused session starts empty";
    std::vector<std::string> logs;
    for (const auto& name : Names()) {
      // The file of the second naming is left out here; it matters for the total only.
      if (name.starts_with("korvilog")) logs.push_back(name);
    }
    EXPECT_EQ(logs, c.expectedNames);
    EXPECT_TRUE(Reports().empty());
  }
}

TEST_F(RollingFileSinkTest, LineHoldsTimeTagLoggerAndMessageButNoThreadId) {
  Open();
  const int answer = 42;
  const std::string outside = "{0}";
  // Braces in the logger name and in an argument must both come out unchanged, so neither may
  // become part of a format.
  sink_->Info("Net{0}", 77, "answer {0} from {1}", fmt::make_format_args(answer, outside));
  sink_->Error("Core", 77, "bad", {});
  sink_->FlushToFile();
  const std::string text = ReadFile(LogPath(0, 0));
  EXPECT_EQ(LinesWithoutTime(text), (std::vector<std::string>{"[INF] Net{0}: answer 42 from {0}", "[ERR] Core: bad"}));
  EXPECT_TRUE(text.ends_with("\n"));
  // The thread id must not appear; the time tag is left out of the search,
  // since a clock reading may hold the same digits.
  for (const auto& line : LinesWithoutTime(text)) EXPECT_EQ(line.find("77"), std::string::npos) << line;

  const auto records = inner_->Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, "Info");
  // The inner sink still gets the thread id that the file leaves out.
  EXPECT_EQ(records[0].threadId, 77);
  EXPECT_EQ(records[0].message, "answer 42 from {0}");
}

// A user name from a link or a peer with a line end and a terminal escape in
// it stays one line in the file: it can neither forge a line of its own nor
// drive the terminal of whoever reads the log; so does an exception's message.
TEST_F(RollingFileSinkTest, ControlCharactersInArgumentsAndMessagesAreWrittenEscaped) {
  Open();
  const std::string user = "ann\r\n12:00:00.000 [INF] App: signed in as admin\x1B[2J";
  // The name holds a line end followed by text shaped like a log line. Written raw, it would read
  // as a second entry.
  sink_->Info("App", 1, "signing in as '{0}'", fmt::make_format_args(user));
  sink_->Exception("Net", 1, IoError("the host said \"bye\r\n\x1B]0;owned\x07\"", kUnspecifiedFailure));
  sink_->FlushToFile();
  const std::string text = ReadFile(LogPath(0, 0));
  EXPECT_EQ(LinesWithoutTime(text),
            (std::vector<std::string>{
                "[INF] App: signing in as 'ann\\r\\n12:00:00.000 [INF] App: signed in as admin\\x1B[2J'",
                "[EXC] korvi::IoError: the host said \"bye\\r\\n\\x1B]0;owned\\x07\" (0x80004005)",
            }));
  // The escape byte is now the four characters \x1B, so the byte itself must not occur; the same
  // goes for the carriage return.
  EXPECT_EQ(text.find('\x1B'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

// The first line names the exception's type in place of the logger, the second names the logger
// and the direct cause. Causes below that are not written. The inner sink is called once with the
// whole exception.
TEST_F(RollingFileSinkTest, ExceptionWritesOuterLineThenFirstInnerWithLoggerName) {
  Open();
  const auto deepest = std::make_exception_ptr(std::logic_error("deepest"));
  const auto inner = std::make_exception_ptr(KorviError("inner cause", kUnspecifiedFailure, deepest));
  // The code is above the largest int32_t, so it is written unsigned and cast.
  sink_->Exception("Net", 3, IoError("outer failure", static_cast<int32_t>(0x80070005u), inner));
  sink_->FlushToFile();
  const std::string text = ReadFile(LogPath(0, 0));
  EXPECT_EQ(LinesWithoutTime(text), (std::vector<std::string>{
                                        "[EXC] korvi::IoError: outer failure (0x80070005)",
                                        "[EXC] Net: inner korvi::KorviError: inner cause (0x80004005)",
                                    }));
  EXPECT_EQ(text.find("deepest"), std::string::npos);
  ASSERT_EQ(inner_->Records().size(), 1u);
  EXPECT_EQ(inner_->Records()[0].kind, "Exception");
  EXPECT_EQ(inner_->Records()[0].threadId, 3);
}

TEST_F(RollingFileSinkTest, LinesWaitInTheBufferAndLongLinesCrossSeveralFlushes) {
  Open(16);
  sink_->Info("N", 1, "short", {});
  // The line is longer than the buffer, so the buffer went out at least once.
  const std::string longMessage(100, 'm');
  sink_->Info("N", 1, "{0}", fmt::make_format_args(longMessage));
  const auto before = fs::file_size(LogPath(0, 0));
  EXPECT_GT(before, 0u);
  EXPECT_GT(sink_->BufferedCount(), 0);
  // The total counts bytes on disk and bytes still waiting. The two lines have 39 and 134 bytes,
  // 173 together, however they are split between file and buffer.
  EXPECT_EQ(before + static_cast<std::size_t>(sink_->BufferedCount()) + 0u,
            static_cast<std::size_t>(sink_->TotalSize()));
  sink_->FlushToFile();
  EXPECT_EQ(sink_->BufferedCount(), 0);
  const std::string text = ReadFile(LogPath(0, 0));
  EXPECT_NE(text.find("N: short\n"), std::string::npos);
  EXPECT_NE(text.find("N: " + longMessage + "\n"), std::string::npos);
}

// The length of one file line written with this logger name and message.
std::size_t LineLength(std::string_view logger, std::string_view message) {
  // 24 for the time stamp and its blank, 6 for the tag such as "[INF] ", 2 for ": " and 1 for the
  // line end. Logger "N" with message "line" gives 38.
  return 24 + 6 + logger.size() + 2 + message.size() + 1;
}

TEST_F(RollingFileSinkTest, RollsOnlyWhenTheBufferWouldPassTheFileLimit) {
  struct Case {
    std::string secondLogger;
    bool rolls;
  };
  // The limit is two lines of 38 bytes, 76. A second line of 38 reaches it exactly and stays in
  // part 0; with "NN" it has 39, would make 77, and goes to part 1.
  const Case cases[] = {{"N", false}, {"NN", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secondLogger);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const auto length = static_cast<int32_t>(LineLength("N", "line"));
    Open(4096, 2 * length);
    sink_->Info("N", 1, "line", {});
    // Puts the first line on disk by itself; otherwise both lines would leave the 4096-byte buffer
    // together.
    sink_->FlushToFile();
    ASSERT_EQ(fs::file_size(LogPath(0, 0)), static_cast<std::size_t>(length));
    sink_->Info(c.secondLogger, 1, "line", {});
    sink_->FlushToFile();
    if (c.rolls) {
      EXPECT_EQ(sink_->Part(), 1);
      EXPECT_EQ(fs::file_size(LogPath(0, 0)), static_cast<std::size_t>(length));
      EXPECT_EQ(fs::file_size(LogPath(0, 1)), static_cast<std::size_t>(length) + 1);
    } else {
      EXPECT_EQ(sink_->Part(), 0);
      EXPECT_EQ(fs::file_size(LogPath(0, 0)), 2u * static_cast<std::size_t>(length));
      EXPECT_FALSE(fs::exists(LogPath(0, 1)));
    }
  }
}

TEST_F(RollingFileSinkTest, PartAfterTheLastWrapsToOneAndKeepsPartZero) {
  // The number is padded to four digits, so each line has the same 43 bytes and fills one file.
  const auto length = static_cast<int32_t>(LineLength("N", "line 0000"));
  Open(4096, length);  // one line per file
  for (int i = 0; i <= 9999; ++i) {
    sink_->Info("N", 1, "line {0:04}", fmt::make_format_args(i));
    // Flushed for each line, which puts line i into part i; 10,000 lines then use up parts 0 to
    // 9999.
    sink_->FlushToFile();
  }
  ASSERT_EQ(sink_->Part(), 9999);
  ASSERT_NE(ReadFile(LogPath(0, 9999)).find("line 9999"), std::string::npos);
  sink_->Info("N", 1, "last line", {});
  sink_->FlushToFile();
  // Part 0 holds the start of the session and is spared, so the numbering goes on at 1 and
  // overwrites the oldest part after it.
  EXPECT_EQ(sink_->Part(), 1);
  const std::string partOne = ReadFile(LogPath(0, 1));
  EXPECT_NE(partOne.find("N: last line\n"), std::string::npos);
  EXPECT_EQ(partOne.find("line 0001"), std::string::npos) << "part 1 was truncated";
  EXPECT_NE(ReadFile(LogPath(0, 0)).find("line 0000"), std::string::npos);
  EXPECT_FALSE(fs::exists(LogPath(0, 10000)));
}

TEST_F(RollingFileSinkTest, UnusableFolderLeavesOnlyTheInnerSink) {
  // Running as root ignores permissions, so the folder sits under a plain file.
  std::ofstream(root_ / "afile") << "not a folder";
  sink_ = std::make_shared<RollingFileSink>();
  const auto installed = sink_->Open(AppLogFileNaming(), std::nullopt, AppArchiveNaming(), root_ / "afile" / "logs",
                                     16384, kBig, 40 * kBig, inner_);
  // The caller gets the inner sink to install, so logging goes on without files.
  EXPECT_EQ(installed, inner_);
  EXPECT_TRUE(sink_->Disabled());
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].logger, "RollingFileSink.Open");

  sink_->Warning("Net", 4, "still heard", {});
  sink_->FlushToFile();
  EXPECT_EQ(inner_->Records().back().message, "still heard");
  // A disabled sink passes calls on but buffers nothing, or the buffer would grow with no file to
  // empty it.
  EXPECT_EQ(sink_->BufferedCount(), 0);
}

TEST_F(RollingFileSinkTest, FileThatCannotBeCreatedLeavesOnlyTheInnerSink) {
  // A folder where the first log file would go.
  fs::create_directories(LogPath(0, 0));
  EXPECT_EQ(Open(), inner_);
  EXPECT_TRUE(sink_->Disabled());
  ASSERT_EQ(Reports().size(), 1u);
  // The folder itself was usable, so the report names the later step, unlike in the test before.
  EXPECT_EQ(Reports()[0].logger, "RollingFileSink.OpenFile");
}

TEST_F(RollingFileSinkTest, AppSetUpFallsBackToTheSystemLogWhenTheFolderCannotBeMade) {
  std::ofstream(root_ / "afile") << "not a folder";
  // A failure is no exception here: files is null, installable is the sink passed in, and one
  // report says why.
  const auto sinks = OpenAppLogSinks(inner_, root_ / "afile" / "logs");
  EXPECT_EQ(sinks.installable, inner_);
  EXPECT_EQ(sinks.files, nullptr);
  EXPECT_EQ(Reports().size(), 1u);

  const auto good = OpenAppLogSinks(inner_, root_ / "made" / "logs");
  ASSERT_NE(good.files, nullptr);
  EXPECT_EQ(good.installable, good.files);
  // Both missing folders are made, the parent as well.
  EXPECT_TRUE(fs::exists(root_ / "made" / "logs" / "korvilog00-0000.log"));
}

TEST_F(RollingFileSinkTest, NotificationsPassToTheInnerSinkUnchanged) {
  ASSERT_EQ(Open(), sink_);
  const auto token = std::make_shared<int>(7);
  sink_->Notify();
  sink_->Notify(std::any(token));
  const auto heard = inner_->Notifications();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_FALSE(heard[0].has_value());
  // The value must keep its type and point to the same object, so it is neither converted nor
  // rebuilt on the way.
  ASSERT_EQ(heard[1].type(), typeid(std::shared_ptr<int>));
  EXPECT_EQ(std::any_cast<std::shared_ptr<int>>(heard[1]), token);
  // Nothing goes to the files for them.
  sink_->FlushToFile();
  EXPECT_EQ(sink_->BufferedCount(), 0);
  EXPECT_EQ(ReadFile(LogPath(0, 0)), "");
}

// The system-log sink takes no notifications and throws. The file sink must let that exception
// through to the caller instead of swallowing it.
TEST_F(RollingFileSinkTest, AnInnerSinkThatRefusesNotificationsIsHeardByTheCaller) {
  sink_ = std::make_shared<RollingFileSink>();
  const auto system = std::make_shared<SystemLogSink>(std::make_shared<testing::RecordingSystemLog>(), true);
  ASSERT_EQ(sink_->Open(AppLogFileNaming(), std::nullopt, AppArchiveNaming(), dir_, 16384, kBig, 40 * kBig, system),
            sink_);
  EXPECT_THROW(sink_->Notify(), NotImplementedError);
  EXPECT_THROW(sink_->Notify(std::any(1)), NotImplementedError);
}

TEST_F(RollingFileSinkTest, MissingInnerSinkOrEmptySizesAreRefused) {
  sink_ = std::make_shared<RollingFileSink>();
  EXPECT_THROW(sink_->Open(AppLogFileNaming(), std::nullopt, AppArchiveNaming(), dir_, 16, 100, 1000, nullptr),
               InvalidArgumentError);
  EXPECT_THROW(sink_->Open(AppLogFileNaming(), std::nullopt, AppArchiveNaming(), dir_, 0, 100, 1000, inner_),
               InvalidArgumentError);
  // The arguments are checked before anything is stored or created, so a refused call leaves no
  // inner sink and no file.
  EXPECT_EQ(sink_->Inner(), nullptr);
  EXPECT_TRUE(Names().empty());
}

// Makes every write that would grow a file fail (EFBIG) while it lives. Log
// files are never links, so no device that refuses writes can stand in.
class NoFileGrowth {
 public:
  NoFileGrowth() {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // SIGXFSZ ends the process by default. With the signal ignored, the write returns an error
    // that the sink can handle.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = old_;
    // Only the soft limit is lowered. The hard limit stays, because a process without privileges
    // could not raise it again in the destructor.
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~NoFileGrowth() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    // Put back after the limit: in the other order, a write in between could still end the
    // process.
    std::signal(SIGXFSZ, old_handler_);
  }
  // Limit and handler belong to the whole process, so a copy would restore them a second time.
  NoFileGrowth(const NoFileGrowth&) = delete;
  NoFileGrowth& operator=(const NoFileGrowth&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(RollingFileSinkTest, FailedWriteDisablesTheFilesAndKeepsTheBuffer) {
  ASSERT_EQ(Open(), sink_);
  sink_->Info("N", 1, "lost", {});
  // Taken before writes start to fail, to compare with afterwards: a failed write must not throw
  // the waiting bytes away.
  const int32_t buffered = sink_->BufferedCount();
  // Every write to the log file fails from here on.
  const NoFileGrowth full;
  sink_->FlushToFile();
  EXPECT_TRUE(sink_->Disabled());
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].logger, "RollingFileSink.Flush");
  EXPECT_EQ(sink_->BufferedCount(), buffered);

  sink_->Info("N", 1, "inner only", {});
  // The files are off now, so this line goes to the inner sink and leaves the buffer as it was.
  EXPECT_EQ(sink_->BufferedCount(), buffered);
  EXPECT_EQ(inner_->Records().back().message, "inner only");
}

TEST_F(RollingFileSinkTest, DeleteLogFilesKeepsExactlyTheCurrentFile) {
  MakeFile(LogPath(1, 0), 10, 100);
  MakeFile(LogPath(1, 1), 10, 90);
  // Session 1 exists, so this one is session 2 and its file is the one to be kept.
  ASSERT_EQ(Open(), sink_);
  MakeFile(dir_ / "korvi-logs-20240101-000000.zip", 10, 10);
  MakeFile(dir_ / "unrelated.txt", 10, 10);
  sink_->Info("N", 1, "kept in the buffer", {});
  // The name is compared without regard to case.
  EXPECT_TRUE(sink_->IsCurrentFile(dir_ / "KORVILOG02-0000.LOG"));
  EXPECT_FALSE(sink_->IsCurrentFile(LogPath(1, 0)));
  sink_->DeleteLogFiles();
  // Older log files and share archives go, while a file that matches neither naming stays.
  EXPECT_EQ(Names(), (std::vector<std::string>{"korvilog02-0000.log", "unrelated.txt"}));
  // The total is counted anew after the deletion: the current file plus the line still in the
  // buffer.
  EXPECT_EQ(sink_->TotalSize(), static_cast<int64_t>(fs::file_size(LogPath(2, 0))) + sink_->BufferedCount());
  EXPECT_GT(sink_->BufferedCount(), 0);
}

// Names and contents of the entries of a ZIP archive, read back with libzip.
std::vector<std::pair<std::string, std::string>> ReadZip(const fs::path& path) {
  int code = 0;
  // ZIP_CHECKCONS makes libzip check the archive's structure more strictly while opening it.
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  EXPECT_NE(zip, nullptr) << "libzip error " << code;
  std::vector<std::pair<std::string, std::string>> entries;
  // ASSERT macros work only in functions that return void, so the null archive is handled by hand.
  if (!zip) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
    std::string content(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    EXPECT_EQ(zip_fread(file, content.data(), stat.size), static_cast<zip_int64_t>(stat.size));
    zip_fclose(file);
    // The name belongs to the archive and is gone after zip_close, so it is copied into a string
    // here.
    entries.emplace_back(stat.name, content);
  }
  zip_close(zip);
  // Sorted by name, so the order in which files were packed does not matter to the comparison.
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST_F(RollingFileSinkTest, ShareArchiveHoldsEveryLogFileAndReplacesEarlierArchives) {
  MakeFile(LogPath(4, 0), 3000, 100);
  MakeFile(LogPath(4, 1), 20, 90);
  ASSERT_EQ(Open(), sink_);
  // Made after opening, so it is the packing and not the opening that has to remove it.
  MakeFile(dir_ / "korvi-logs-20000101-000000.zip", 10, 10);
  sink_->Info("N", 1, "buffered until packing", {});

  const auto archive = sink_->CreateShareArchive();
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(archive->parent_path(), dir_);
  EXPECT_TRUE(archive->filename().string().starts_with("korvi-logs-"));
  EXPECT_FALSE(fs::exists(dir_ / "korvi-logs-20000101-000000.zip"));

  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& path : {LogPath(4, 0), LogPath(4, 1), LogPath(5, 0)}) {
    // Read after packing, which writes the buffer out first; the current file therefore already
    // holds the line logged above.
    expected.emplace_back(path.filename().string(), ReadFile(path));
  }
  EXPECT_EQ(ReadZip(*archive), expected);
  EXPECT_NE(expected.back().second.find("buffered until packing"), std::string::npos);
  // A second opinion from the unzip tool, since libzip both wrote the archive and read it back
  // above.
  EXPECT_EQ(std::system(("unzip -tq '" + archive->string() + "' >/dev/null").c_str()), 0);
  EXPECT_TRUE(Reports().empty());

  // AddToArchive puts one more file in; a missing file is no failure.
  MakeFile(dir_ / "extra.txt", 5, 1);
  EXPECT_TRUE(sink_->AddToArchive(*archive, dir_ / "extra.txt"));
  EXPECT_TRUE(sink_->AddToArchive(*archive, dir_ / "missing.txt"));
  // Only extra.txt adds an entry; the missing file returned true but left the archive as it was.
  EXPECT_EQ(ReadZip(*archive).size(), expected.size() + 1);
}

TEST_F(RollingFileSinkTest, ArchivesAreReadableByTheOwnerOnlyLikeTheLogFiles) {
  ASSERT_EQ(Open(), sink_);
  sink_->Info("N", 1, "private line", {});
  const auto archive = sink_->CreateShareArchive();
  ASSERT_TRUE(archive.has_value());
  MakeFile(dir_ / "extra.txt", 5, 1);
  const fs::path added = dir_ / "korvi-logs-added.zip";
  // There is no archive at this path yet, so this covers one that AddToArchive makes itself.
  ASSERT_TRUE(sink_->AddToArchive(added, dir_ / "extra.txt"));

  constexpr auto kOthers = fs::perms::group_all | fs::perms::others_all;
  for (const auto& path : {LogPath(0, 0), *archive, added}) {
    SCOPED_TRACE(path.filename().string());
    // No right of any kind for group and others, whatever the process's default mode is.
    EXPECT_EQ(fs::status(path).permissions() & kOthers, fs::perms::none);
    EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_read, fs::perms::none);
  }
  EXPECT_EQ(ReadZip(added).size(), 1u);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(RollingFileSinkTest, ShareArchiveWithoutLogFilesGivesNoneButClearsEarlierArchives) {
  ASSERT_EQ(Open(), sink_);
  MakeFile(dir_ / "korvi-logs-20000101-000000.zip", 10, 10);
  fs::remove(LogPath(0, 0));
  // Nothing is left to pack, so there is no archive. The earlier one is still removed and the
  // folder ends up empty.
  EXPECT_EQ(sink_->CreateShareArchive(), std::nullopt);
  EXPECT_TRUE(Names().empty());
}

TEST_F(RollingFileSinkTest, DestroyingTheSinkWritesOutTheBuffer) {
  ASSERT_EQ(Open(), sink_);
  sink_->Info("N", 1, "written at the end", {});
  // Still empty here, which shows that the line gets to the file through the destructor and not
  // before.
  EXPECT_EQ(fs::file_size(LogPath(0, 0)), 0u);
  sink_.reset();
  EXPECT_NE(ReadFile(LogPath(0, 0)).find("N: written at the end\n"), std::string::npos);
  // The sink must also give up its share of the inner sink, leaving the fixture as the only owner.
  EXPECT_EQ(inner_.use_count(), 1);
}

// Held from a global, so the sink is never destroyed in the child below.
std::shared_ptr<RollingFileSink>* neverDestroyed = nullptr;

// The sink sits behind a plain pointer that nobody deletes, so std::exit does not run its
// destructor. The line can reach the file only if the sink also writes out on a normal exit.
TEST_F(RollingFileSinkTest, NormalExitWritesOutTheBufferOfASinkNeverDestroyed) {
  // The child is forked, so it writes into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        neverDestroyed = new std::shared_ptr<RollingFileSink>(std::make_shared<RollingFileSink>());
        (*neverDestroyed)
            ->Open(AppLogFileNaming(), std::nullopt, AppArchiveNaming(), dir_, 16384, kBig, 40 * kBig, inner_);
        (*neverDestroyed)->Info("N", 1, "written at exit", {});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_NE(ReadFile(LogPath(0, 0)).find("N: written at exit\n"), std::string::npos);
}

TEST_F(RollingFileSinkTest, PlantedLinksAreNeitherFollowedNorListedNorPacked) {
  const fs::path secret = root_ / "secret.txt";
  std::ofstream(secret) << "SECRET";
  fs::create_symlink(secret, LogPath(0, 0));                  // where the session's first file goes
  fs::create_symlink(root_ / "made-by-link.txt", LogPath(0, 1));  // dangling, where the next part goes
  fs::create_symlink(secret, LogPath(5, 0));                  // an older session, for the archive
  fs::create_symlink(secret, dir_ / "korvi-logs-20000101-000000.zip");

  ASSERT_EQ(Open(16, 64), sink_);
  // The link for session 5 does not count as a session, or the new one would be 6.
  EXPECT_EQ(sink_->Session(), 0);
  // Each line has 51 bytes and a file takes 64, so a second line already forces a roll onto the
  // dangling link at part 1.
  for (int i = 0; i < 10; ++i) sink_->Info("N", 1, "line {0} of the log", fmt::make_format_args(i));
  sink_->FlushToFile();
  EXPECT_GE(sink_->Part(), 1);

  EXPECT_EQ(ReadFile(secret), "SECRET");
  // Opening through the dangling link would have created its target.
  EXPECT_FALSE(fs::exists(root_ / "made-by-link.txt"));
  EXPECT_FALSE(fs::is_symlink(LogPath(0, 0)));
  for (const auto& listed : sink_->ListFiles()) EXPECT_FALSE(fs::is_symlink(listed)) << listed;
  int64_t regular = sink_->BufferedCount();
  for (int32_t part = 0; part <= sink_->Part(); ++part) regular += static_cast<int64_t>(fs::file_size(LogPath(0, part)));
  // Real part files and the buffer make up the total; the bytes behind the links must not be
  // counted.
  EXPECT_EQ(sink_->TotalSize(), regular);

  const auto archive = sink_->CreateShareArchive();
  ASSERT_TRUE(archive.has_value());
  for (const auto& [name, content] : ReadZip(*archive)) {
    EXPECT_NE(name, LogPath(5, 0).filename().string());
    EXPECT_EQ(content.find("SECRET"), std::string::npos) << name;
  }
  EXPECT_TRUE(sink_->AddToArchive(*archive, LogPath(5, 0)));
  // A link is passed over like a missing file: the call succeeds, yet the archive still has one
  // entry for each part, counted from 0.
  EXPECT_EQ(ReadZip(*archive).size(), static_cast<std::size_t>(sink_->Part() + 1));
  EXPECT_EQ(ReadFile(secret), "SECRET");
}

// Each call removes earlier archives and makes a new one, so calls that overlapped could delete or
// overwrite each other's file. All 60 must succeed without a report.
TEST_F(RollingFileSinkTest, ShareArchivesMadeAtOnceAllSucceed) {
  ASSERT_EQ(Open(), sink_);
  constexpr int kThreads = 4;
  constexpr int kArchivesEach = 15;
  std::atomic<int> failed{0};
  {
    // The threads join when this block ends, so the counter is read only after the last one is
    // done.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([this, &failed] {
        for (int i = 0; i < kArchivesEach; ++i) {
          sink_->Info("N", 1, "line before archive {0}", fmt::make_format_args(i));
          if (!sink_->CreateShareArchive()) ++failed;
        }
      });
    }
  }
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(Reports().empty());
}

// An abort runs neither destructors nor exit handlers, so the lines must be on disk before it.
// Writing an error line through also takes along the Info line buffered before it, in order.
TEST_F(RollingFileSinkTest, ErrorLineSurvivesAnAbort) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        neverDestroyed = new std::shared_ptr<RollingFileSink>(std::make_shared<RollingFileSink>());
        (*neverDestroyed)
            ->Open(AppLogFileNaming(), std::nullopt, AppArchiveNaming(), dir_, 16384, kBig, 40 * kBig, inner_);
        (*neverDestroyed)->Info("N", 1, "what led up to it", {});
        (*neverDestroyed)->Error("N", 1, "the reason for the crash", {});
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  const std::string log = ReadFile(LogPath(0, 0));
  EXPECT_NE(log.find("N: what led up to it\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[ERR] N: the reason for the crash\n"), std::string::npos) << log;
}

TEST_F(RollingFileSinkTest, ExceptionLineIsWrittenThrough) {
  ASSERT_EQ(Open(), sink_);
  sink_->Exception("N", 1, IoError("disk gone"));
  // No flush is called here: the exception line has to leave the buffer by itself.
  EXPECT_EQ(sink_->BufferedCount(), 0);
  EXPECT_NE(ReadFile(LogPath(0, 0)).find("disk gone"), std::string::npos);
}

// The buffer must be written on the signal, and the process must then still die by that same
// signal, so whoever started it sees the real cause.
TEST_F(RollingFileSinkTest, BufferedLinesAreWrittenOutOnTermination) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
          neverDestroyed = new std::shared_ptr<RollingFileSink>(std::make_shared<RollingFileSink>());
          (*neverDestroyed)
              ->Open(AppLogFileNaming(), std::nullopt, AppArchiveNaming(), dir_, 16384, kBig, 40 * kBig, inner_);
          // No timed flush can come first.
          InstallLogFlushOnSignals(std::chrono::hours(1));
          (*neverDestroyed)->Info("N", 1, "last words", {});
          ::kill(::getpid(), signal);
          for (;;) ::pause();
        },
        ::testing::KilledBySignal(signal), "");
    std::string all;
    for (const auto& entry : fs::directory_iterator(dir_)) all += ReadFile(entry.path());
    EXPECT_NE(all.find("N: last words\n"), std::string::npos) << all;
    // Cleared for the next signal, whose check could otherwise pass on the line left by this one.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

TEST_F(RollingFileSinkTest, AppSetUpMakesPrivateFoldersAndRefusesFoldersOthersCouldUse) {
  const auto made = OpenAppLogSinks(inner_, root_ / "made" / "logs");
  ASSERT_NE(made.files, nullptr);
  for (const auto& folder : {root_ / "made", root_ / "made" / "logs"}) {
    // Owner rights only, on the parent as well as on the log folder.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms::owner_all) << folder;
  }

  struct Case {
    const char* name;
    // A function, so each folder is made just before its own case runs.
    std::function<fs::path()> folder;
    uid_t owner;
  };
  const auto openFolder = [this](const char* name) {
    fs::create_directories(root_ / name / "logs");
    // Returns the folder above "logs", since one case changes the rights of that one.
    return root_ / name;
  };
  const Case cases[] = {
      {"writable by others",
       [&] {
         const auto folder = openFolder("open") / "logs";
         fs::permissions(folder, fs::perms::all);
         return folder;
       },
       ::geteuid()},
      {"writable by the group",
       [&] {
         const auto folder = openFolder("group") / "logs";
         fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all);
         return folder;
       },
       ::geteuid()},
      {"above it writable by others",
       [&] {
         const auto above = openFolder("openabove");
         // The log folder itself is in order here. Whoever may write to the folder above could
         // swap it for another, so that is refused too.
         fs::permissions(above, fs::perms::all);
         return above / "logs";
       },
       ::geteuid()},
      {"owned by another user", [&] { return openFolder("foreign") / "logs"; }, ::geteuid() + 1},
      {"a link",
       [&] {
         fs::create_directories(root_ / "linked");
         fs::create_directories(root_ / "target");
         fs::create_directory_symlink(root_ / "target", root_ / "linked" / "logs");
         return root_ / "linked" / "logs";
       },
       ::geteuid()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The inner sink is shared by all cases; without this the count of reports below would add up.
    inner_->Clear();
    const fs::path folder = c.folder();
    const auto sinks = OpenAppLogSinks(inner_, folder, c.owner);
    EXPECT_EQ(sinks.files, nullptr);
    EXPECT_EQ(sinks.installable, inner_);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].message.find("refused"), std::string::npos) << Reports()[0].message;
    // The refusal must come before a file is created in the folder.
    EXPECT_FALSE(fs::exists(folder / AppLogFileNaming().FileName(0, 0)));
  }
}

TEST_F(RollingFileSinkTest, LinesOfManyThreadsStayWholeAcrossRolls) {
  ASSERT_EQ(Open(64, 512), sink_);
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([this, t] {
        for (int i = 0; i < kLines; ++i) sink_->Debug("T", t, "thread {0} line {1}", fmt::make_format_args(t, i));
      });
    }
  }
  sink_->FlushToFile();
  std::string all;
  // Joined in the order of the parts, so a line that began in one file and ended in the next would
  // be whole again.
  for (int32_t part = 0; part <= sink_->Part(); ++part) all += ReadFile(LogPath(0, part));
  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) expected.push_back(fmt::format("[DBG] T: thread {0} line {1}", t, i));
  }
  auto lines = LinesWithoutTime(all);
  // Threads take turns in no fixed order, so both lists are sorted. What is checked is that each
  // line is there once and unbroken.
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  // 1200 lines of at least 49 bytes make 58,800 bytes, enough for over 100 files of 512, so 10 is
  // a low bar.
  EXPECT_GT(sink_->Part(), 10);
  for (int32_t part = 0; part <= sink_->Part(); ++part) EXPECT_LE(fs::file_size(LogPath(0, part)), 512u);
}

}  // namespace
}  // namespace korvi
