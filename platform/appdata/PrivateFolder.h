// Folders that hold the user's own data (log files, settings): made readable
// by the user alone, and refused when someone else could place files in them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace korvi {

// Folders this process makes are for its user alone.
constexpr mode_t kPrivateFolderMode = 0700;

// Makes folder and every missing folder above it with kPrivateFolderMode.
// Folders already there are left as they are. The reason when a folder cannot
// be made; nullopt when it is there.
std::optional<std::string> MakePrivateFolders(const std::filesystem::path& folder);

// Why folder is no place for owner's private files: it is missing, a link or
// not a folder, belongs to another user, or its group or others may write in
// it. nullopt when it is owner's own.
std::optional<std::string> PrivateFolderProblem(const std::filesystem::path& folder, uid_t owner);

}  // namespace korvi
