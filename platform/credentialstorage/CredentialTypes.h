// The records of the URL credential storage: a protection space, a credential
// and how long it is kept, and the credentials of one space.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/credentialstorage/SecretText.h"

namespace korvi {

struct ProtectionSpace {
  std::string host;
  int32_t port = 0;
  std::string protocol;
  std::optional<std::string> realm;  // none: a space without a realm
  std::string authenticationMethod;
  friend auto operator<=>(const ProtectionSpace&, const ProtectionSpace&) = default;
};

enum class CredentialPersistence : int32_t { None = 0, ForSession = 1, Permanent = 2, Synchronizable = 3 };

struct UrlCredential {
  std::string user;
  SecretText password;
  CredentialPersistence persistence = CredentialPersistence::ForSession;
};

// Whether credentials of this persistence outlive the process.
inline bool IsKept(CredentialPersistence p) {
  return p == CredentialPersistence::Permanent || p == CredentialPersistence::Synchronizable;
}

// The credentials of one space by user name, and its default user.
struct SpaceCredentials {
  std::map<std::string, UrlCredential> credentials;
  std::optional<std::string> defaultUser;
};
using SpacesCredentials = std::map<ProtectionSpace, SpaceCredentials>;

}  // namespace korvi
