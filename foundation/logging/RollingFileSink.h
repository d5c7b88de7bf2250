// The sink that keeps the app's log on disk: lines go through a buffer into log
// files grouped by session and rolled by part, and every call is passed on to an
// inner sink (the system log), which also hears of the file side's own failures.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/logging/LogFileNaming.h"
#include "foundation/logging/LogSink.h"

namespace korvi {

struct LogFileInfo {
  std::filesystem::path path;
  int64_t size = 0;
  std::filesystem::file_time_type lastWrite;
};

// Threads: the writers are called on any thread. They format outside the lock,
// copy into the buffer under it and call the inner sink after releasing it. The
// maintenance operations (FlushToFile, TotalSize, DeleteLogFiles, the packing
// step of CreateShareArchive) take the same lock. Failures met under the lock
// are reported to the inner sink only after it is released.
//
// What is still buffered is written out when the sink is destroyed and, for a
// sink that opened its files, at normal process exit.
class RollingFileSink final : public ILogSink, public std::enable_shared_from_this<RollingFileSink> {
 public:
  // Unusable until Open. Must be owned by a std::shared_ptr, which Open hands out.
  RollingFileSink() = default;
  ~RollingFileSink() override;
  RollingFileSink(const RollingFileSink&) = delete;
  RollingFileSink& operator=(const RollingFileSink&) = delete;

  // Chooses the next session in directory (which must exist), trimming the
  // oldest session when the files near maxTotalSize, and opens its part 0.
  // Returns this sink when the file was opened, else inner (the failure is
  // reported to inner). Call once, before the sink is shared. Throws
  // InvalidArgumentError, storing nothing, when inner is missing or a size is
  // below 1.
  std::shared_ptr<ILogSink> Open(LogFileNaming naming, std::optional<LogFileNaming> secondNaming,
                                 korvi::ArchiveNaming archiveNaming, std::filesystem::path directory,
                                 int32_t bufferSize, int32_t maxFileSize, int32_t maxTotalSize,
                                 std::shared_ptr<ILogSink> inner);

  void Error(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) override;
  void Debug(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) override;
  void Info(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) override;
  void Warning(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) override;
  void Exception(std::string_view logger, int32_t threadId, const std::exception& error) override;
  // Passed on to the inner sink unchanged (what it throws reaches the caller).
  void Notify() override;
  void Notify(const std::any& argument) override;

  // Writes the buffered bytes out, unless the file side is disabled. Error and
  // Exception lines are written out at once, so that a crash cannot take them.
  void FlushToFile();
  // FlushToFile on every sink whose files are open in this process.
  static void FlushAllOpen();
  // Sizes of every file of ListFileInfos plus the buffered bytes.
  int64_t TotalSize();
  // Deletes every file of ListFiles except the current one; failures are reported per file.
  void DeleteLogFiles();
  // Under the lock: deletes earlier archives (names of the archive naming's
  // exact pattern only), then packs every log file into a new ZIP archive and
  // returns its path; nullopt when there are no log files or packing failed.
  std::optional<std::filesystem::path> CreateShareArchive();
  // Regular files (not links) of the folder matching the log naming, then the
  // archives, then the second naming. Throw IoError when the folder cannot be listed.
  std::vector<std::filesystem::path> ListFiles() const;
  std::vector<LogFileInfo> ListFileInfos() const;
  // Adds one file (when it exists) to the archive at archivePath; false, reported, on failure.
  bool AddToArchive(const std::filesystem::path& archivePath, const std::filesystem::path& filePath);
  // Whether path is the file being written (letter case ignored).
  bool IsCurrentFile(const std::filesystem::path& path) const;

  // What Open was given; fixed after Open.
  const LogFileNaming& Naming() const { return naming_; }
  const std::optional<LogFileNaming>& SecondNaming() const { return secondNaming_; }
  const korvi::ArchiveNaming& ArchiveNaming() const { return archiveNaming_; }
  const std::filesystem::path& Directory() const { return directory_; }
  int32_t BufferSize() const { return bufferSize_; }
  int32_t MaxFileSize() const { return maxFileSize_; }
  int32_t MaxTotalSize() const { return maxTotalSize_; }
  const std::shared_ptr<ILogSink>& Inner() const { return inner_; }
  // The current state, read under the lock.
  bool Disabled() const { return disabled_.load(std::memory_order_relaxed); }
  int32_t Session() const;
  int32_t Part() const;
  int32_t BufferedCount() const;
  std::optional<std::filesystem::path> CurrentPath() const;

 private:
  class FailureReports;

  void WriteLine(std::string_view tag, std::string_view logger, std::string_view format, LogArgs args);
  void Write(std::string_view text);
  static std::string DescribeException(const std::exception& error, bool isInner);

  // These need mutex_ held.
  bool FlushLocked(FailureReports& reports);
  void FlushCoreLocked(FailureReports& reports);
  bool OpenFileLocked(int32_t session, int32_t part, FailureReports& reports);
  void CloseFileLocked() noexcept;
  bool IsCurrentFileLocked(const std::filesystem::path& path) const;

  bool CreateArchive(const std::filesystem::path& path, const std::vector<std::filesystem::path>& files,
                     FailureReports& reports);
  static void DeleteFiles(const std::vector<std::filesystem::path>& paths, FailureReports& reports);

  // Set by Open, then only read.
  LogFileNaming naming_;
  std::optional<LogFileNaming> secondNaming_;
  korvi::ArchiveNaming archiveNaming_;
  std::filesystem::path directory_;
  int32_t bufferSize_ = 0;
  int32_t maxFileSize_ = 0;
  int32_t maxTotalSize_ = 0;
  std::shared_ptr<ILogSink> inner_;

  // Writers read it without the lock to skip building a line in vain; it only
  // changes under the lock. Off (true) until Open opened a file.
  std::atomic<bool> disabled_{true};

  mutable std::mutex mutex_;  // guards everything below
  std::vector<char> buffer_;
  int32_t bufferedCount_ = 0;
  int32_t session_ = 0;
  int32_t part_ = 0;
  std::optional<std::filesystem::path> currentPath_;
  int fd_ = -1;
};

}  // namespace korvi
