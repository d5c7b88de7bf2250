// Every fixed text, code choice and limit of the remote-control session that
// is ours to choose, in one place. The test host reads the same table.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/streams/PipeRing.h"

namespace korvi::session_texts {

// The initial target; also the empty credentials of a playback connect, the
// settings value of every connect and the text of a host notice without bit 0.
constexpr std::string_view kInitialTarget = "";
// Sent as the client's name in every connect and, once the session starts,
// through the sender's text message.
constexpr std::string_view kClientName = "Korvi";
// The scheme of ConnectPlayback: the local kind, which reaches no network.
constexpr std::string_view kPlaybackScheme = "local";
// The text of a host notice with bit 0 set, and the suffix added when its
// second flag is set.
constexpr std::string_view kHostNoticeText = "The host's user has taken over the session.";
constexpr std::string_view kHostNoticeSuffix = " The host's input is locked.";
// The causes the error records are tested for (exact match).
constexpr std::string_view kCauseSignInRefused = "SignInRefused";
constexpr std::string_view kCauseCertificateRefused = "CertificateRefused";

}  // namespace korvi::session_texts

namespace korvi::session_codes {

// The remote-control channel and how it is opened.
constexpr uint8_t kChannel = 2;
constexpr uint16_t kOpenEncoding = 2;  // a zlib stream
constexpr int32_t kOpenParameter = 9;
// The host's capability value is accepted within these bounds with this bit set.
constexpr uint16_t kLowestCapability = 32;
constexpr uint16_t kHighestCapability = 131;
constexpr uint16_t kRequiredCapabilityBit = 0x2;
// Session start: the 16-bit channel message for channel 1.
constexpr uint8_t kStartValueChannel = 1;
constexpr uint16_t kStartValue = 130;
// The sign-in's single-character settings array.
constexpr uint16_t kSettingsCharacter = 99;
// Host options the session reads.
constexpr uint16_t kOptionHostState = 5;
constexpr uint16_t kOptionHostFlag = 7;
constexpr uint16_t kOptionVisualEffects = 32;
constexpr uint16_t kOptionSecondValue = 40;
// The values of PlaybackStateChanged: no playback (connecting, disconnected),
// the playback clock's four states, and the recording played to its end.
namespace playback_state {
constexpr int32_t kNone = 0;
constexpr int32_t kStopped = 1;
constexpr int32_t kPlaying = 2;
constexpr int32_t kPaused = 3;
constexpr int32_t kSeeking = 4;
constexpr int32_t kFinished = 5;
constexpr int32_t kCount = 6;
}  // namespace playback_state
// How far ahead of the playback position data is asked for.
constexpr int32_t kPlaybackWindowMs = 2000;
// The outgoing pipe's ring.
constexpr int32_t kPipeCapacity = kPipeRingBytes;
// The host stream's ring: two full-screen updates of a 1920 x 1080 desktop's
// usual mix, so that while the receiver is held up (decoding a run of raw
// tiles, or waiting for a processor) the channel thread inflates on instead
// of stopping at once and leaving the host's bytes in the socket.
constexpr int32_t kHostStreamRingBytes = 1 << 20;

// Which sender message carries what (the wire codes are in protocol/wire/MessageCodes.h):
//   blank host screen      SendFlagCode8 (short message 8)
//   suppress host input    SendFlagCode7 (short message 7)
//   playback limit         SendUInt32C (short message 15)
//   playback position      SendUInt32D (short message 66)
//   client name            SendTextB (short message 10)
//   session kind + target  SendValueAndText (short message 3)

}  // namespace korvi::session_codes
