/*
 * Builds the rows of one session list afresh on each call and acts on a row through its key.
 * Rows() takes the keys for the list's kind from the session manager, looks each one up and turns
 * the session into a title and a details line; Open() and Remove() go back to the manager with the
 * key a row carried. No row is cached here, so a key can outlive its session and each lookup
 * allows for that.
 */
#include "app/shell/lists/SessionRows.h"

#include <fmt/format.h>

#include "app/shell/lists/ListTexts.h"
#include "app/shell/lists/RecentListScreens.h"
#include "app/shell/lists/SessionRowTexts.h"
#include "app/shell/sessions/HostSession.h"
#include "app/shell/sessions/SessionManager.h"

namespace korvi {

namespace text = session_row_text;

namespace {

SessionRow RowOf(const std::string& key, const HostSession& session) {
  SessionRow row;
  row.key = key;
  // The name the link gave, when it gave one of its own; else the computer.
  const bool named = !session.DisplayName().empty() && session.DisplayName() != session.Host() &&
                     session.DisplayName() != session.Target();
  // With target pc-c and display name Lab the title is Lab; without the name it is pc-c, and with
  // no target either it is the host.
  row.title = named ? session.DisplayName() : !session.Target().empty() ? session.Target() : session.Host();
  const std::string address =
      session.Protocol() + std::string(list_text::kProtocolPortSeparator) + std::to_string(session.Port());
  // The format is chosen at run time, so fmt::runtime is needed to pass it. The user is handed
  // over in both cases, as fmt ignores an argument the format does not use.
  row.details = fmt::format(fmt::runtime(session.UserName().empty() ? text::kDetailsWithoutUserFormat : text::kDetailsFormat),
                            session.Host(), address, session.UserName());
  // An unnamed row already has the computer as its title, so only a named one gets it put in front
  // here.
  if (named && !session.Target().empty())
    row.details = fmt::format(fmt::runtime(text::kComputerDetailsFormat), session.Target(), row.details);
  return row;
}

}  // namespace

SessionRowsPresenter::SessionRowsPresenter(SessionListKind kind, SessionManager* sessions, ui::ViewController& screen)
    : kind_(kind), sessions_(sessions), screen_(screen) {}

SessionManager& SessionRowsPresenter::Sessions() const { return sessions_ ? *sessions_ : SessionManager::Instance(); }

std::vector<SessionRow> SessionRowsPresenter::Rows() const {
  SessionManager& sessions = Sessions();
  std::vector<std::string> keys;
  switch (kind_) {
    case SessionListKind::RecentHosts: keys = sessions.GetHostKeys(); break;
    case SessionListKind::Running: keys = sessions.GetRunningKeys(); break;
    case SessionListKind::RecentRecordings: keys = sessions.GetRecordingKeys(); break;
  }
  std::vector<SessionRow> rows;
  rows.reserve(keys.size());
  for (const std::string& key : keys) {
    // A key whose session went between the two looks has no row.
    if (auto session = sessions.FindSession(key)) rows.push_back(RowOf(key, *session));
  }
  return rows;
}

std::string SessionRowsPresenter::EmptyText() const {
  switch (kind_) {
    case SessionListKind::RecentHosts: return std::string(text::kNoHosts);
    case SessionListKind::Running: return std::string(text::kNoSessions);
    case SessionListKind::RecentRecordings: return std::string(text::kNoRecordings);
  }
  // Reached only when kind_ holds none of the enumerators; leaving out a default lets the compiler
  // warn about a new kind without a case.
  return {};
}

void SessionRowsPresenter::Open(const std::string& key) const {
  auto session = Sessions().FindSession(key);
  if (!session) return;
  // The recent lists start their session; a running one is shown as it is.
  if (kind_ != SessionListKind::Running) session->Start();
  PushSessionScreenOrLog(screen_, *session);
}

void SessionRowsPresenter::Remove(const std::string& key) const {
  if (CanRemove()) Sessions().RemoveRecent(key);
}

}  // namespace korvi
