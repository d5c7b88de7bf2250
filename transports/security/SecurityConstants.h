// The choices of channel security that both ends must share and that are ours
// to make, in one table. The handshake, the NTLM client, the tests and the
// test host all read them from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/errors/ResultCodes.h"

namespace korvi::security {

// ---- Key-exchange handshake ----

// Both sides' nonces and each confirmation's random data.
constexpr std::size_t kNonceSize = 32;
constexpr std::size_t kMainSecretSize = 48;

// The Diffie-Hellman group: the 2048-bit MODP prime of RFC 3526 (group 14), a
// safe prime published for exactly this use, with the generator 5.
constexpr std::size_t kPrimeBytes = 256;
constexpr std::array<uint8_t, kPrimeBytes> kGroupPrime = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC9, 0x0F, 0xDA, 0xA2, 0x21, 0x68, 0xC2, 0x34,
    0xC4, 0xC6, 0x62, 0x8B, 0x80, 0xDC, 0x1C, 0xD1, 0x29, 0x02, 0x4E, 0x08, 0x8A, 0x67, 0xCC, 0x74,
    0x02, 0x0B, 0xBE, 0xA6, 0x3B, 0x13, 0x9B, 0x22, 0x51, 0x4A, 0x08, 0x79, 0x8E, 0x34, 0x04, 0xDD,
    0xEF, 0x95, 0x19, 0xB3, 0xCD, 0x3A, 0x43, 0x1B, 0x30, 0x2B, 0x0A, 0x6D, 0xF2, 0x5F, 0x14, 0x37,
    0x4F, 0xE1, 0x35, 0x6D, 0x6D, 0x51, 0xC2, 0x45, 0xE4, 0x85, 0xB5, 0x76, 0x62, 0x5E, 0x7E, 0xC6,
    0xF4, 0x4C, 0x42, 0xE9, 0xA6, 0x37, 0xED, 0x6B, 0x0B, 0xFF, 0x5C, 0xB6, 0xF4, 0x06, 0xB7, 0xED,
    0xEE, 0x38, 0x6B, 0xFB, 0x5A, 0x89, 0x9F, 0xA5, 0xAE, 0x9F, 0x24, 0x11, 0x7C, 0x4B, 0x1F, 0xE6,
    0x49, 0x28, 0x66, 0x51, 0xEC, 0xE4, 0x5B, 0x3D, 0xC2, 0x00, 0x7C, 0xB8, 0xA1, 0x63, 0xBF, 0x05,
    0x98, 0xDA, 0x48, 0x36, 0x1C, 0x55, 0xD3, 0x9A, 0x69, 0x16, 0x3F, 0xA8, 0xFD, 0x24, 0xCF, 0x5F,
    0x83, 0x65, 0x5D, 0x23, 0xDC, 0xA3, 0xAD, 0x96, 0x1C, 0x62, 0xF3, 0x56, 0x20, 0x85, 0x52, 0xBB,
    0x9E, 0xD5, 0x29, 0x07, 0x70, 0x96, 0x96, 0x6D, 0x67, 0x0C, 0x35, 0x4E, 0x4A, 0xBC, 0x98, 0x04,
    0xF1, 0x74, 0x6C, 0x08, 0xCA, 0x18, 0x21, 0x7C, 0x32, 0x90, 0x5E, 0x46, 0x2E, 0x36, 0xCE, 0x3B,
    0xE3, 0x9E, 0x77, 0x2C, 0x18, 0x0E, 0x86, 0x03, 0x9B, 0x27, 0x83, 0xA2, 0xEC, 0x07, 0xA2, 0x8F,
    0xB5, 0xC5, 0x5D, 0xF0, 0x6F, 0x4C, 0x52, 0xC9, 0xDE, 0x2B, 0xCB, 0xF6, 0x95, 0x58, 0x17, 0x18,
    0x39, 0x95, 0x49, 0x7C, 0xEA, 0x95, 0x6A, 0xE5, 0x15, 0xD2, 0x26, 0x18, 0x98, 0xFA, 0x05, 0x10,
    0x15, 0x72, 0x8E, 0x5A, 0x8A, 0xAC, 0xAA, 0x68, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};
constexpr std::array<uint8_t, 1> kGroupGenerator = {5};

// An offered group smaller than this is refused: weaker groups can be broken.
constexpr int kMinPrimeBits = 2048;
// An offered group larger than this is refused: it would only cost us time.
constexpr int kMaxPrimeBits = 4096;

// A fresh private value is short, with more than twice as many bits as the
// group's strength (about 110 bits for 2048, 130 for 3072, 150 for 4096), as
// the groups' own definition advises: a key then costs a short exponentiation
// rather than one as long as the prime. The public value and the shared
// secret keep their form. Each row: up to this many prime bits, this many
// private bits.
struct PrivateValueLength {
  int primeBits;
  int privateBits;
};
constexpr PrivateValueLength kPrivateValueLengths[] = {{2048, 256}, {3072, 320}, {4096, 384}};

// The local suites in order of preference, strongest first. All five are
// accepted so that older peers still find a common suite; the peer's order
// decides which one is taken.
constexpr std::string_view kSupportedSuites = "A4A3A233R2";

// Labels of the TLS 1.0 pseudo-random function and of the proof.
constexpr std::string_view kMainSecretLabel = "master secret";
constexpr std::string_view kKeyBlockLabel = "key expansion";
constexpr std::string_view kProofLabel = "key confirmation";

// The proof is HMAC with this digest (OpenSSL name).
constexpr std::string_view kProofDigest = "SHA256";

// Seed 1 of the main secret is the initiator's nonce followed by the
// responder's; seed 2 of the key block is the reverse.
constexpr bool kInitiatorNonceFirstInMainSeed = true;

// The initiator sends with K2 (key) and K4 (IV) and receives with K3 and K5;
// the responder the other way round.
constexpr int kInitiatorSendKey = 2, kInitiatorSendIv = 4;
constexpr int kResponderSendKey = 3, kResponderSendIv = 5;

// The shared secret keeps its leading zero bytes: it is always as long as the
// prime, on both sides.
constexpr bool kSharedSecretPaddedToPrime = true;

// The result code of a handshake refused for the peer's key material: a group
// or public value that fails the checks, or a nonce of the wrong size.
constexpr int32_t kBadPeerKeyCode = result_code::kProofRejected;

// Keystream is made this many bytes at a time (a multiple of every suite's
// block size), so a stream cipher does not cost one cipher call per byte.
constexpr std::size_t kKeystreamChunk = 512;

// ---- NTLM client ----

// Texts go into messages without NEGOTIATE_UNICODE as ISO-8859-1; a character
// outside it becomes this byte.
constexpr uint8_t kOemReplacementByte = '?';

// The NTLMv2 blob's time is universal time (UTC).
constexpr bool kNtlmTimeIsUtc = true;

}  // namespace korvi::security
