// What the storage asks of the place its permanent credentials are kept in:
// the desktop's secret service, or the private file where none answers. Each
// call is one whole change; the storage orders calls between processes.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/credentialstorage/CredentialTypes.h"

namespace korvi {

// The place did not answer (in time) or refused: the storage turns to the file.
class KeptCredentialsUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IKeptCredentials {
 public:
  virtual ~IKeptCredentials() = default;

  // Every space that holds at least one credential.
  virtual std::vector<ProtectionSpace> Spaces() = 0;
  // The space's credentials by user name, with their passwords.
  virtual std::map<std::string, UrlCredential> CredentialsFor(const ProtectionSpace& space) = 0;
  virtual std::optional<UrlCredential> DefaultCredential(const ProtectionSpace& space) = 0;
  // Keeps the credential under its user name, replacing one of that name; it
  // is the space's default when makeDefault is set or the one it replaces was.
  virtual void Set(const UrlCredential& credential, const ProtectionSpace& space, bool makeDefault) = 0;
  // The space has no default any more; its credentials stay.
  virtual void ClearDefault(const ProtectionSpace& space) = 0;
  // Whether a credential of that user was there.
  virtual bool Remove(const std::string& user, const ProtectionSpace& space) = 0;
};

}  // namespace korvi
