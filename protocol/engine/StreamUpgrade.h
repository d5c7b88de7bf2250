// The in-place TLS upgrade of a live connection: runs the handshake of an
// upgrader from the fallback provider over the transport's current stream and
// returns the encrypted stream, which the receive loop and the sender switch
// to once the block that asked for it is processed.
//
// Threads: runs on the receive loop, inside the processing of one block, so
// nothing reads the transport's stream meanwhile; sends of other tasks that
// take a pass of the send hold wait until the handshake is over.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "protocol/transport/Transport.h"

namespace korvi {

class SendHold;

struct StreamUpgradeSetup {
  uint8_t mode = 0;  // only a core in mode 0 upgrades
  std::shared_ptr<ITransport> transport;
  std::string host;  // the name the server certificate must match
  std::shared_ptr<SendHold> hold;
  // The answer that tells the peer the handshake follows, when there is one.
  // It is sent with the hold already on, so no other send comes between it
  // and the handshake, and before the mode and the upgrader are checked.
  std::function<void()> answer;
  // Receives the upgrader as soon as it exists, so that closing the connection
  // releases it even while the handshake runs or after it failed.
  std::function<void(std::shared_ptr<IStreamUpgrader>)> keepUpgrader;
  // Ends the handshake's waits on the peer.
  std::stop_token stop;
};

// Runs the handshake and returns the encrypted stream; sets the transport's
// flush-after-write flag to the upgrader's. ClientException (reported) when the
// mode is not 0, no upgrader can be made or the handshake yields no stream; a
// failing handshake's own exception passes through. Whatever happens, a kind 1
// transport is unpaused again.
//
// The send hold goes on before the answer. On failure it is released; on
// success it stays on, because a send that reached the old stream after the
// handshake would break the encrypted session: the caller releases it once
// the writer has moved to the returned stream.
std::shared_ptr<Stream> UpgradeStreamInPlace(const StreamUpgradeSetup& setup);

}  // namespace korvi
