/*
 * Supplies the system clock, random source and host name to the NTLM code, with time counted in
 * 100-nanosecond ticks since 1601.
 */
#include "transports/security/NtlmEnvironment.h"

#include <chrono>

#include "platform/device/DeviceFacts.h"

namespace korvi {
namespace {

// 100-nanosecond units from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

}  // namespace

uint64_t CurrentFileTime() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
  const auto sinceUnixEpoch =
      std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
  // One second after the Unix epoch adds 10,000,000 ticks, giving 116444736010000000.
  return kUnixEpochAsFileTime + static_cast<uint64_t>(sinceUnixEpoch);
}

NtlmEnvironment NtlmEnvironment::System() {
  return NtlmEnvironment{CurrentFileTime, DefaultSecureRandom(), [] { return HostName(); }};
}

}  // namespace korvi
