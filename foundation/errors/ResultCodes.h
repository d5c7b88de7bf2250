// 32-bit result codes: a code is a failure exactly when bit 31 is set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvi {

constexpr int32_t ResultCode(uint32_t bits) { return static_cast<int32_t>(bits); }

// The codes the system raises. One table, read by the code that raises them,
// by the texts below and by the tests.
namespace result_code {
constexpr int32_t kOk = 0;
constexpr int32_t kClientFailure = ResultCode(0xC004C000);
constexpr int32_t kNetworkFailure = ResultCode(0xC004C001);
constexpr int32_t kBadPayloadList = ResultCode(0xC004C002);
constexpr int32_t kConnectionEnded = ResultCode(0xC004C005);
constexpr int32_t kProofRejected = ResultCode(0xC004C009);
constexpr int32_t kBadStructure = ResultCode(0xC004C01A);
constexpr int32_t kConnectionFailed = ResultCode(0xC004C01C);
constexpr int32_t kNoServerCertificate = ResultCode(0xC004C02D);
constexpr int32_t kCertificateNameMismatch = ResultCode(0xC004C02E);
constexpr int32_t kCertificateChainErrors = ResultCode(0xC004C02F);
constexpr int32_t kCertificateRejected = ResultCode(0xC004C030);
constexpr int32_t kSocketFailure4D = ResultCode(0xC004C04D);
constexpr int32_t kAddressInUse = ResultCode(0xC004C04E);
constexpr int32_t kSocketFailure50 = ResultCode(0xC004C050);
constexpr int32_t kNoChannelHandler = ResultCode(0xC004C05C);
constexpr int32_t kSignInReaderFailed = ResultCode(0xC004C05E);
constexpr int32_t kMalformedHttpOrFrame = ResultCode(0xC004C060);
constexpr int32_t kSignInMethodUnusable = ResultCode(0xC004C066);
constexpr int32_t kUpgradeRefused6A = ResultCode(0xC004C06A);
constexpr int32_t kUpgradeRefused6B = ResultCode(0xC004C06B);
constexpr int32_t kFailedWhileSigningIn = ResultCode(0xC004C06E);
constexpr int32_t kSignInChannelRefused = ResultCode(0xC004C070);
constexpr int32_t kUnspecified = ResultCode(0x80004005);
constexpr int32_t kAccessDenied = ResultCode(0x80070005);
}  // namespace result_code

constexpr bool Succeeded(int32_t code) { return code >= 0; }
constexpr bool Failed(int32_t code) { return code < 0; }

// The localized text of a code in the current user-interface culture; nullopt
// when the code has no text. Never throws: an internal failure gives a fixed
// fallback text.
std::optional<std::string> ResultCodeMessage(int32_t code) noexcept;

// The text with its first half (by characters) replaced by '*'; for an odd
// length the middle character stays visible.
std::string MaskText(std::string_view text);

}  // namespace korvi
