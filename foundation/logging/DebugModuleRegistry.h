// A registry of debug modules with enable marks, for the debug-logging screens.
#pragma once

#include <string>
#include <vector>

namespace korvi {

class DebugModuleRegistry {
 public:
  static void Register(const std::string& entry);
  static void Register(const std::string& entry, bool enabled);
  static void Unregister(const std::string& entry);
  static bool IsEnabled(const std::string& entry);
  // A copy of the registered entries in registration order.
  static std::vector<std::string> Entries();
};

}  // namespace korvi
