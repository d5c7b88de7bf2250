// The policy-error flags the TLS layer hands to a certificate check, and the
// result code a set of remaining flags stands for.
#pragma once

#include <cstdint>
#include <string>

namespace korvi {

namespace policy_errors {
constexpr int32_t kNone = 0;
constexpr int32_t kNoCertificate = 1;  // no server certificate was available
constexpr int32_t kNameMismatch = 2;   // the certificate's name does not match the host
constexpr int32_t kChainErrors = 4;    // the chain failed to build or to verify
}  // namespace policy_errors

// 0 -> 0; bit 1 -> 0xC004C02D; else bit 4 -> 0xC004C02F; else bit 2 ->
// 0xC004C02E; any other flags -> 0xC004C030.
int32_t PolicyErrorsToCode(int32_t flags);

// The names of the set flags ("None" for none).
std::string PolicyErrorsText(int32_t flags);

}  // namespace korvi
