#include "foundation/logging/ZipArchiveWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

// libzip's own choice of deflate level (its default, the optimal one).
constexpr zip_uint32_t kDefaultDeflateLevel = 0;
// Reads a source file from its start to its end.
constexpr zip_uint64_t kFromStart = 0;
constexpr zip_int64_t kToEnd = -1;

// An archive holds log files, which only their owner may read.
constexpr mode_t kArchiveMode = 0600;

[[noreturn]] void ThrowZipError(const std::filesystem::path& archive, std::string_view what, std::string_view why) {
  throw IoError(fmt::format("ZIP archive {}: {}: {}", archive.string(), what, why));
}

// The file opened for reading when it is a regular file and not a link;
// nullptr when it is missing or something else.
FILE* OpenRegularFile(const std::filesystem::path& file) {
  // Not blocking, so that a pipe under the name cannot hold the packing.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  FILE* stream = ::fdopen(fd, "rb");
  if (!stream) ::close(fd);
  return stream;
}

// Owns an open archive; an archive not closed successfully is discarded.
class OpenZip {
 public:
  OpenZip(const std::filesystem::path& archive, ZipMode mode) : archive_(archive) {
    const int flags = mode == ZipMode::kNew ? ZIP_CREATE | ZIP_TRUNCATE : ZIP_CREATE;
    int code = 0;
    zip_ = zip_open(archive.c_str(), flags, &code);
    if (!zip_) {
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      const std::string why = zip_error_strerror(&error);
      zip_error_fini(&error);
      ThrowZipError(archive, "cannot open", why);
    }
  }
  ~OpenZip() {
    if (zip_) zip_discard(zip_);
  }
  OpenZip(const OpenZip&) = delete;
  OpenZip& operator=(const OpenZip&) = delete;

  // False when file is missing or is not a regular file (a link is not followed).
  bool Add(const std::filesystem::path& file) {
    FILE* stream = OpenRegularFile(file);
    if (!stream) return false;
    // The source owns the stream once it is made.
    zip_source_t* source = zip_source_filep(zip_, stream, kFromStart, kToEnd);
    if (!source) {
      std::fclose(stream);
      ThrowZipError(archive_, fmt::format("cannot read {}", file.string()), zip_strerror(zip_));
    }
    const std::string name = file.filename().string();
    const zip_int64_t index = zip_file_add(zip_, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      ThrowZipError(archive_, fmt::format("cannot add {}", file.string()), zip_strerror(zip_));
    }
    if (zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDefaultDeflateLevel) != 0) {
      ThrowZipError(archive_, fmt::format("cannot compress {}", file.string()), zip_strerror(zip_));
    }
    return true;
  }

  // The entries are read and written here.
  void Close() {
    if (zip_close(zip_) != 0) ThrowZipError(archive_, "cannot write", zip_strerror(zip_));
    zip_ = nullptr;
  }

 private:
  std::filesystem::path archive_;
  zip_t* zip_ = nullptr;
};

// libzip gives a file it creates the process's default mode, but keeps the mode
// of a file that is already there; so a missing archive is made first, empty,
// and then opened as a new one. True when it was made here.
bool CreateOwnerOnly(const std::filesystem::path& archive) {
  const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kArchiveMode);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno == EEXIST) return false;
  ThrowZipError(archive, "cannot create", std::system_category().message(errno));
}

}  // namespace

std::size_t AddFilesToZip(const std::filesystem::path& archive, std::span<const std::filesystem::path> files,
                          ZipMode mode) {
  const bool created = CreateOwnerOnly(archive);
  std::error_code ignored;
  try {
    OpenZip zip(archive, created ? ZipMode::kNew : mode);
    std::size_t added = 0;
    for (const auto& file : files) {
      if (zip.Add(file)) ++added;
    }
    zip.Close();
    // An archive that got no entry is not left behind as an empty file.
    if (created && added == 0) std::filesystem::remove(archive, ignored);
    return added;
  } catch (...) {
    if (created) std::filesystem::remove(archive, ignored);
    throw;
  }
}

}  // namespace korvi
