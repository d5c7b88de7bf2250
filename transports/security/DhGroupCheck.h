// The checks a peer's Diffie-Hellman values pass before they are used: a
// group of the expected size (2048 to 4096 bits) that is one of the
// well-known safe-prime groups, a generator and a public value strictly
// between 1 and P-1 (with a safe prime no such generator has a small order).
// Anything else fails with ResultCodeException carrying the bad-peer-key code.
#pragma once

#include <cstdint>
#include <span>

namespace korvi {

void CheckOfferedGroup(std::span<const uint8_t> prime, std::span<const uint8_t> generator);
void CheckPublicValue(std::span<const uint8_t> prime, std::span<const uint8_t> publicValue);

}  // namespace korvi
