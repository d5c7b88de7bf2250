// What the owner of a client connection offers it: its channel participants,
// the values the sign-in needs, and the engine's notifications it takes.
#pragma once

#include <cstdint>
#include <memory>

#include "client/events/Reference.h"
#include "foundation/text/Guid.h"
#include "protocol/engine/ChannelParticipant.h"

namespace korvi {

class IConnectionHost {
 public:
  virtual ~IConnectionHost() = default;
  virtual void OnHostValueA(const Guid& value) = 0;
  virtual void OnHostValueB(const Guid& value) = 0;
  virtual void OnWideValue(int64_t value, bool second) = 0;
  virtual std::shared_ptr<IChannelHandler> ChannelHandler() = 0;
  virtual std::shared_ptr<IChannelSource> ChannelSource() = 0;
  virtual bool WantsExtendedNotifications() = 0;
  virtual Reference ExtendedHost() = 0;
  virtual uint16_t SessionKind() = 0;
  virtual std::string ConnectArgument() = 0;
  virtual void OnPeerRecord(uint32_t number, uint16_t code, const Reference& reference) = 0;
  virtual void OnChannelReady(const Reference& reference) = 0;
  virtual void OnSessionReady(const Reference& reference) = 0;
};

// Implemented by a host whose WantsExtendedNotifications answers true.
class IConnectionHostEvents {
 public:
  virtual ~IConnectionHostEvents() = default;
  virtual void OnValueA(uint32_t value) = 0;
  virtual void OnNotice() = 0;
  virtual void OnValueB(uint32_t value) = 0;
  virtual void OnValueC(uint32_t value) = 0;
  virtual void OnId(const Guid& id) = 0;
  virtual void OnValue(int64_t value) = 0;
};

}  // namespace korvi
