/*
 * Supplies the display name of each module bit from one table that is built on first use and
 * shared by all callers.
 */
#include "foundation/logging/LogModules.h"

namespace korvi {

const std::map<uint64_t, std::string>& LogModuleNames() {
  // Each key is a single bit. Bits with a constant in log_module have a descriptive name, the
  // others show their own value, so a new constant should get its name here too.
  static const std::map<uint64_t, std::string> names = {
      {0x100, "Connection"},        {0x200, "Client"},
      {0x400, "Client connection"}, {0x800, "Pipe streams"},
      {0x1000, "Certificates"},     {0x2000, "Message handlers"},
      {0x4000, "Raw frames"},       {0x8000, "Module 0x8000"},
      {0x10000, "Module 0x10000"},  {0x20000, "Module 0x20000"},
      {0x40000, "Module 0x40000"},  {0x80000, "Module 0x80000"},
      {0x100000, "Module 0x100000"}, {0x200000, "Application"},
      {0x400000, "Module 0x400000"}, {0x800000, "Remote-control stream and input"},
      {0x1000000, "Module 0x1000000"}, {0x2000000, "Module 0x2000000"},
      {0x4000000, "WebSocket connect"}, {0x8000000, "WebSocket frames"},
      {0x10000000, "Module 0x10000000"}, {0x20000000, "Remote-control session"},
      {0x40000000, "Playback clock"}, {0x80000000, "Module 0x80000000"},
  };
  return names;
}

}  // namespace korvi
