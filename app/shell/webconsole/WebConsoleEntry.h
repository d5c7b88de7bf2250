// One saved web console as a caller reads it out of the list.
#pragma once

#include <string>

#include "app/shell/webconsole/WebConsoleTexts.h"

namespace korvi {

class WebConsoleEntry {
 public:
  explicit WebConsoleEntry(std::string name) : Name(std::move(name)) {}

  std::string Name;
  std::string Url;
  std::string Version{webconsole_text::kDefaultVersion};
};

}  // namespace korvi
