#include "foundation/logging/RollingFileSink.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/chrono.h>

#include "foundation/core/KorviError.h"
#include "foundation/logging/OwnerLogger.h"
#include "foundation/logging/ZipArchiveWriter.h"
#include "foundation/text/AsciiCase.h"

namespace korvi {
namespace {

// A file line: "<local time> <tag><logger><separator><message><line end>".
constexpr std::string_view kErrorTag = "[ERR] ";
constexpr std::string_view kDebugTag = "[DBG] ";
constexpr std::string_view kInfoTag = "[INF] ";
constexpr std::string_view kWarningTag = "[WRN] ";
constexpr std::string_view kExceptionTag = "[EXC] ";
constexpr std::string_view kSeparator = ": ";
constexpr std::string_view kLineEnd = "\n";
// An exception's type name, then its message (and result code).
constexpr std::string_view kOuterExceptionFormat = "{0}: {1}";
constexpr std::string_view kInnerExceptionFormat = "inner {0}: {1}";

// Logger names under which the sink reports its own failures to the inner sink.
constexpr std::string_view kOpenReporter = "RollingFileSink.Open";
constexpr std::string_view kOpenFileReporter = "RollingFileSink.OpenFile";
constexpr std::string_view kFlushReporter = "RollingFileSink.Flush";
constexpr std::string_view kDeleteReporter = "RollingFileSink.Delete";
constexpr std::string_view kArchiveReporter = "RollingFileSink.Archive";

// Log files hold whatever the app logs, so only their owner may read them.
constexpr mode_t kLogFileMode = 0600;

std::string TimeText() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return fmt::format("{:%Y-%m-%d %H:%M:%S}.{:03} ", fmt::localtime(std::chrono::system_clock::to_time_t(now)), ms);
}

// The exception an exception wraps, if any.
std::exception_ptr InnerOf(const std::exception& error) {
  if (const auto* coded = dynamic_cast<const KorviError*>(&error); coded && coded->Inner()) return coded->Inner();
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error)) return nested->nested_ptr();
  return nullptr;
}

IoError FileError(std::string_view what, const std::filesystem::path& path, int error) {
  return IoError(fmt::format("cannot {} {}: {}", what, path.string(), std::system_category().message(error)));
}

// The regular files of directory whose names match a shell pattern, by name.
// Links are left out: the folder is ours, and a link in it points elsewhere.
std::vector<LogFileInfo> ListMatching(const std::filesystem::path& directory, const std::string& pattern) {
  std::vector<LogFileInfo> found;
  try {
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      std::error_code error;
      if (entry.symlink_status(error).type() != std::filesystem::file_type::regular) continue;
      const std::string name = entry.path().filename().string();
      if (fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
      // A file deleted since the listing is left out.
      const auto size = entry.file_size(error);
      if (error) continue;
      const auto time = entry.last_write_time(error);
      if (error) continue;
      found.push_back({entry.path(), static_cast<int64_t>(size), time});
    }
  } catch (const std::filesystem::filesystem_error& e) {
    throw IoError(fmt::format("cannot list log folder {}: {}", directory.string(), e.code().message()));
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return found;
}

std::vector<std::filesystem::path> PathsOf(const std::vector<LogFileInfo>& infos) {
  std::vector<std::filesystem::path> paths;
  paths.reserve(infos.size());
  for (const auto& info : infos) paths.push_back(info.path);
  return paths;
}

void WriteAll(int fd, const char* data, std::size_t size, const std::filesystem::path& path) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw FileError("write", path, written < 0 ? errno : EIO);
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Creates the file, or truncates it when it is a regular file already there;
// others may still read and write it. A link or anything else that is not a
// regular file is refused, so no file outside the folder is ever written.
int OpenLogFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLogFileMode);
  if (fd >= 0) return fd;
  if (errno != EEXIST) throw FileError("create log file", path, errno);
  // A link under a log file's name is taken away, never followed.
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::unlink(path.c_str()) == 0) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLogFileMode);
    if (fd >= 0) return fd;
    throw FileError("create log file", path, errno);
  }
  // Not blocking, so that a pipe planted under the name cannot hold the opening.
  fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw FileError("open log file", path, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno;
    ::close(fd);
    throw FileError("open log file", path, S_ISREG(info.st_mode) ? error : EINVAL);
  }
  if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
    const int error = errno;
    ::close(fd);
    throw FileError("truncate log file", path, error);
  }
  return fd;
}

// Sinks whose files are open, so that their buffers are written out at normal
// exit even when a sink is never destroyed. Never destroyed itself, so a sink
// that outlives the other statics can still leave it.
struct OpenSinks {
  std::mutex mutex;
  std::vector<RollingFileSink*> sinks;
};

OpenSinks& TheOpenSinks() {
  static auto* open = new OpenSinks;
  return *open;
}

