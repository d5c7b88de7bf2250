// The passwords of gateway and host sign-ins, kept in the credential storage
// (never in the settings). A password is kept for the host, port, protocol
// and user name it was typed for, so it is only ever offered to that host:
// a launch link naming another host cannot make the app sign in there with
// it. The app's credentials carry the app's realm; every other realm (the web
// consoles' sites) forms the second group.
//
// Threads: main thread; the storage orders its own access.
#pragma once

#include <cstdint>

#include "app/shell/sessions/HostSession.h"
#include "platform/credentialstorage/CredentialStorage.h"

namespace korvi {

class KeychainCredentials {
 public:
  // Over the shared storage, or the given one.
  KeychainCredentials();
  explicit KeychainCredentials(CredentialStorage& storage) : storage_(&storage) {}

  // The app's protection space of a session.
  static ProtectionSpace SpaceFor(const HostSession& session);
  // Whether a space is one of the app's own (a gateway's or host's sign-in),
  // not a web console's.
  static bool IsOwnSpace(const ProtectionSpace& space);

  // Sets the session's password to the one kept for its host, port,
  // protocol and user name, when there is one; else leaves it.
  void LoadPassword(HostSession& session);
  // Keeps the session's password permanently, replacing an earlier one.
  void SavePassword(const HostSession& session);

  void RemoveGatewayCredentials() { RemoveStoredCredentials(false); }
  void RemoveWebConsoleCredentials() { RemoveStoredCredentials(true); }
  int32_t CountGatewayCredentials() { return CountStoredCredentials(false); }
  int32_t CountWebConsoleCredentials() { return CountStoredCredentials(true); }

  // invert false: the app's own spaces (its realm and its authentication
  // method); true: every other space, those without a realm included.
  void RemoveStoredCredentials(bool invert);
  int32_t CountStoredCredentials(bool invert);

 private:
  CredentialStorage& Storage();
  CredentialStorage* storage_ = nullptr;  // null: the shared storage of the moment
};

}  // namespace korvi
