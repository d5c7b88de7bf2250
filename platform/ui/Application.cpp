/*
 * Drives the shared application through launch, background, foreground and termination, and keeps
 * the table of background tasks. Where a step changes state_, it stores the new value before
 * telling the delegate and then the notification center, so both read the new state. The delegate
 * is a raw pointer that Launch stores and Reset clears, so it must outlive its use here. Lifecycle
 * steps begin with RequireMainThread, while the task calls share tasks_ and next_task_ under
 * tasks_mutex_.
 */
#include "platform/ui/Application.h"

#include "platform/ui/MainLoop.h"
#include "platform/ui/Notifications.h"

namespace korvi::ui {

Application& Application::Shared() {
  static Application app;
  return app;
}

bool Application::Launch(IApplicationDelegate* delegate, const LaunchOptions& options) {
  RequireMainThread("Application::Launch");
  delegate_ = delegate;
  state_ = ApplicationState::Inactive;
  bool ok = true;
  // The && runs DidFinishLaunching only when WillFinishLaunching returned true. The combined
  // answer goes back to the caller and does not hold up the move to Active.
  if (delegate_) ok = delegate_->WillFinishLaunching(*this, options) && delegate_->DidFinishLaunching(*this, options);
  state_ = ApplicationState::Active;
  if (delegate_) delegate_->DidBecomeActive(*this);
  NotificationCenter::Default().Post(notification::kDidBecomeActive);
  return ok;
}

void Application::EnterBackgroundByUser() {
  RequireMainThread("Application::EnterBackgroundByUser");
  if (state_ == ApplicationState::Background) return;
  // Leaving from Active passes through Inactive first. An application that is already Inactive
  // skips the resign step and goes straight to Background.
  if (state_ == ApplicationState::Active) {
    state_ = ApplicationState::Inactive;
    if (delegate_) delegate_->WillResignActive(*this);
    NotificationCenter::Default().Post(notification::kWillResignActive);
  }
  state_ = ApplicationState::Background;
  if (delegate_) delegate_->DidEnterBackground(*this);
  NotificationCenter::Default().Post(notification::kDidEnterBackground);
}

void Application::EnterForegroundByUser() {
  RequireMainThread("Application::EnterForegroundByUser");
  if (state_ != ApplicationState::Background) return;
  // The delegate and observers of the foreground step see Inactive; Active is set only after they
  // have returned.
  state_ = ApplicationState::Inactive;
  if (delegate_) delegate_->WillEnterForeground(*this);
  NotificationCenter::Default().Post(notification::kWillEnterForeground);
  state_ = ApplicationState::Active;
  if (delegate_) delegate_->DidBecomeActive(*this);
  NotificationCenter::Default().Post(notification::kDidBecomeActive);
}

void Application::TerminateBySystem() {
  RequireMainThread("Application::TerminateBySystem");
  if (delegate_) delegate_->WillTerminate(*this);
}

bool Application::OpenUrlBySystem(const std::string& url, const LaunchOptions& options) {
  RequireMainThread("Application::OpenUrlBySystem");
  return delegate_ ? delegate_->OpenUrl(*this, url, options) : false;
}

BackgroundTaskId Application::BeginBackgroundTask(const std::string& name, std::function<void()> expiration) {
  std::lock_guard lock(tasks_mutex_);
  // Identifiers count up from 1, so the invalid value 0 is not handed out, and an ended task's
  // number is not reused before Reset.
  const BackgroundTaskId id = next_task_++;
  tasks_.emplace(id, Task{name, std::move(expiration)});
  return id;
}

bool Application::EndBackgroundTask(BackgroundTaskId id) {
  std::lock_guard lock(tasks_mutex_);
  return tasks_.erase(id) > 0;
}

std::size_t Application::ActiveBackgroundTaskCount() const {
  std::lock_guard lock(tasks_mutex_);
  return tasks_.size();
}

std::size_t Application::ExpireBackgroundTasksBySystem() {
  RequireMainThread("Application::ExpireBackgroundTasksBySystem");
  std::map<BackgroundTaskId, Task> expiring;
  {
    std::lock_guard lock(tasks_mutex_);
    // Works on a copy, because handlers that end their tasks change tasks_ during the loop. A task
    // begun by a handler is not in the copy and stays active.
    expiring = tasks_;
  }
  // Handlers run without the lock: they end their tasks through EndBackgroundTask.
  for (auto& [id, task] : expiring)
    if (task.expiration) task.expiration();
  std::lock_guard lock(tasks_mutex_);
  std::size_t forced = 0;
  // erase returns 0 for a task already ended and 1 for one still present. With tasks 1, 2 and 3,
  // where the handlers ended 1 and 3, the sum is 0 + 1 + 0 = 1.
  for (const auto& [id, task] : expiring) forced += tasks_.erase(id);
  return forced;
}

bool Application::OpenUrl(const std::string& url) {
  // Recorded before the opener answers, so refused URLs appear in the list too.
  opened_urls_.push_back(url);
  if (url_opener_) return url_opener_(url);
  return can_open_urls_;
}

void Application::Reset() {
  state_ = ApplicationState::Inactive;
  delegate_ = nullptr;
  url_opener_ = nullptr;
  {
    std::lock_guard lock(tasks_mutex_);
    tasks_.clear();
    next_task_ = 1;
  }
  opened_urls_.clear();
  can_open_urls_ = true;
  idle_timer_disabled_ = false;
  network_indicator_ = false;
}

}  // namespace korvi::ui