void FlushOpenSinksAtExit() { RollingFileSink::FlushAllOpen(); }

void RegisterOpenSink(RollingFileSink* sink) {
  auto& open = TheOpenSinks();
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(FlushOpenSinksAtExit); });
  std::lock_guard lock(open.mutex);
  if (std::find(open.sinks.begin(), open.sinks.end(), sink) == open.sinks.end()) open.sinks.push_back(sink);
}

void UnregisterOpenSink(RollingFileSink* sink) {
  auto& open = TheOpenSinks();
  std::lock_guard lock(open.mutex);
  std::erase(open.sinks, sink);
}

}  // namespace

// Failures met while the lock is held, handed to the inner sink when this
// object goes, which is after the lock is released (declare it before the
// lock guard). Reporting never throws.
class RollingFileSink::FailureReports {
 public:
  // inner must outlive this object; it is null before the sink is opened.
  explicit FailureReports(ILogSink* inner) noexcept : inner_(inner) {}
  FailureReports(const FailureReports&) = delete;
  FailureReports& operator=(const FailureReports&) = delete;
  ~FailureReports() {
    for (const auto& [reporter, error] : items_) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        try {
          if (inner_) inner_->Exception(reporter, 0, e);
        } catch (...) {
        }
      } catch (...) {
      }
    }
  }
  void Add(std::string_view reporter, std::exception_ptr error) noexcept {
    try {
      items_.emplace_back(reporter, std::move(error));
    } catch (...) {
    }
  }

 private:
  ILogSink* inner_;
  std::vector<std::pair<std::string_view, std::exception_ptr>> items_;
};

void RollingFileSink::FlushAllOpen() {
  auto& open = TheOpenSinks();
  std::lock_guard lock(open.mutex);
  for (auto* sink : open.sinks) sink->FlushToFile();
}

RollingFileSink::~RollingFileSink() {
  try {
    UnregisterOpenSink(this);
    FailureReports reports(inner_.get());
    std::lock_guard lock(mutex_);
    FlushCoreLocked(reports);
    CloseFileLocked();
  } catch (...) {
  }
}

std::shared_ptr<ILogSink> RollingFileSink::Open(LogFileNaming naming, std::optional<LogFileNaming> secondNaming,
                                                korvi::ArchiveNaming archiveNaming, std::filesystem::path directory,
                                                int32_t bufferSize, int32_t maxFileSize, int32_t maxTotalSize,
                                                std::shared_ptr<ILogSink> inner) {
  if (!inner) throw InvalidArgumentError("the rolling file sink needs an inner sink");
  // A buffer or file of no bytes could never take a byte, and writing would loop.
  if (bufferSize < 1 || maxFileSize < 1) {
    throw InvalidArgumentError(
        fmt::format("log buffer of {} bytes and log files of {} bytes are too small", bufferSize, maxFileSize));
  }
  bool opened = false;
  {
    FailureReports reports(inner.get());
    std::lock_guard lock(mutex_);
    CloseFileLocked();
    naming_ = std::move(naming);
    secondNaming_ = std::move(secondNaming);
    archiveNaming_ = std::move(archiveNaming);
    directory_ = std::move(directory);
    bufferSize_ = bufferSize;
    maxFileSize_ = maxFileSize;
    maxTotalSize_ = maxTotalSize;
    inner_ = std::move(inner);
    try {
      auto files = ListMatching(directory_, naming_.SearchPattern());
      int64_t total = 0;
      for (const auto& file : files) total += file.size;
      if (secondNaming_) {
        for (const auto& file : ListMatching(directory_, secondNaming_->SearchPattern())) total += file.size;
      }
      std::stable_sort(files.begin(), files.end(),
                       [](const auto& a, const auto& b) { return a.lastWrite < b.lastWrite; });

      // Near the budget, the oldest session makes room; one session per opening.
      if (!files.empty() && total >= int64_t{maxTotalSize_} - int64_t{maxFileSize_}) {
        const int32_t oldest = naming_.ParseSession(files.front().path.filename().string());
        DeleteFiles(PathsOf(ListMatching(directory_, naming_.SessionPattern(oldest))), reports);
      }
      int32_t next = 0;
      std::error_code ignored;
      if (!files.empty() && std::filesystem::exists(files.back().path, ignored)) {
        const int32_t newest = naming_.ParseSession(files.back().path.filename().string());
        next = newest < naming_.MaxSessions ? newest + 1 : 0;
      }
      // A reused session index starts empty.
      DeleteFiles(PathsOf(ListMatching(directory_, naming_.SessionPattern(next))), reports);

      session_ = next;
      part_ = 0;
      buffer_.assign(static_cast<std::size_t>(bufferSize_), 0);
      bufferedCount_ = 0;
      opened = OpenFileLocked(session_, 0, reports);
    } catch (...) {
      disabled_ = true;
      reports.Add(kOpenReporter, std::current_exception());
    }
  }
  if (!opened) return inner_;
  auto self = shared_from_this();
  RegisterOpenSink(this);
  return self;
}

