// The one table of which engine message carries each remote-client command.
// The remote client sends through these, and a test peer reads the same
// choices, so both ends agree on the wire form.
//
//   command            engine message (IChannelSender)
//   open request       SendChannelNotice1 (channel code 133)
//   channel open       SendChannelOpen (channel code 3), encoding 2, parameter 9
//   channel option     SendChannelValue (channel code 1)
//   channel request    SendChannelNotice3 (channel code 134)
//   channel close      SendChannelNotice2 (channel code 2)
//   short value        SendShortValue
//   number             SendInt32 (short code 70)
//   notice             SendChannelText (channel, code, value, text)
//   id request         SendTextAndGuid (text, identity)
//   triple             SendValuesAndWords (a, b, the first four values)
//   flag               SendFlagCode8
//   int                SendUInt32C (short code 15)
//   marker             SendUInt32D (short code 66), always 1
//   settings           SendChannelFlagAndValues on channel 1
//   code               SendUInt32B (short code 6)
//   id                 SendChannelGuid (receive channel, identity)
//   text               SendTextB (short code 10)
//   service name       SendTextC (short code 12)
//   session kind       SendValueAndText (kind, connect argument)
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/text/Guid.h"
#include "protocol/packets/ChannelSender.h"
#include "protocol/wire/ChannelMessages.h"

namespace korvi::remote_client_wire {

// What a client proposes when it opens its send channel.
constexpr ChannelEncoding kOpenEncoding = ChannelEncoding::Zlib;
constexpr int32_t kOpenParameter = 9;
// The channel SendSettings names, and the value SendMarker carries.
constexpr uint8_t kSettingsChannel = 1;
constexpr int32_t kMarkerValue = 1;
// SendTriple sends exactly this many values.
constexpr std::size_t kTripleWords = 4;

inline void OpenRequest(IChannelSender& s, uint8_t channel) { s.SendChannelNotice1(channel); }
inline void ChannelOpen(IChannelSender& s, uint8_t channel) {
  s.SendChannelOpen(channel, kOpenEncoding, kOpenParameter);
}
inline void ChannelOption(IChannelSender& s, uint8_t channel, uint16_t value) { s.SendChannelValue(channel, value); }
inline void ChannelRequest(IChannelSender& s, uint8_t channel) { s.SendChannelNotice3(channel); }
inline void ChannelClose(IChannelSender& s, uint8_t channel) { s.SendChannelNotice2(channel); }
inline void ShortValue(IChannelSender& s, uint16_t value) { s.SendShortValue(value); }
inline void Number(IChannelSender& s, int32_t value) { s.SendInt32(value); }
inline void Notice(IChannelSender& s, uint8_t channel, int32_t code, uint16_t value, std::string_view text) {
  s.SendChannelText(channel, static_cast<uint32_t>(code), value, text);
}
inline void IdRequest(IChannelSender& s, const Guid& id, std::string_view text) { s.SendTextAndGuid(text, id); }
inline void Triple(IChannelSender& s, uint16_t a, uint16_t b, std::span<const uint16_t> values) {
  s.SendValuesAndWords(a, b, values.first(kTripleWords));
}
inline void Flag(IChannelSender& s, bool value) { s.SendFlagCode8(value); }
inline void Int(IChannelSender& s, int32_t value) { s.SendUInt32C(static_cast<uint32_t>(value)); }
inline void Marker(IChannelSender& s) { s.SendUInt32D(static_cast<uint32_t>(kMarkerValue)); }
inline void Settings(IChannelSender& s, bool flag, const std::array<int32_t, 6>& values) {
  s.SendChannelFlagAndValues(kSettingsChannel, flag, values);
}
inline void Code(IChannelSender& s, int32_t value) { s.SendUInt32B(static_cast<uint32_t>(value)); }
inline void Id(IChannelSender& s, uint8_t channel, const Guid& id) { s.SendChannelGuid(channel, id); }
inline void Text(IChannelSender& s, std::string_view text) { s.SendTextB(text); }
inline void ServiceName(IChannelSender& s, std::string_view name) { s.SendTextC(name); }
inline void SessionKind(IChannelSender& s, uint16_t kind, std::string_view argument) {
  s.SendValueAndText(kind, argument);
}

}  // namespace korvi::remote_client_wire
