// The plain records of one remote-client connect: what the connect was given
// and what the client learns while its session is set up (ConnectParameters),
// what is known of the connected session (ConnectDetails), and two small
// records of the same group (LabeledNumber, ValueBox).
//
// Plain values without locking: the remote client keeps its record under its
// own lock and hands out copies.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/clienterrors/ClientException.h"
#include "client/events/EngineEventArgs.h"
#include "client/events/Reference.h"

namespace korvi {

struct ConnectDetails {
  std::string HostName;
  Reference AuxObject1;
  int32_t Code = 0;
  std::string IdAText;
  std::string IdBText;
  Reference R1;
  Reference R2;
  uint8_t AuxFlag = 0;
  Reference AuxObject2;
  Reference AuxObject3;
  Reference R4;
};

struct ConnectParameters {
  std::string Scheme;
  int32_t Port = 0;
  std::string Host;
  std::string RemoteService;
  std::optional<std::string> LocalService;  // set by SelectService only
  std::string ModeText;
  std::string ConnectArgument;
  uint16_t SessionKind = 0;
  uint8_t ReceiveChannel = 0;
  uint8_t SendChannel = 0;
  int32_t OpenValue = 0;
  int32_t ChannelOption = 0;
  int32_t AcceptedChannelOption = 0;
  std::optional<PinnedCertificate> Certificate;
  std::optional<ConnectDetails> Details;
};

// Fills `details` from the session information: both identities as text, the
// references, the code, and the host of the address the record's third
// reference names (an EndpointDescriptor or the transport's connect details),
// or the default host name when it names none.
void FillDetails(ConnectDetails& details, const SessionInfoEventArgs& info);

struct LabeledNumber {
  Reference Label;
  int32_t Number = 0;
  // The label (when it holds text) and the number in the fixed format.
  std::string ToString() const;
};

struct ValueBox {
  Reference Value;
};

}  // namespace korvi