void RollingFileSink::Error(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) {
  if (!Disabled()) {
    WriteLine(kErrorTag, logger, format, args);
    // The line that explains a crash must not die with the process's memory.
    FlushToFile();
  }
  if (inner_) inner_->Error(logger, threadId, format, args);
}

void RollingFileSink::Debug(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) {
  if (!Disabled()) WriteLine(kDebugTag, logger, format, args);
  if (inner_) inner_->Debug(logger, threadId, format, args);
}

void RollingFileSink::Info(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) {
  if (!Disabled()) WriteLine(kInfoTag, logger, format, args);
  if (inner_) inner_->Info(logger, threadId, format, args);
}

void RollingFileSink::Warning(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) {
  if (!Disabled()) WriteLine(kWarningTag, logger, format, args);
  if (inner_) inner_->Warning(logger, threadId, format, args);
}

void RollingFileSink::Exception(std::string_view logger, int32_t threadId, const std::exception& error) {
  if (!Disabled()) {
    try {
      // The outer line names no logger; the first inner exception, if any,
      // follows with the logger's name. Both go in at once so no other line
      // comes between them.
      const std::string time = TimeText();
      std::string text = time;
      text.append(kExceptionTag).append(DescribeException(error, false)).append(kLineEnd);
      if (const auto inner = InnerOf(error)) {
        try {
          std::rethrow_exception(inner);
        } catch (const std::exception& e) {
          text.append(time).append(kExceptionTag).append(logger).append(kSeparator);
          text.append(DescribeException(e, true)).append(kLineEnd);
        } catch (...) {
        }
      }
      Write(text);
    } catch (...) {
      // A line that cannot be built is dropped; the inner sink still hears of the call.
    }
    FlushToFile();
  }
  if (inner_) inner_->Exception(logger, threadId, error);
}

void RollingFileSink::Notify() {
  if (inner_) inner_->Notify();
}

void RollingFileSink::Notify(const std::any& argument) {
  if (inner_) inner_->Notify(argument);
}

void RollingFileSink::WriteLine(std::string_view tag, std::string_view logger, std::string_view format, LogArgs args) {
  try {
    // The message is formatted on its own, so braces in the logger name are text.
    std::string text = TimeText();
    text.append(tag).append(logger).append(kSeparator);
    text.append(FormatLogMessage(format, args)).append(kLineEnd);
    Write(text);
  } catch (...) {
    // A line that cannot be built is dropped; the inner sink still gets the call.
  }
}

std::string RollingFileSink::DescribeException(const std::exception& error, bool isInner) {
  return fmt::format(fmt::runtime(isInner ? kInnerExceptionFormat : kOuterExceptionFormat),
                     DemangledTypeName(typeid(error)), korvi::DescribeException(error));
}

void RollingFileSink::Write(std::string_view text) {
  FailureReports reports(inner_.get());
  std::lock_guard lock(mutex_);
  if (disabled_) return;
  while (!text.empty()) {
    const auto space = static_cast<std::size_t>(bufferSize_ - bufferedCount_);
    if (space == 0) {
      if (!FlushLocked(reports)) return;  // the rest of the text is dropped
      continue;
    }
    const std::size_t n = std::min(text.size(), space);
    std::memcpy(buffer_.data() + bufferedCount_, text.data(), n);
    bufferedCount_ += static_cast<int32_t>(n);
    text.remove_prefix(n);
  }
}

bool RollingFileSink::FlushLocked(FailureReports& reports) {
  if (bufferedCount_ == 0) return true;
  try {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) throw FileError("measure", currentPath_.value_or(""), errno);
    // Roll before the file would grow past its limit; part 0 belongs to the
    // start of the session only, so the part index wraps to 1.
    if (static_cast<int64_t>(info.st_size) + bufferedCount_ > maxFileSize_) {
      CloseFileLocked();
      currentPath_.reset();
      part_ = part_ < naming_.MaxParts ? part_ + 1 : 1;
      if (!OpenFileLocked(session_, part_, reports)) return false;
    }
    WriteAll(fd_, buffer_.data(), static_cast<std::size_t>(bufferedCount_), *currentPath_);
    bufferedCount_ = 0;
    return true;
  } catch (...) {
    reports.Add(kFlushReporter, std::current_exception());
    disabled_ = true;
    return false;
  }
}

void RollingFileSink::FlushCoreLocked(FailureReports& reports) {
  if (!disabled_) FlushLocked(reports);
}

