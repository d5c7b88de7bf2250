/*
 * Makes a uniquely named folder and removes it with its contents on destruction.
 */
#include "testsupport/TempFolder.h"

#include <stdexcept>
#include <stdlib.h>
#include <string>

namespace korvi::testing {

TempFolder::TempFolder() {
  // mkdtemp overwrites the X's in place, so the pattern must be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "korvi-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace korvi::testing
