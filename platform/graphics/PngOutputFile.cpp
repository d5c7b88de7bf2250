#include "platform/graphics/PngOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/graphics/GraphicsTypes.h"

namespace korvi::graphics {
namespace {

std::string Failure(const std::filesystem::path& path, const std::string& why) {
  return "could not write " + path.string() + ": " + why;
}

// Throws unless the name is free or names a regular file of the user's own.
void RefuseForeignFile(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return;
    throw GraphicsError(Failure(path, std::strerror(errno)));
  }
  if (S_ISLNK(info.st_mode)) throw GraphicsError(Failure(path, "it is a link, which is not followed"));
  if (!S_ISREG(info.st_mode)) throw GraphicsError(Failure(path, "it is not a regular file"));
  if (info.st_uid != ::geteuid()) {
    throw GraphicsError(Failure(path, "it belongs to user " + std::to_string(info.st_uid)));
  }
}

}  // namespace

PngOutputFile::PngOutputFile(std::filesystem::path path) : path_(std::move(path)) {
  RefuseForeignFile(path_);
  std::string name = path_.string() + ".XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw GraphicsError(Failure(path_, std::string("no temporary file beside it: ") + std::strerror(errno)));
  temporary_ = name;
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary_.c_str());
    throw GraphicsError(Failure(path_, std::strerror(error)));
  }
}

PngOutputFile::~PngOutputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void PngOutputFile::Commit() {
  if (committed_) return;
  const bool flushed = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
  const int error = errno;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!flushed || !closed) throw GraphicsError(Failure(path_, std::strerror(error)));
  // What is under the name now, not only what was there when the writing began.
  RefuseForeignFile(path_);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) throw GraphicsError(Failure(path_, std::strerror(errno)));
  committed_ = true;
}

}  // namespace korvi::graphics