bool RollingFileSink::OpenFileLocked(int32_t session, int32_t part, FailureReports& reports) {
  CloseFileLocked();
  currentPath_.reset();
  try {
    currentPath_ = naming_.FilePath(directory_, session, part);
    fd_ = OpenLogFile(*currentPath_);
    disabled_ = false;
    return true;
  } catch (...) {
    reports.Add(kOpenFileReporter, std::current_exception());
    disabled_ = true;
    return false;
  }
}

void RollingFileSink::CloseFileLocked() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RollingFileSink::FlushToFile() {
  FailureReports reports(inner_.get());
  std::lock_guard lock(mutex_);
  FlushCoreLocked(reports);
}

int64_t RollingFileSink::TotalSize() {
  std::lock_guard lock(mutex_);
  int64_t total = bufferedCount_;
  for (const auto& info : ListFileInfos()) total += info.size;
  return total;
}

void RollingFileSink::DeleteLogFiles() {
  FailureReports reports(inner_.get());
  std::lock_guard lock(mutex_);
  std::vector<std::filesystem::path> doomed;
  for (auto& path : ListFiles()) {
    if (!IsCurrentFileLocked(path)) doomed.push_back(std::move(path));
  }
  DeleteFiles(doomed, reports);
}

std::optional<std::filesystem::path> RollingFileSink::CreateShareArchive() {
  FailureReports reports(inner_.get());
  // Earlier archives go under the lock, so that a packing of another caller,
  // with the archive library's temporary file beside its archive, is never
  // cut short.
  std::lock_guard lock(mutex_);
  DeleteFiles(PathsOf(ListMatching(directory_, archiveNaming_.SearchPattern())), reports);
  const auto path = archiveNaming_.FilePath(directory_, std::chrono::system_clock::now());
  FlushCoreLocked(reports);
  auto files = PathsOf(ListMatching(directory_, naming_.SearchPattern()));
  if (secondNaming_) {
    for (auto& file : PathsOf(ListMatching(directory_, secondNaming_->SearchPattern()))) files.push_back(file);
  }
  if (files.empty() || !CreateArchive(path, files, reports)) return std::nullopt;
  return path;
}

std::vector<std::filesystem::path> RollingFileSink::ListFiles() const { return PathsOf(ListFileInfos()); }

std::vector<LogFileInfo> RollingFileSink::ListFileInfos() const {
  auto infos = ListMatching(directory_, naming_.SearchPattern());
  for (auto& info : ListMatching(directory_, archiveNaming_.SearchPattern())) infos.push_back(std::move(info));
  if (secondNaming_) {
    for (auto& info : ListMatching(directory_, secondNaming_->SearchPattern())) infos.push_back(std::move(info));
  }
  return infos;
}

bool RollingFileSink::AddToArchive(const std::filesystem::path& archivePath, const std::filesystem::path& filePath) {
  std::error_code ignored;
  if (std::filesystem::symlink_status(filePath, ignored).type() != std::filesystem::file_type::regular) return true;
  FailureReports reports(inner_.get());
  try {
    const std::filesystem::path files[] = {filePath};
    AddFilesToZip(archivePath, files, ZipMode::kUpdate);
    return true;
  } catch (...) {
    reports.Add(kArchiveReporter, std::current_exception());
    return false;
  }
}

bool RollingFileSink::CreateArchive(const std::filesystem::path& path, const std::vector<std::filesystem::path>& files,
                                    FailureReports& reports) {
  try {
    // Every listed file may have gone meanwhile; then there is no archive.
    return AddFilesToZip(path, files, ZipMode::kNew) > 0;
  } catch (...) {
    reports.Add(kArchiveReporter, std::current_exception());
    return false;
  }
}

void RollingFileSink::DeleteFiles(const std::vector<std::filesystem::path>& paths, FailureReports& reports) {
  for (const auto& path : paths) {
    std::error_code error;
    if (!std::filesystem::remove(path, error) && error) {
      reports.Add(kDeleteReporter, std::make_exception_ptr(FileError("delete", path, error.value())));
    }
  }
}

bool RollingFileSink::IsCurrentFile(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  return IsCurrentFileLocked(path);
}

bool RollingFileSink::IsCurrentFileLocked(const std::filesystem::path& path) const {
  return currentPath_ && !currentPath_->empty() && ascii::EqualsIgnoreCase(currentPath_->native(), path.native());
}

int32_t RollingFileSink::Session() const {
  std::lock_guard lock(mutex_);
  return session_;
}

int32_t RollingFileSink::Part() const {
  std::lock_guard lock(mutex_);
  return part_;
}

int32_t RollingFileSink::BufferedCount() const {
  std::lock_guard lock(mutex_);
  return bufferedCount_;
}

std::optional<std::filesystem::path> RollingFileSink::CurrentPath() const {
  std::lock_guard lock(mutex_);
  return currentPath_;
}

}  // namespace korvi
