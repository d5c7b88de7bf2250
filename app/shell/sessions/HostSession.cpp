/*
 * Runs the life of one session: Start gets a screen from the installed factory and subscribes to
 * it, the screen's events then lead to OnScreenStarted or Stop, and both report through
 * StateChanged. Field changes go through ChangeKeyField, which reports the former key so that a
 * holder such as SessionList can move its entry. The factory and the clock are shared by the
 * sessions and guarded by one mutex, held just long enough to copy or replace them.
 */
#include "app/shell/sessions/HostSession.h"

#include <fmt/format.h>

#include <mutex>

#include "app/shell/launch/ShellTexts.h"
#include "foundation/core/KorviError.h"
#include "platform/ui/MainLoop.h"

namespace korvi {

namespace {

struct Statics {
  std::mutex mutex;
  std::shared_ptr<ISessionScreenFactory> factory;
  std::function<HostSession::TimePoint()> clock;
};

Statics& Shared() {
  static Statics statics;
  return statics;
}

// A key part with the separator and the escape character escaped, so that
// fields holding the separator cannot make two sessions share a key.
std::string EscapeKeyPart(std::string_view part) {
  std::string out;
  out.reserve(part.size());
  for (char c : part) {
    // Escaping '%' as well keeps different parts different: "a|b" becomes "a%7Cb", while a literal
    // "a%7Cb" becomes "a%257Cb".
    if (c == '%')
      out += "%25";
    else if (c == '|')
      out += "%7C";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

std::string_view HostSessionKindName(HostSessionKind kind) {
  return kind == HostSessionKind::Host ? "Host" : "Recording";
}

HostSession::HostSession(std::string protocol, std::string host, int32_t port, HostSessionKind kind,
                         std::string target, std::string userName, std::string password, std::string displayName,
                         std::string launchText)
    : protocol_(std::move(protocol)),
      host_(std::move(host)),
      target_(std::move(target)),
      user_name_(std::move(userName)),
      password_(std::move(password)),
      launch_text_(std::move(launchText)),
      display_name_(std::move(displayName)),
      port_(port),
      kind_(kind) {}

// Kind, password and launch text are not part of the key, so a host and a recording with the same
// five fields share one.
std::string HostSession::MakeKey(std::string_view protocol, std::string_view host, int32_t port,
                                 std::string_view target, std::string_view userName) {
  return fmt::format(fmt::runtime(shell_text::kKeyFormat), EscapeKeyPart(protocol), EscapeKeyPart(host), port,
                     EscapeKeyPart(target), EscapeKeyPart(userName));
}

void HostSession::ChangeKeyField(std::string& field, std::string value) {
  // The old key must be built before the assignment. The event is raised even when the key stays
  // the same, as with a password change; oldKey then equals Key().
  std::string old_key = Key();
  field = std::move(value);
  KeyChanged.Raise(KeyChangedArgs{this, std::move(old_key)});
}

void HostSession::SetUserName(std::string value) { ChangeKeyField(user_name_, std::move(value)); }
void HostSession::SetPassword(std::string value) { ChangeKeyField(password_, std::move(value)); }
void HostSession::SetLaunchText(std::string value) { ChangeKeyField(launch_text_, std::move(value)); }

std::string HostSession::HostDisplay() const {
  return fmt::format(fmt::runtime(shell_text::kHostDisplayFormat), host_);
}

std::string HostSession::ToString() const {
  return fmt::format(fmt::runtime(shell_text::kSessionLogFormat), target_, HostSessionKindName(kind_), host_,
                     protocol_, port_, user_name_);
}

void HostSession::Start() {
  if (started_ || screen_) return;
  std::shared_ptr<ISessionScreenFactory> factory;
  {
    // CreateScreen runs after this lock is let go, since a factory that called Now() would
    // otherwise block on the non-recursive mutex.
    std::lock_guard lock(Shared().mutex);
    factory = Shared().factory;
  }
  if (!factory) throw InvalidOperationError("no screen factory is installed for host sessions");
  auto screen = factory->CreateScreen(*this);
  if (!screen) throw InvalidOperationError("the screen factory made no screen");
  // The session owns the screen and the subscriptions, so a shared pointer in the handlers could
  // keep it alive in a cycle; lock() also holds the session while a handler runs.
  std::weak_ptr<HostSession> weak = weak_from_this();
  screen_started_ = screen->SessionStarted().Subscribe([weak](const NoArgs&) {
    if (auto alive = weak.lock()) alive->OnScreenStarted();
  });
  screen_closed_ = screen->Closed().Subscribe([weak](const NoArgs&) {
    if (auto alive = weak.lock()) alive->Stop();
  });
  screen_ = std::move(screen);
}

void HostSession::OnScreenStarted() {
  // State and last use are set before the event, so subscribers read the new values.
  started_ = true;
  last_use_ = Now();
  StateChanged.Raise(StateChangedArgs{this, 1});
}

void HostSession::Stop() {
  started_ = false;
  // Closing the subscriptions first keeps the outgoing screen from calling back into this session.
  screen_started_.Close();
  screen_closed_.Close();
  // The screen may be the one raising the event that stops us: it is let go
  // on a later turn of the main loop, not in the middle of its own call.
  if (auto screen = std::move(screen_)) {
    if (ui::MainLoop* loop = ui::MainLoop::Current()) loop->Post([screen]() mutable { screen.reset(); });
  }
  StateChanged.Raise(StateChangedArgs{this, 0});
}

void HostSession::SetScreenFactory(std::shared_ptr<ISessionScreenFactory> factory) {
  std::lock_guard lock(Shared().mutex);
  Shared().factory = std::move(factory);
}

void HostSession::SetClock(std::function<TimePoint()> clock) {
  std::lock_guard lock(Shared().mutex);
  Shared().clock = std::move(clock);
}

HostSession::TimePoint HostSession::Now() {
  std::function<TimePoint()> clock;
  {
    std::lock_guard lock(Shared().mutex);
    clock = Shared().clock;
  }
  return clock ? clock() : std::chrono::system_clock::now();
}

}  // namespace korvi
