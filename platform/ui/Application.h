// The application object: its state (active, inactive, background), its
// delegate's launch and URL hooks, background tasks with expiration handlers,
// and the URLs it asked the system to open. A test plays the system: it
// launches the app, sends it to the background and back, hands it a URL and
// lets background time run out. Main thread only, except the background-task
// calls, which any thread may make.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korvi::ui {

class Application;

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

using LaunchOptions = std::map<std::string, std::any>;

class IApplicationDelegate {
 public:
  virtual ~IApplicationDelegate() = default;
  virtual bool WillFinishLaunching(Application&, const LaunchOptions&) { return true; }
  virtual bool DidFinishLaunching(Application&, const LaunchOptions&) { return true; }
  // A URL of the app's own scheme was opened; true when the app took it.
  virtual bool OpenUrl(Application&, const std::string&, const LaunchOptions&) { return false; }
  virtual void WillResignActive(Application&) {}
  virtual void DidEnterBackground(Application&) {}
  virtual void WillEnterForeground(Application&) {}
  virtual void DidBecomeActive(Application&) {}
  virtual void WillTerminate(Application&) {}
};

// A background task's identifier; kInvalidBackgroundTask is never handed out.
using BackgroundTaskId = int64_t;
constexpr BackgroundTaskId kInvalidBackgroundTask = 0;

class Application {
 public:
  static Application& Shared();

  ApplicationState State() const { return state_; }
  IApplicationDelegate* Delegate() const { return delegate_; }

  // The system starts the app: the delegate's two launch hooks, then active.
  bool Launch(IApplicationDelegate* delegate, const LaunchOptions& options = {});
  // The user leaves the app, and comes back to it.
  void EnterBackgroundByUser();
  void EnterForegroundByUser();
  // The system ends the app: the delegate hears it will terminate.
  void TerminateBySystem();
  // The system hands the app a URL of its scheme.
  bool OpenUrlBySystem(const std::string& url, const LaunchOptions& options = {});

  // Any thread: asks for time to finish work in the background; the
  // expiration handler runs (on the main thread) if that time runs out first.
  BackgroundTaskId BeginBackgroundTask(const std::string& name, std::function<void()> expiration);
  // Any thread: ends a task; an unknown or ended identifier is ignored (false).
  bool EndBackgroundTask(BackgroundTaskId id);
  std::size_t ActiveBackgroundTaskCount() const;
  // The system's background time runs out: every active task's expiration
  // handler runs, then tasks their handlers did not end are ended by force.
  // Returns how many had to be ended by force.
  std::size_t ExpireBackgroundTasksBySystem();

  // Asks the system to open a URL; the request is recorded and handed to the
  // opener when one is set (the desktop's browser launcher), which answers;
  // else the answer is whether URLs can be opened (true unless a test says
  // otherwise).
  bool OpenUrl(const std::string& url);
  // Main thread: the system's way of opening URLs; empty: none.
  void SetUrlOpener(std::function<bool(const std::string&)> opener) { url_opener_ = std::move(opener); }
  const std::vector<std::string>& OpenedUrls() const { return opened_urls_; }
  void SetCanOpenUrls(bool can) { can_open_urls_ = can; }

  bool IdleTimerDisabled() const { return idle_timer_disabled_; }
  void SetIdleTimerDisabled(bool disabled) { idle_timer_disabled_ = disabled; }
  bool NetworkActivityIndicatorVisible() const { return network_indicator_; }
  void SetNetworkActivityIndicatorVisible(bool visible) { network_indicator_ = visible; }

  // Back to a fresh, unlaunched, inactive application (between tests).
  void Reset();

 private:
  Application() = default;
  struct Task {
    std::string name;
    std::function<void()> expiration;
  };
  ApplicationState state_ = ApplicationState::Inactive;
  IApplicationDelegate* delegate_ = nullptr;
  mutable std::mutex tasks_mutex_;  // guards tasks_ and next_task_
  std::map<BackgroundTaskId, Task> tasks_;
  BackgroundTaskId next_task_ = 1;
  std::vector<std::string> opened_urls_;
  bool can_open_urls_ = true;
  std::function<bool(const std::string&)> url_opener_;
  bool idle_timer_disabled_ = false;
  bool network_indicator_ = false;
};

}  // namespace korvi::ui
