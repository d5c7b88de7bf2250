#include "platform/appdata/AppDataFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace korvi {
namespace {

// The folder under the data home that belongs to this application.
constexpr const char* kAppFolderName = "korvi";

std::mutex& OverrideLock() {
  static std::mutex lock;
  return lock;
}

std::optional<std::filesystem::path>& Override() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

// The user's home folder from the user database, when HOME does not name one.
std::optional<std::filesystem::path> HomeOfUser() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  if (!found->pw_dir || found->pw_dir[0] != '/') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

std::filesystem::path DataHome() {
  // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home) / ".local" / "share";
  // Never the shared temporary folder: another user could make the folder
  // there first and read or plant what the app keeps.
  if (const auto home = HomeOfUser()) return *home / ".local" / "share";
  throw std::runtime_error("no folder for the application's data: neither XDG_DATA_HOME nor HOME names one");
}

}  // namespace

std::filesystem::path AppDataFolder() {
  {
    std::lock_guard guard(OverrideLock());
    if (Override()) return *Override();
  }
  return DataHome() / kAppFolderName;
}

void OverrideAppDataFolder(std::optional<std::filesystem::path> folder) {
  std::lock_guard guard(OverrideLock());
  Override() = std::move(folder);
}

}  // namespace korvi
