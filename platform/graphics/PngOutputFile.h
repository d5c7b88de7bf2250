// The file a picture is written to for the user (the screen as PNG): written
// to a fresh temporary file beside it (a name nobody can foresee, made with
// O_EXCL, mode 0600) and renamed over the name once complete. Only a regular
// file of the user's own is replaced: a link, a folder, a pipe or another
// user's file under the name is refused before anything is written and again
// before the rename, so a link or a file planted there (in a shared folder,
// say) cannot turn the write to a file of the planter's choosing, and the
// file is never seen half written.
//
// Threads: one writer.
#pragma once

#include <cstdio>
#include <filesystem>

namespace korvi::graphics {

class PngOutputFile {
 public:
  // Checks the name and makes the temporary file; GraphicsError when either fails.
  explicit PngOutputFile(std::filesystem::path path);
  // Removes the temporary file unless Commit succeeded.
  ~PngOutputFile();
  PngOutputFile(const PngOutputFile&) = delete;
  PngOutputFile& operator=(const PngOutputFile&) = delete;

  // Where the bytes go until Commit.
  std::FILE* Stream() const { return stream_; }
  // Flushes and closes the temporary file, checks the name again and renames
  // the temporary over it; GraphicsError when any step fails.
  void Commit();

 private:
  const std::filesystem::path path_;
  std::filesystem::path temporary_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

}  // namespace korvi::graphics
