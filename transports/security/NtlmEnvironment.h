// What the NTLM client takes from its surroundings: the time, random bytes
// and the machine's name. Tests fix all three.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "transports/security/SecureRandom.h"

namespace korvi {

struct NtlmEnvironment {
  // 100-nanosecond units since 1601-01-01, universal time.
  std::function<uint64_t()> Clock;
  std::shared_ptr<ISecureRandom> Random;
  // The workstation name sent in the AUTHENTICATE message.
  std::function<std::string()> MachineName;

  // The system clock, OpenSSL's random source and the host's name.
  static NtlmEnvironment System();
};

// The system clock's current time in NTLM's unit and epoch.
uint64_t CurrentFileTime();

}  // namespace korvi
