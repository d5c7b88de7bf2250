/*
 * Turns a session into a protection space, made of its host, port and protocol plus the app's two
 * constants, and keeps the password there under the user name. Saving and loading both build the
 * space through SpaceFor, so a password is found again only when all of these parts match.
 * Counting and removing start from the storage instead: they walk all its spaces and let
 * IsOwnSpace decide the group.
 */
#include "app/shell/credentials/KeychainCredentials.h"

#include <string>

#include "app/shell/launch/ShellTexts.h"

namespace korvi {

// The app's own spaces carry both its realm and its authentication method. A
// realm alone is a web server's to name: a site announcing the app's realm
// text is still a web console's credential.
bool KeychainCredentials::IsOwnSpace(const ProtectionSpace& space) {
  // The realm is optional, so its presence is tested before it is read; a space without one is not
  // the app's.
  return space.realm && *space.realm == shell_text::kCredentialRealm &&
         space.authenticationMethod == shell_text::kAuthenticationMethod;
}

namespace {

// Inverting takes the exact complement, so a space falls in one group and never in both.
bool Selected(const ProtectionSpace& space, bool invert) {
  const bool own = KeychainCredentials::IsOwnSpace(space);
  return invert ? !own : own;
}

}  // namespace

KeychainCredentials::KeychainCredentials() = default;

CredentialStorage& KeychainCredentials::Storage() {
  return storage_ != nullptr ? *storage_ : CredentialStorage::Shared();
}

ProtectionSpace KeychainCredentials::SpaceFor(const HostSession& session) {
  return ProtectionSpace{session.Host(), session.Port(), session.Protocol(), std::string(shell_text::kCredentialRealm),
                         std::string(shell_text::kAuthenticationMethod)};
}

void KeychainCredentials::LoadPassword(HostSession& session) {
  const auto credentials = Storage().CredentialsFor(SpaceFor(session));
  const auto it = credentials.find(session.UserName());
  // An empty stored password counts as none, so it cannot wipe one the session already holds.
  if (it != credentials.end() && !it->second.password.empty()) session.SetPassword(it->second.password);
}

void KeychainCredentials::SavePassword(const HostSession& session) {
  Storage().SetDefaultCredential(
      UrlCredential{session.UserName(), session.Password(), CredentialPersistence::Permanent}, SpaceFor(session));
}

void KeychainCredentials::RemoveStoredCredentials(bool invert) {
  CredentialStorage& storage = Storage();
  for (const ProtectionSpace& space : storage.AllProtectionSpaces()) {
    if (!Selected(space, invert)) continue;
    for (const auto& [user, credential] : storage.CredentialsFor(space)) storage.RemoveCredential(user, space);
  }
}

int32_t KeychainCredentials::CountStoredCredentials(bool invert) {
  CredentialStorage& storage = Storage();
  int32_t count = 0;
  // Credentials are counted, not spaces: two users kept for one host add 2.
  for (const ProtectionSpace& space : storage.AllProtectionSpaces())
    if (Selected(space, invert)) count += static_cast<int32_t>(storage.CredentialsFor(space).size());
  return count;
}

}  // namespace korvi
