/*
 * Turns the credential storage into sorted display rows and carries deletions back to the storage
 * and to the sessions that hold copies. Reading and showing are separate steps: RowReader reads
 * without touching the presenter, ShowRows sorts, stores and notifies, and Reload runs both in
 * turn. Remove and ClearGroup change the storage first and reload last, so the rows shown come
 * from what the storage then holds.
 */
#include "app/shell/settings/StoredCredentialsPresenter.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "app/shell/sessions/SessionManager.h"
#include "app/shell/settings/SettingsTexts.h"
#include "foundation/text/EscapedText.h"
#include "platform/credentialstorage/CredentialStorageChoices.h"

namespace korvi {

namespace text = settings_text;

StoredCredentialsPresenter::StoredCredentialsPresenter(CredentialStorage* storage, SessionManager* sessions)
    : storage_(storage), sessions_(sessions) {}

CredentialStorage& StoredCredentialsPresenter::Storage() const {
  return storage_ != nullptr ? *storage_ : CredentialStorage::Shared();
}

SessionManager& StoredCredentialsPresenter::Sessions() const {
  return sessions_ != nullptr ? *sessions_ : SessionManager::Instance();
}

namespace {

std::vector<StoredCredentialsPresenter::Row> ReadRows(CredentialStorage& storage) {
  std::vector<StoredCredentialsPresenter::Row> rows;
  for (const ProtectionSpace& space : storage.AllProtectionSpaces()) {
    for (const auto& [user, credential] : storage.CredentialsFor(space)) {
      StoredCredentialsPresenter::Row row;
      // Whatever space KeychainCredentials does not claim as its own is put in the web-console
      // group.
      row.webConsole = !KeychainCredentials::IsOwnSpace(space);
      row.user = user;
      row.space = space;
      // Names come from the storage, which other programs can write: shown
      // with their control characters escaped.
      row.place = fmt::format(fmt::runtime(text::kCredentialPlaceFormat), EscapeControlCharacters(space.host),
                              space.port, EscapeControlCharacters(space.protocol));
      row.title = fmt::format(fmt::runtime(text::kCredentialRowFormat), EscapeControlCharacters(user), row.place);
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace

std::function<std::vector<StoredCredentialsPresenter::Row>()> StoredCredentialsPresenter::RowReader() const {
  // Only what the reading needs, so that it may outlive this presenter.
  return [storage = storage_] { return ReadRows(storage != nullptr ? *storage : CredentialStorage::Shared()); };
}

void StoredCredentialsPresenter::Reload() { ShowRows(RowReader()()); }

// False sorts before true, which puts the gateways first; within a group host, port and user
// decide, so ann at gw1 precedes bob at gw2. Losing the last row also ends edit mode.
void StoredCredentialsPresenter::ShowRows(std::vector<Row> rows) {
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return std::tie(a.webConsole, a.space.host, a.space.port, a.user) <
           std::tie(b.webConsole, b.space.host, b.space.port, b.user);
  });
  rows_ = std::move(rows);
  if (rows_.empty()) editing_ = false;
  Notify();
}

std::size_t StoredCredentialsPresenter::CountGroup(bool webConsole) const {
  return static_cast<std::size_t>(
      std::count_if(rows_.begin(), rows_.end(), [webConsole](const Row& r) { return r.webConsole == webConsole; }));
}

void StoredCredentialsPresenter::SetEditing(bool on) {
  // With no rows the mode stays off, yet listeners are still told.
  editing_ = on && !rows_.empty();
  Notify();
}

std::string StoredCredentialsPresenter::EditButtonTitle() const {
  return std::string(editing_ ? text::kDoneButton : text::kEditButton);
}

void StoredCredentialsPresenter::ForgetSessionPasswords(const Row& row) {
  if (row.webConsole) return;
  SessionManager& sessions = Sessions();
  // A session can be in either list, so both are searched. User and space must both match: the
  // same user's session at another gateway keeps its password.
  for (SessionList* list : {&sessions.Recent(), &sessions.Running()})
    for (const auto& [key, session] : list->Items())
      if (session->UserName() == row.user && KeychainCredentials::SpaceFor(*session) == row.space)
        session->SetPassword("");
}

void StoredCredentialsPresenter::Remove(std::size_t index) {
  if (index >= rows_.size()) return;
  // A copy, so that the row does not depend on rows_ while the storage and the sessions change.
  const Row row = rows_[index];
  Storage().RemoveCredential(row.user, row.space);
  ForgetSessionPasswords(row);
  Reload();
}

void StoredCredentialsPresenter::ClearGroup(bool webConsole) {
  KeychainCredentials credentials(Storage());
  credentials.RemoveStoredCredentials(webConsole);
  // The whole gateway group goes, so the sessions are cleared together instead of being matched
  // row by row.
  if (!webConsole) Sessions().ClearPasswords();
  Reload();
}

std::optional<std::string> StoredCredentialsPresenter::StorageNotice() const {
  if (!CredentialStorage::FileFallback()) return std::nullopt;
  return std::string(credential_choice::kFileFallbackNotice);
}

}  // namespace korvi
