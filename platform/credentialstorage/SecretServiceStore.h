// Permanent credentials in the desktop's secret service (the Secret Service
// D-Bus API that GNOME Keyring and KWallet serve), through libsecret: one item
// per credential in the default collection, under the app's schema, with the
// protection space, the user name, whether it is the space's default and the
// storage's application-data folder as attributes and the password as the
// secret. Every call runs under the deadline it is given; a call that fails or
// runs out of time throws KeptCredentialsUnavailable.
//
// Threads: any; the storage's lock orders the calls.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/credentialstorage/KeptCredentials.h"

namespace korvi {

class ServiceDeadline;

class SecretServiceStore : public IKeptCredentials {
 public:
  // The process's connection to the service, opened on first use under
  // deadline; throws KeptCredentialsUnavailable when there is no session bus
  // or nothing on it answers for the service in time.
  static SecretServiceStore Open(const std::string& folder, ServiceDeadline& deadline);

  std::vector<ProtectionSpace> Spaces() override;
  std::map<std::string, UrlCredential> CredentialsFor(const ProtectionSpace& space) override;
  std::optional<UrlCredential> DefaultCredential(const ProtectionSpace& space) override;
  void Set(const UrlCredential& credential, const ProtectionSpace& space, bool makeDefault) override;
  void ClearDefault(const ProtectionSpace& space) override;
  bool Remove(const std::string& user, const ProtectionSpace& space) override;

 private:
  struct Connection;
  SecretServiceStore(std::shared_ptr<Connection> connection, std::string folder, ServiceDeadline& deadline)
      : connection_(std::move(connection)), folder_(std::move(folder)), deadline_(&deadline) {}

  std::shared_ptr<Connection> connection_;
  std::string folder_;
  ServiceDeadline* deadline_;
};

}  // namespace korvi
