// The stored passwords as a toolkit-free page model: one row per stored
// credential (the gateways' first, then the web consoles'), naming its user
// and where it is used, never its password; an edit mode in which each row
// can be deleted, and the two groups' clear actions. Deleting a gateway
// password also empties the copy a known session holds of it, so the next
// connect asks again.
//
// Threads: main thread only. Reading and deleting may wait for the secret
// service up to its call limit.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/credentials/KeychainCredentials.h"
#include "platform/credentialstorage/CredentialStorage.h"

namespace korvi {

class SessionManager;

class StoredCredentialsPresenter {
 public:
  struct Row {
    bool webConsole = false;  // false: a gateway's or host's sign-in
    std::string user;
    ProtectionSpace space;
    // "user at place" and the place, control characters shown escaped.
    std::string title;
    std::string place;
  };

  // storage null: the shared storage; sessions null: the app's own.
  explicit StoredCredentialsPresenter(CredentialStorage* storage = nullptr, SessionManager* sessions = nullptr);

  // Called after every change of rows or mode.
  std::function<void()> Changed;

  // Reads the stored credentials again.
  void Reload();
  // The reading alone, for a caller that reads on another thread (the
  // storage may wait for the secret service), and the showing of its rows.
  std::function<std::vector<Row>()> RowReader() const;
  void ShowRows(std::vector<Row> rows);
  const std::vector<Row>& Rows() const { return rows_; }
  std::size_t CountGroup(bool webConsole) const;

  bool Editing() const { return editing_; }
  void SetEditing(bool on);
  // "Edit", or "Done" while editing.
  std::string EditButtonTitle() const;

  // Deletes the row's credential; an index out of range changes nothing.
  void Remove(std::size_t index);
  // Deletes every credential of one group.
  void ClearGroup(bool webConsole);

  // What the user should know of where passwords are kept: that this run
  // keeps them in the private file, no secret service having answered; else nothing.
  std::optional<std::string> StorageNotice() const;

 private:
  CredentialStorage& Storage() const;
  SessionManager& Sessions() const;
  void ForgetSessionPasswords(const Row& row);
  void Notify() const {
    if (Changed) Changed();
  }

  CredentialStorage* storage_;
  SessionManager* sessions_;
  std::vector<Row> rows_;
  bool editing_ = false;
};

}  // namespace korvi
