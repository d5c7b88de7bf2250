#include "client/connection/ConnectionState.h"

#include <array>

namespace korvi {
namespace {

using S = ConnectionState;

// Row: the current state; bit n set: state n may follow. Every state may go
// back to idle (the engine has closed).
constexpr uint32_t Bits(std::initializer_list<S> states) {
  uint32_t bits = 1u << static_cast<int>(S::Idle);
  for (S s : states) bits |= 1u << static_cast<int>(s);
  return bits;
}

constexpr std::array<uint32_t, 7> kAllowed = {
    Bits({S::Connecting, S::SigningIn}),                                  // idle (2: a caller-supplied transport)
    Bits({S::SigningIn, S::Online, S::Faulted, S::Failed}),               // connecting
    Bits({S::SignInDone, S::Online, S::Faulted, S::Failed}),              // signing in
    Bits({S::Online, S::Faulted, S::Failed}),                             // sign-in done
    Bits({S::Faulted}),                                                   // online
    Bits({}),                                                             // faulted
    Bits({S::Faulted}),                                                   // failed
};

}  // namespace

bool IsSensibleTransition(ConnectionState from, ConnectionState to) {
  const auto f = static_cast<std::size_t>(from);
  const auto t = static_cast<int>(to);
  if (f >= kAllowed.size() || t < 0 || t > 6) return false;
  return (kAllowed[f] >> t) & 1u;
}

}  // namespace korvi
