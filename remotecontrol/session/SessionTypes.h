// The remote-control session's kinds, states and the argument records of its
// events. The records are plain structs; a "reference" is a std::any (empty
// meaning null), as everywhere in the client.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "client/events/Reference.h"
#include "foundation/clienterrors/FailureRecord.h"

namespace korvi {

// Set by the connect operation that was used and handed to the sign-in.
enum class SessionKind : uint16_t {
  Live = 1,       // ConnectToHost: remote control of the host named by the target
  Recording = 2,  // ConnectRecording: a recording the peer streams
  Playback = 3,   // ConnectPlayback: a recording through the playback scheme
};

enum class RemoteSessionState : int32_t { Idle = 0, Connecting = 1, Connected = 2, Closing = 3 };

struct SessionEmptyEventArgs {};

// Error, cause and detail of a failure report, with the failure's record
// (read once, where the session meets the failure). The two tests on Cause
// are false when it is empty.
struct SessionErrorEventArgs {
  std::exception_ptr Error;
  std::string Cause;
  Reference Detail;
  FailureRecord Failure;

  // The report of `error`, its record made from it.
  static SessionErrorEventArgs Of(std::exception_ptr error, std::string cause = {}, Reference detail = {});

  // The cause names a refused sign-in.
  bool IsSignInRefused() const;
  // The cause names a refused sign-in or a refused certificate.
  bool IsSignInOrCertificateRefused() const;
};

struct SessionIntEventArgs {
  int32_t Value = 0;
};

struct SessionBoolEventArgs {
  bool Value = false;
};

struct SessionDoubleEventArgs {
  double Value = 0.0;
};

struct SessionObjectEventArgs {
  Reference Value;
};

struct HostNoticeEventArgs {
  Reference Value;  // always null
  std::string Text;
  bool Flag1 = false;
  bool Flag2 = false;
  bool Flag3 = false;
  bool Flag4 = false;
};

struct HostMessageEventArgs {
  Reference Value;
  int32_t Number = 0;
};

}  // namespace korvi
