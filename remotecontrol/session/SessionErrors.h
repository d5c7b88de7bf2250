// The failures of the remote-control channel's opening.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/clienterrors/ClientException.h"

namespace korvi {

// The host answered the channel's opening with an encoding other than plain or zlib.
class ChannelEncodingException : public ProtocolException {
 public:
  explicit ChannelEncodingException(uint16_t encoding)
      : ProtocolException("the host opened the remote-control channel with encoding " + std::to_string(encoding)) {}
};

// A live host's capability value is outside what this viewer speaks.
class HostCapabilityException : public ProtocolException {
 public:
  explicit HostCapabilityException(uint16_t value)
      : ProtocolException("the host's remote-control capability " + std::to_string(value) + " is not supported") {}
};

// The same for a recording's peer.
class PlaybackCapabilityException : public OperationException {
 public:
  explicit PlaybackCapabilityException(uint16_t value)
      : OperationException("the recording's capability " + std::to_string(value) + " is not supported") {}
};

}  // namespace korvi
