#include "foundation/logging/ZipArchiveWriter.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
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

  void Add(const std::filesystem::path& file) {
    zip_source_t* source = zip_source_file(zip_, file.c_str(), kFromStart, kToEnd);
    if (!source) ThrowZipError(archive_, fmt::format("cannot read {}", file.string()), zip_strerror(zip_));
    const std::string name = file.filename().string();
    const zip_int64_t index = zip_file_add(zip_, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      ThrowZipError(archive_, fmt::format("cannot add {}", file.string()), zip_strerror(zip_));
    }
    if (zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDefaultDeflateLevel) != 0) {
      ThrowZipError(archive_, fmt::format("cannot compress {}", file.string()), zip_strerror(zip_));
    }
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
      if (!std::filesystem::is_regular_file(file, ignored)) continue;
      zip.Add(file);
      ++added;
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
