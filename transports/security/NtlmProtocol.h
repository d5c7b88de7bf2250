// The fixed values of the NTLM messages: signature, message types, negotiate
// flags and the signing-key magic texts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korvi::ntlm {

constexpr std::array<uint8_t, 8> kSignature = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
constexpr uint32_t kNegotiateType = 1;
constexpr uint32_t kChallengeType = 2;
constexpr uint32_t kAuthenticateType = 3;

constexpr uint32_t kNegotiateUnicode = 0x00000001;
constexpr uint32_t kNegotiateOem = 0x00000002;
constexpr uint32_t kRequestTarget = 0x00000004;
constexpr uint32_t kNegotiateSign = 0x00000010;
constexpr uint32_t kNegotiateSeal = 0x00000020;
constexpr uint32_t kNegotiateDatagram = 0x00000040;
constexpr uint32_t kNegotiateLmKey = 0x00000080;
constexpr uint32_t kNegotiateNtlm = 0x00000200;
constexpr uint32_t kAnonymous = 0x00000800;
constexpr uint32_t kOemDomainSupplied = 0x00001000;
constexpr uint32_t kOemWorkstationSupplied = 0x00002000;
constexpr uint32_t kNegotiateAlwaysSign = 0x00008000;
constexpr uint32_t kTargetTypeDomain = 0x00010000;
constexpr uint32_t kTargetTypeServer = 0x00020000;
constexpr uint32_t kExtendedSessionSecurity = 0x00080000;
constexpr uint32_t kNegotiateIdentify = 0x00100000;
constexpr uint32_t kRequestNonNtSessionKey = 0x00400000;
constexpr uint32_t kNegotiateTargetInfo = 0x00800000;
constexpr uint32_t kNegotiateVersion = 0x02000000;
constexpr uint32_t kNegotiate128 = 0x20000000;
constexpr uint32_t kNegotiateKeyExchange = 0x40000000;
constexpr uint32_t kNegotiate56 = 0x80000000;

// What this client asks for in its NEGOTIATE message (no NEGOTIATE_VERSION).
constexpr uint32_t kClientNegotiateFlags = kNegotiateUnicode | kNegotiateOem | kRequestTarget | kNegotiateSign |
                                           kNegotiateNtlm | kOemDomainSupplied | kExtendedSessionSecurity |
                                           kNegotiate128;
static_assert(kClientNegotiateFlags == 0x20081217);

// The flags every AUTHENTICATE message of this client carries.
constexpr uint32_t kAuthenticateBaseFlags = kNegotiateNtlm | kNegotiateAlwaysSign;

// Each followed by one zero byte when hashed.
constexpr std::string_view kClientSigningMagic = "session key to client-to-server signing key magic constant";
constexpr std::string_view kServerSigningMagic = "session key to server-to-client signing key magic constant";

constexpr uint32_t kSignatureVersion = 1;
constexpr std::size_t kMacLength = 8;
constexpr std::size_t kSignatureLength = 16;

// The name of a single flag bit; "reserved" for bits without a flag, and a
// default text for anything that is not one bit.
std::string_view NegotiateFlagName(uint32_t flag);

}  // namespace korvi::ntlm
