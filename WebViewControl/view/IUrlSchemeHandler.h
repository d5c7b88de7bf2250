// Who opens a link of a custom URL scheme (the app's own launch links) that a
// web console's page follows.
#pragma once

#include <string>

namespace korvi {

class IUrlSchemeHandler {
 public:
  virtual ~IUrlSchemeHandler() = default;
  // Main thread. True when the link was handled; an error's message is shown to the user.
  virtual bool HandleSchemeUrl(const std::string& url) = 0;
};

}  // namespace korvi
