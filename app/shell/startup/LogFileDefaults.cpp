#include "app/shell/startup/LogFileDefaults.h"

#include "foundation/logging/AppLogSinks.h"

namespace korvi {

// The namings are those the log sinks open their files with, made once.
const LogFileNaming& LogFileDefaults::FileNaming() {
  static const LogFileNaming naming = AppLogFileNaming();
  return naming;
}

const ArchiveNaming& LogFileDefaults::ShareArchiveNaming() {
  static const ArchiveNaming naming = AppArchiveNaming();
  return naming;
}

}  // namespace korvi
