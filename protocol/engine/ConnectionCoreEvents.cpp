/*
 * Removes the subscribers of each event in the struct with a single call, one event after another
 * in declaration order.
 */
#include "protocol/engine/ConnectionCoreEvents.h"

namespace korvi {

// The list is kept by hand: an event added to the struct needs a line here too, or its subscribers
// would outlive this call.
void ConnectionCoreEvents::DropSubscribers() {
  SessionEstablished.Clear();
  PeerTextReceived.Clear();
  TextNotice.Clear();
  StatusChanged.Clear();
  ConnectionFailed.Clear();
  Disconnected.Clear();
  PeerErrorReceived.Clear();
  PeerReasonReceived.Clear();
  BlockReceived.Clear();
  Block2Received.Clear();
  ChannelValueReceived.Clear();
  DataNoticeReceived.Clear();
  PeerSignalReceived.Clear();
  TimedNotice.Clear();
  FiveByteValueReceived.Clear();
  ByteNoticeReceived.Clear();
  ChannelIdentityReceived.Clear();
  ChannelTextReceived.Clear();
  EncryptionNotice.Clear();
  ValueNotice.Clear();
  SessionInfoReceived.Clear();
  PeerRecordReceived.Clear();
  PeerRecord2Received.Clear();
  ChannelCountersReceived.Clear();
  FlaggedTextReceived.Clear();
  Value64Received.Clear();
  ChannelIntsReceived.Clear();
  Value32Received.Clear();
  ChannelBlockReceived.Clear();
}

}  // namespace korvi
