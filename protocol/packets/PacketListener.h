// What the packet receiver hands on: one operation per decoded message kind,
// plus the payload of data chunks. The connection core implements it.
//
// Every operation runs on the thread that feeds the receiver, in frame order;
// the receiver parses the next frame only after the operation has returned.
// OnChunkData, OnShortMessage28 and OnShortMessage29 may block for as long as
// their work takes (a slow channel consumer or an in-place TLS handshake paces
// the whole connection). An exception thrown by any operation ends the
// processing of the received block and leaves the receiver idle.
//
// Records are the whole frame, header included, decoded by their packed
// layout; record bytes beyond the frame's end read as zero. Which message code
// reaches which short-message operation is fixed in protocol/MessageCodes.h
// (kShortRoutes); OnChannelMessageN serves channel code N.
#pragma once

#include <cstdint>
#include <span>

#include "protocol/wire/ChannelMessages.h"
#include "protocol/wire/FrameLayer.h"
#include "protocol/wire/ShortMessages.h"

namespace korvi {

class IPacketListener {
 public:
  virtual ~IPacketListener() = default;

  // Data-chunk payload: one chunk, or several complete chunks of one received
  // block joined in order. Never empty.
  virtual void OnChunkData(std::span<const uint8_t> payload) = 0;

  // Short messages (first byte 0x00). The comment gives the code.
  virtual void OnShortMessage01(const ShortRecord15& record) = 0;    // 15
  virtual void OnShortMessage02(const ShortRecord6& record) = 0;     // 6
  virtual void OnShortMessage03(const ShortRecord2& record) = 0;     // 2
  virtual void OnShortMessage04(const ShortRecord18& record) = 0;    // 18
  virtual void OnShortMessage05(const ShortRecord1& record) = 0;     // 1
  virtual void OnShortMessage06(const ShortRecord64& record) = 0;    // 64
  virtual void OnShortMessage07() = 0;                               // 13, header only
  virtual void OnShortMessage08(const ShortRecord7& record) = 0;     // 8
  // 7: the peer's encryption notice. The receiver has already switched its
  // decryption to (value != 0) when this is called.
  virtual void OnShortMessage09(const ShortRecord7& record) = 0;
  virtual void OnShortMessage10(const ShortRecord9& record) = 0;     // 9
  virtual void OnShortMessage11(const ShortRecord3& record) = 0;     // 3
  virtual void OnShortMessage12(const ShortRecord66& record) = 0;    // 66
  virtual void OnShortMessage13(const ShortTextRecord& record) = 0;  // 21
  virtual void OnShortMessage14(const ShortRecord130& record) = 0;   // 130
  virtual void OnShortMessage15(const ShortRecord130& record) = 0;   // 133
  virtual void OnShortMessage16(const ShortRecordA& record) = 0;     // 131
  virtual void OnShortMessage17(const ShortRecordA& record) = 0;     // 132
  virtual void OnShortMessage18(const ShortRecord77& record) = 0;    // 77
  virtual void OnShortMessage19(const ShortRecord65& record) = 0;    // 65
  virtual void OnShortMessage20(const ShortRecord69& record) = 0;    // 69
  virtual void OnShortMessage21(const ShortRecord128& record) = 0;   // 128
  virtual void OnShortMessage22() = 0;                               // 11, header only
  virtual void OnShortMessage23(const ShortRecord68& record) = 0;    // 68
  virtual void OnShortMessage24(const ShortRecord73& record) = 0;    // 73
  virtual void OnShortMessage25(const ShortRecord76& record) = 0;    // 76
  virtual void OnShortMessage26(const ShortRecordB& record) = 0;     // 16
  virtual void OnShortMessage27(const ShortRecordC& record) = 0;     // 17
  // 20, header only: the peer asks for the in-place upgrade; returns when the
  // answer is sent and the upgrade has run.
  virtual void OnShortMessage28() = 0;
  // 78, header only: the peer's handshake follows at once; returns when the
  // upgrade has run.
  virtual void OnShortMessage29() = 0;
  virtual void OnShortMessage30(const ShortRecord129& record) = 0;   // 129

  // Channel messages (first byte 0xF9), by code.
  virtual void OnChannelMessage1(const ChannelRecord1& record) = 0;
  virtual void OnChannelMessage2(const ChannelRecord2& record) = 0;
  virtual void OnChannelMessage3(const ChannelOpenMessage& record) = 0;
  virtual void OnChannelMessage4(const ChannelRecord4& record) = 0;
  virtual void OnChannelMessage64(const ChannelRecord64& record) = 0;
  virtual void OnChannelMessage66(const ChannelRecord66& record) = 0;
  virtual void OnChannelMessage128(const ChannelRecord128& record) = 0;
  virtual void OnChannelMessage129(const ChannelRecord129& record) = 0;
  virtual void OnChannelMessage134(const ChannelRecord134& record) = 0;
  virtual void OnChannelMessage135(const ChannelRecord135& record) = 0;
  virtual void OnChannelMessage136(const ChannelRecord136& record) = 0;
  virtual void OnChannelMessage137(const ChannelRecord137& record) = 0;
  virtual void OnChannelMessage138(const ChannelRecord138& record) = 0;
  virtual void OnChannelMessage160(const ChannelRecord160& record) = 0;
  virtual void OnChannelMessage161(const ChannelRecord161& record) = 0;

  // Two- and five-byte messages, by their first byte.
  virtual void OnTwoByteMessageFB(const TwoByteRecord& record) = 0;
  virtual void OnTwoByteMessageFC(const TwoByteRecord& record) = 0;
  virtual void OnTwoByteMessageFD(const TwoByteRecord& record) = 0;
  virtual void OnTwoByteMessageFF(const ByteMessageFF& record) = 0;
  virtual void OnFiveByteMessageFE(const Int32MessageFE& record) = 0;
};

}  // namespace korvi
