// The app bundle: the folder that holds the app's resources (interface
// images, property lists, the help page) and its information property list.
// Resource names come from the app's own tables, yet a name that would reach
// outside the folder is refused all the same.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/PropertyList.h"

namespace korvi::ui {

class Bundle {
 public:
  // The app's bundle: the folder of the running program, until told otherwise.
  static Bundle& Main();
  explicit Bundle(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& Folder() const { return folder_; }
  void SetFolder(std::filesystem::path folder) { folder_ = std::move(folder); }

  // The file name.type (name alone when type is empty) in the folder, or
  // nothing when it does not exist or the name is not a plain file name.
  std::optional<std::filesystem::path> PathForResource(const std::string& name, const std::string& type) const;
  // The image resource name.png, or nothing.
  std::optional<Image> ImageNamed(const std::string& name) const;
  // The property list resource name.plist; throws IoError when missing and
  // FormatError when malformed.
  PlistValue PropertyListResource(const std::string& name) const;
  // Info.plist; an empty dictionary when the bundle has none.
  PlistValue InfoDictionary() const;

 private:
  std::filesystem::path folder_;
};

}  // namespace korvi::ui
