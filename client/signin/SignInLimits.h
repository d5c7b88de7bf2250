// Bounds on what a peer may make the sign-in hold in memory, and the fixed
// sizes and waits of the sign-in channel.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "foundation/errors/ResultCodes.h"
#include "protocol/streams/PipeRing.h"

namespace korvi::signin {

// The largest payload of the exchange (an NTLM AUTHENTICATE message or a key
// offer over a 2048-bit group) stays below 4 KiB, so a record header that
// announces more than this for either payload is wrong and fails the record
// before anything is allocated.
constexpr uint32_t kMaxRecordPayloadBytes = 64 * 1024;

// A whole sign-in is a dozen records; a compressed channel that inflates past
// this has been made to grow without bound and fails the read.
constexpr uint64_t kMaxInflatedChannelBytes = 1024 * 1024;

// The protocol versions this client speaks.
constexpr uint32_t kLowestVersion = 3;
constexpr uint32_t kHighestVersion = 11;

// Both channel pipes hold this many bytes.
constexpr int32_t kPipeCapacity = kPipeRingBytes;
// StopNegotiation lets the reader drain the incoming pipe this long, then waits
// this long for the read task to end.
constexpr int32_t kDrainWaitMs = 10000;
constexpr int32_t kReadTaskStopWaitMs = 5000;

// Each record of the host must arrive whole within this wait, counted from
// when the client starts waiting for it; the host answers at once in every
// step (no step waits for a person on the host's side), so a host still
// quiet after this has stopped answering.
constexpr std::chrono::milliseconds kHostRecordWait{30000};
// A sign-in that ends because the host did not answer fails with the socket
// time-out's code, the same code a connect that runs out of time gets.
constexpr int32_t kHostRecordWaitCode = result_code::kSocketFailure4D;
// The text of that failure (the code's own text follows it).
constexpr const char* kHostDidNotAnswerText = "The host did not answer during the sign-in. ";

// The channel of the sign-in and what its open message announces.
constexpr uint8_t kSignInChannel = 16;
constexpr int32_t kChannelOpenParameter = 9;
// PeerValue from which the credential-mode start applies.
constexpr int32_t kCredentialModePeerValue = 11;
// The 16-bit channel value the negotiator sends on request.
constexpr uint16_t kChannelValue = 10;

}  // namespace korvi::signin
