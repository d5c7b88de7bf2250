#include "platform/appdata/AppDataFolder.h"

#include <cstdlib>
#include <mutex>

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

std::filesystem::path DataHome() {
  // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local" / "share";
  return std::filesystem::temp_directory_path();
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
