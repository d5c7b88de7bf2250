// The application delegate: launch (the user-agent default, the theme, crash
// and usage reporting), the lifecycle lines, and launch links of the app's
// scheme, which open a session and show it in tab 1 of the MainTabBarController.
//
// Threads: main thread only, as the application calls it.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/userdefaults/UserDefaults.h"

namespace korvi {

class SessionManager;

class AppDelegate : public ui::IApplicationDelegate {
 public:
  // sessions null: SessionManager::Instance(); defaults null: the standard user defaults.
  explicit AppDelegate(SessionManager* sessions = nullptr, std::shared_ptr<UserDefaults> defaults = nullptr);

  const std::shared_ptr<ui::Window>& GetWindow() const { return window_; }
  void SetWindow(std::shared_ptr<ui::Window> window) { window_ = std::move(window); }

  bool WillFinishLaunching(ui::Application& app, const ui::LaunchOptions& options) override;
  bool DidFinishLaunching(ui::Application& app, const ui::LaunchOptions& options) override;
  void WillResignActive(ui::Application& app) override;
  void DidEnterBackground(ui::Application& app) override;
  void WillEnterForeground(ui::Application& app) override;
  void WillTerminate(ui::Application& app) override;
  // Opens the link's session, records its web console and shows the session
  // in tab 1. True when the link was opened and the session shown (or there
  // is no tab bar to show it in); false, with an alert, after a failure, and
  // then no session of the link is left running.
  bool OpenUrl(ui::Application& app, const std::string& url, const ui::LaunchOptions& options) override;

  // The launch options as one log text, secrets removed ("key=value; " each).
  static std::string DescribeLaunchOptions(const ui::LaunchOptions& options);
  static std::string StateText(ui::ApplicationState state);

 private:
  SessionManager& Sessions() const;
  void ShowOpenFailure(const std::string& message);

  std::shared_ptr<ui::Window> window_;
  SessionManager* sessions_;
  std::shared_ptr<UserDefaults> defaults_;
};

}  // namespace korvi
