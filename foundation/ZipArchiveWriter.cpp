/*
 * Adds files to a ZIP archive through libzip and turns libzip's failures into an IoError.
 * AddFilesToZip opens the archive, queues the regular files and closes it; file contents are read
 * and the archive is written only in that close. If an exception comes first, OpenZip's destructor
 * discards the queued changes.
 */
#include "foundation/ZipArchiveWriter.h"

#include <zip.h>

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "foundation/KorviError.h"

namespace korvi {
namespace {

// libzip's own choice of deflate level (its default, the optimal one).
constexpr zip_uint32_t kDefaultDeflateLevel = 0;
// Reads a source file from its start to its end.
constexpr zip_uint64_t kFromStart = 0;
constexpr zip_int64_t kToEnd = -1;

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
      // A failed zip_open leaves no handle to ask, so its code is turned into text here. The text
      // is copied because zip_error_fini may free it.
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
    // The entry gets the bare file name, so a/x.txt and b/x.txt both become x.txt and the later
    // one replaces the earlier.
    const zip_int64_t index = zip_file_add(zip_, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds; after a failure it is still ours
      // to free.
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
    // A successful close frees the handle, so the destructor must not see it. After a failed close
    // it is still open, and the destructor discards it.
    zip_ = nullptr;
  }

 private:
  std::filesystem::path archive_;
  zip_t* zip_ = nullptr;
};

}  // namespace

std::size_t AddFilesToZip(const std::filesystem::path& archive, std::span<const std::filesystem::path> files,
                          ZipMode mode) {
  OpenZip zip(archive, mode);
  std::size_t added = 0;
  for (const auto& file : files) {
    std::error_code ignored;
    // With an error code this check does not throw: a missing file or a directory is skipped and
    // not counted.
    if (!std::filesystem::is_regular_file(file, ignored)) continue;
    zip.Add(file);
    ++added;
  }
  zip.Close();
  return added;
}

}  // namespace korvi
