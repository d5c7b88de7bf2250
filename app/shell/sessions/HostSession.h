// One connection target of the app: a live host or a recording, reached over a
// protocol, a host and port, and a target inside that host, with the user's
// credentials and the screen that shows it while it runs.
//
// Threads: main thread. The password and the launch text are held in memory
// only and never appear in ToString or a log line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/sessions/SessionScreen.h"
#include "foundation/core/Event.h"

namespace korvi {

enum class HostSessionKind : int32_t { Host = 0, Recording = 1 };

std::string_view HostSessionKindName(HostSessionKind kind);

class HostSession : public std::enable_shared_from_this<HostSession> {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  struct KeyChangedArgs {
    HostSession* session;
    std::string oldKey;
  };
  struct StateChangedArgs {
    HostSession* session;
    int32_t state;  // 1 started, 0 stopped
  };

  static constexpr int32_t kDefaultLaunchOption = 12;

  HostSession(std::string protocol, std::string host, int32_t port, HostSessionKind kind, std::string target,
              std::string userName, std::string password, std::string displayName, std::string launchText);

  static std::string MakeKey(std::string_view protocol, std::string_view host, int32_t port, std::string_view target,
                             std::string_view userName);

  Event<KeyChangedArgs> KeyChanged;
  Event<StateChangedArgs> StateChanged;

  const std::string& Protocol() const { return protocol_; }
  const std::string& Host() const { return host_; }
  const std::string& Target() const { return target_; }
  const std::string& UserName() const { return user_name_; }
  const std::string& Password() const { return password_; }
  const std::string& LaunchText() const { return launch_text_; }
  const std::string& DisplayName() const { return display_name_; }
  int32_t Port() const { return port_; }
  HostSessionKind Kind() const { return kind_; }
  // Each setter raises KeyChanged with the key from before the change.
  void SetUserName(std::string value);
  void SetPassword(std::string value);
  void SetLaunchText(std::string value);

  const std::shared_ptr<ISessionScreen>& Screen() const { return screen_; }
  int32_t LaunchOption() const { return launch_option_; }
  void SetLaunchOption(int32_t option) { launch_option_ = option; }
  std::optional<TimePoint> LastUse() const { return last_use_; }
  void SetLastUse(std::optional<TimePoint> when) { last_use_ = when; }
  bool Started() const { return started_; }
  bool LaunchFlag() const { return launch_flag_; }
  void SetLaunchFlag(bool flag) { launch_flag_ = flag; }

  std::string Key() const { return MakeKey(protocol_, host_, port_, target_, user_name_); }
  std::string HostDisplay() const;
  // For log lines: never the password or the launch text.
  std::string ToString() const;

  // Creates the screen and waits for it to report its start (the session
  // must be held by a shared pointer for the screen to reach it). Does nothing
  // while the session runs or while a screen made by an earlier Start has not
  // yet reported, so a second Start never makes a second screen.
  void Start();
  // Lets the screen go and reports state 0.
  void Stop();

  // The factory Start asks for screens; installed at start-up (and by tests).
  static void SetScreenFactory(std::shared_ptr<ISessionScreenFactory> factory);
  // The clock of LastUse; the system clock unless a test installs its own.
  static void SetClock(std::function<TimePoint()> clock);
  static TimePoint Now();

 private:
  void ChangeKeyField(std::string& field, std::string value);
  void OnScreenStarted();

  std::string protocol_;
  std::string host_;
  std::string target_;
  std::string user_name_;
  std::string password_;
  std::string launch_text_;
  std::string display_name_;
  std::shared_ptr<ISessionScreen> screen_;
  Subscription screen_started_;
  Subscription screen_closed_;
  int32_t launch_option_ = kDefaultLaunchOption;
  int32_t port_;
  HostSessionKind kind_;
  std::optional<TimePoint> last_use_;
  bool started_ = false;
  bool launch_flag_ = false;
};

}  // namespace korvi
