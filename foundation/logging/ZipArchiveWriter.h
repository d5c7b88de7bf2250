// Packs files into a ZIP archive with deflate-compressed entries, each named
// by its file name without the folder (the log files' share archives).
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace korvi {

enum class ZipMode {
  kNew,     // start a new archive, replacing one already at the path
  kUpdate,  // add to the archive at the path, creating it when missing
};

// Adds every file of the list that exists as a regular file (links are not
// followed) and returns how many were added. An
// entry of the same name is replaced. An archive made here is readable by its
// owner only; none is left behind when no file was added. Throws IoError when the archive cannot be
// written; a partial archive file may then remain.
std::size_t AddFilesToZip(const std::filesystem::path& archive, std::span<const std::filesystem::path> files,
                          ZipMode mode);

}  // namespace korvi
