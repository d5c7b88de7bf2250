/*
 * Turns resource names into files directly inside one folder and reads them as images or property
 * lists. PathForResource is the gate the other lookups go through: it checks the name, joins it to
 * the folder and confirms that a regular file is there.
 */
#include "platform/ui/Bundle.h"

#include <system_error>

#include "foundation/core/KorviError.h"

namespace korvi::ui {

namespace {

// Follows the Linux link to the running executable; if it cannot be read, the current directory is
// used. Main calls this once, when its bundle is first made.
std::filesystem::path ProgramFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

// A plain file name: no folder separators, no parent references, no NUL.
bool PlainName(const std::string& s) {
  return s.find('/') == std::string::npos && s.find('\\') == std::string::npos && s != "." && s != ".." &&
         s.find('\0') == std::string::npos;
}

}  // namespace

Bundle& Bundle::Main() {
  static Bundle bundle(ProgramFolder());
  return bundle;
}

std::optional<std::filesystem::path> Bundle::PathForResource(const std::string& name, const std::string& type) const {
  if (name.empty() || !PlainName(name) || !PlainName(type)) return std::nullopt;
  const std::string file = type.empty() ? name : name + "." + type;
  if (!PlainName(file)) return std::nullopt;
  const std::filesystem::path path = folder_ / file;
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing, and a directory
  // of that name is refused as well.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

std::optional<Image> Bundle::ImageNamed(const std::string& name) const {
  // Checks only that the file exists; the returned image carries the name and the file is not read
  // here.
  if (!PathForResource(name, "png")) return std::nullopt;
  return Image{name, {}};
}

PlistValue Bundle::PropertyListResource(const std::string& name) const {
  const auto path = PathForResource(name, "plist");
  if (!path) throw IoError("the bundle has no property list named \"" + name + "\"");
  return ReadPropertyListFile(*path);
}

PlistValue Bundle::InfoDictionary() const {
  const auto path = PathForResource("Info", "plist");
  // A missing Info.plist is not an error here, unlike in PropertyListResource, but a failure to
  // read an existing one still reaches the caller.
  if (!path) return PlistValue(PlistDict{});
  return ReadPropertyListFile(*path);
}

}  // namespace korvi::ui
