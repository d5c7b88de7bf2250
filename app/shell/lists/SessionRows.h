// The rows of the session lists (recent hosts, running sessions, recent
// recordings) as a native list shows them, and what a row does, over the
// session manager and the list's screen. A row names the computer (the
// target inside the host), the host reached and the user, so two computers
// behind one gateway are two rows that read differently. No toolkit.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

namespace korvi {

class SessionManager;
namespace ui {
class ViewController;
}

enum class SessionListKind { RecentHosts, Running, RecentRecordings };

struct SessionRow {
  // The session's key in the session manager.
  std::string key;
  // The computer, else the host.
  std::string title;
  // The host, the user, protocol and port (SessionRowTexts.h).
  std::string details;

  bool operator==(const SessionRow&) const = default;
};

class SessionRowsPresenter {
 public:
  // sessions null: SessionManager::Instance(). `screen` is the list's screen:
  // a session opens on its navigation stack.
  SessionRowsPresenter(SessionListKind kind, SessionManager* sessions, ui::ViewController& screen);

  SessionListKind Kind() const { return kind_; }
  // The list's rows now, most recent first.
  std::vector<SessionRow> Rows() const;
  // What the list says while it is empty.
  std::string EmptyText() const;
  // Whether the user may remove rows (the recent lists).
  bool CanRemove() const { return kind_ != SessionListKind::Running; }

  // Starts the row's session (a running one keeps its screen) and shows its
  // screen; a row whose session has gone does nothing.
  void Open(const std::string& key) const;
  // Removes the row's session from the recent list.
  void Remove(const std::string& key) const;

 private:
  SessionManager& Sessions() const;

  SessionListKind kind_;
  SessionManager* sessions_;
  ui::ViewController& screen_;
};

}  // namespace korvi
