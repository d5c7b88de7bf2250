// Loads the global log level and module mask from the settings at start-up and
// writes them back when the debug-logging screen changes them.
#pragma once

namespace korvi {

class LogConfiguration {
 public:
  // Level: 1 (errors only) when nothing is stored, the stored signed decimal
  // otherwise, 0 when it does not parse. Mask: 0 when nothing is stored, the
  // stored unsigned decimal otherwise, 0 when it does not parse. Values are
  // taken as they are (a stored 9 gives level 9).
  static void Load();
  static void SaveLevel();
  static void SaveModuleMask();
};

}  // namespace korvi
