// The application-data folder: the per-user folder where the app keeps its log
// files and other data of its own. The folder is not created here.
#pragma once

#include <filesystem>
#include <optional>

namespace korvi {

// $XDG_DATA_HOME/korvi, or ~/.local/share/korvi when XDG_DATA_HOME is unset or
// not absolute (~ being HOME, or the user's home folder from the user database
// when HOME is unset or not absolute); the override when one is set. Throws
// std::runtime_error when there is no such folder: never the shared temporary
// folder, where another user could make it first.
std::filesystem::path AppDataFolder();

// Replaces the folder for the rest of the process (tests); nullopt goes back
// to the user's folder.
void OverrideAppDataFolder(std::optional<std::filesystem::path> folder);

}  // namespace korvi
