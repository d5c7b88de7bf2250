// The app's log-file naming: "korvilog" (8 characters, so the two-digit
// session index starts at offset 8), session 0..99, part 0..9999; and the
// naming of the share archives made from them.
#pragma once

#include "foundation/logging/LogFileNaming.h"

namespace korvi {

struct LogFileDefaults {
  static const LogFileNaming& FileNaming();
  static const ArchiveNaming& ShareArchiveNaming();
};

}  // namespace korvi
