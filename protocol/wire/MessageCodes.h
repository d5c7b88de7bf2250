// The one table of message-code choices the protocol leaves to us: which code
// each sending operation writes, and which listener operation serves each
// received short-message code. Sender, receiver and their tests all read it.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>

namespace korvi::message_codes {

// ---- Sending side -------------------------------------------------------

// 32-bit short messages. SendUInt32A carries the opening's value 1252.
constexpr uint8_t kSendUInt32A = 5;
constexpr uint8_t kSendUInt32B = 6;
constexpr uint8_t kSendUInt32C = 15;
constexpr uint8_t kSendUInt32D = 66;
constexpr uint8_t kSendInt32 = 70;

// One-text short messages; their areas are 240, 64, 128, 64 and 240 bytes.
constexpr uint8_t kSendTextA = 9;
constexpr uint8_t kSendTextB = 10;
constexpr uint8_t kSendTextC = 12;
constexpr uint8_t kSendTextD = 14;
constexpr uint8_t kSendTextE = 71;

// Header-only short messages.
constexpr uint8_t kSendUpgradeExpected = 20;   // SendCode20
constexpr uint8_t kSendHandshakeFollows = 78;  // SendCode78: the answer to the peer's upgrade request
constexpr uint8_t kSendKeepAlive = 13;         // SendCode13: the channel pump's keep-alive

// The encryption-on notice: SendFlagCode7(true), a code-7 record with value 1,
// the same code the peer uses for its own notice.
constexpr uint8_t kEncryptionNotice = 7;
constexpr uint8_t kValueNotice = 8;

// Channel messages.
constexpr uint8_t kSendChannelValue = 1;       // SendChannelValue (channel, u16)
constexpr uint8_t kSendChannelOneValue = 4;    // SendChannelOneValue (u16), channel 1
constexpr uint8_t kSendChannelNotice1 = 133;   // open request
constexpr uint8_t kSendChannelNotice2 = 2;     // close
constexpr uint8_t kSendChannelNotice3 = 134;   // input-control release
constexpr uint8_t kSendSwitch = 129;           // SendSwitch5 and SendSwitch7 (shrinking data record)
constexpr uint8_t kSwitchChannel = 1;          // channel of SendSwitch5, SendSwitch7, SendChannelOneValue

// The fixed 16-byte text field of SendWordList (at most 15 bytes are sent).
constexpr const char* kWordListName = "Korvi";
constexpr uint16_t kWordListFirst = 10;
constexpr uint16_t kWordListSecond = 8;

// ---- Receiving side -----------------------------------------------------

// Codes whose records have no fixed code of their own.
constexpr uint8_t kShortCodeRecordA = 131;
constexpr uint8_t kShortCodeRecordASecond = 132;
constexpr uint8_t kShortCodeRecord130Second = 133;
constexpr uint8_t kShortCodeRecordB = 16;
constexpr uint8_t kShortCodeRecordC = 17;
constexpr uint8_t kShortCodeSignal = 11;  // header only

// The short-message handlers, numbered as the listener's OnShortMessageNN.
enum class ShortHandler : uint8_t {
  None = 0,
  H01 = 1, H02, H03, H04, H05, H06, H07, H08, H09, H10,
  H11, H12, H13, H14, H15, H16, H17, H18, H19, H20,
  H21, H22, H23, H24, H25, H26, H27, H28, H29, H30,
};

struct ShortRoute {
  uint8_t code;
  ShortHandler handler;
};

// Every received short-message code with a handler; all others are logged and
// dropped. Handlers that share one record type serve different codes.
constexpr std::array<ShortRoute, 30> kShortRoutes{{
    {15, ShortHandler::H01},   // one int32
    {6, ShortHandler::H02},    // one int32: the peer's reason
    {2, ShortHandler::H03},    // GUID and text
    {18, ShortHandler::H04},   // host information
    {1, ShortHandler::H05},    // hello
    {64, ShortHandler::H06},   // protocol version
    {13, ShortHandler::H07},   // header only: keep-alive
    {8, ShortHandler::H08},    // value notice
    {7, ShortHandler::H09},    // encryption notice: switches decryption
    {9, ShortHandler::H10},    // text (240)
    {3, ShortHandler::H11},    // u16 and text
    {66, ShortHandler::H12},   // one int32
    {21, ShortHandler::H13},   // text (255)
    {130, ShortHandler::H14},  // peer record
    {kShortCodeRecord130Second, ShortHandler::H15},
    {kShortCodeRecordA, ShortHandler::H16},
    {kShortCodeRecordASecond, ShortHandler::H17},
    {77, ShortHandler::H18},   // GUID
    {65, ShortHandler::H19},   // int64
    {69, ShortHandler::H20},   // data notice
    {128, ShortHandler::H21},  // fixed-size host-option list
    {kShortCodeSignal, ShortHandler::H22},
    {68, ShortHandler::H23},   // one int32
    {73, ShortHandler::H24},   // timed notice
    {76, ShortHandler::H25},   // two int32
    {kShortCodeRecordB, ShortHandler::H26},
    {kShortCodeRecordC, ShortHandler::H27},
    {20, ShortHandler::H28},   // header only: the peer asks for the in-place upgrade
    {78, ShortHandler::H29},   // header only: the peer's handshake follows
    {129, ShortHandler::H30},  // host-option list
}};

// The handler of a received short-message code, None when it has none.
constexpr ShortHandler ShortHandlerFor(uint8_t code) {
  for (const ShortRoute& route : kShortRoutes)
    if (route.code == code) return route.handler;
  return ShortHandler::None;
}

constexpr bool RoutesAreUnique() {
  for (std::size_t i = 0; i < kShortRoutes.size(); ++i)
    for (std::size_t j = i + 1; j < kShortRoutes.size(); ++j)
      if (kShortRoutes[i].code == kShortRoutes[j].code || kShortRoutes[i].handler == kShortRoutes[j].handler)
        return false;
  return true;
}
static_assert(RoutesAreUnique(), "every short code reaches one handler and every handler serves one code");

}  // namespace korvi::message_codes
