/*
 * Each function here gives back a reason in words, or nullopt when all is well; making accepts
 * folders that already exist, whoever owns them, so a caller checks the result afterwards.
 */
#include "platform/appdata/PrivateFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace korvi {

std::optional<std::string> MakePrivateFolders(const std::filesystem::path& folder) {
  if (folder.empty()) return std::string("no folder is named");
  std::filesystem::path made;
  for (const auto& part : folder) {
    made /= part;
    // EEXIST also comes back when a plain file has that name, so the stat after the loop decides
    // whether the last part really is a folder.
    if (::mkdir(made.c_str(), kPrivateFolderMode) == 0 || errno == EEXIST) continue;
    return "cannot make " + made.string() + ": " + std::strerror(errno);
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return "cannot make " + folder.string() + ": " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return folder.string() + " is not a folder";
  return std::nullopt;
}

std::optional<std::string> PrivateFolderProblem(const std::filesystem::path& folder, uid_t owner) {
  struct stat info {};
  // lstat describes a link itself; stat would describe the folder it leads to, and the link check
  // below could not match.
  if (::lstat(folder.c_str(), &info) != 0) return "cannot look at " + folder.string() + ": " + std::strerror(errno);
  if (S_ISLNK(info.st_mode)) return folder.string() + " is a link";
  if (!S_ISDIR(info.st_mode)) return folder.string() + " is not a folder";
  if (info.st_uid != owner) return folder.string() + " belongs to user " + std::to_string(info.st_uid);
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return folder.string() + " may be written by other users";
  return std::nullopt;
}

}  // namespace korvi
