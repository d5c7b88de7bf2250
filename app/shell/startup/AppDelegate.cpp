/*
 * Answers the application's launch, lifecycle and link calls by handing the work to other parts of
 * the app. The first launch step registers the built user agent and sets the shared bar
 * appearance; the second records the reporting request. A link passes through the session manager,
 * then the web console list, then the tab bar that shows the session, and an exception that stops
 * it ends in an alert and a false result. Showing a session and showing the alert both start from
 * the root controller of the window, which may not be set.
 */
#include "app/shell/startup/AppDelegate.h"

#include <algorithm>
#include <any>

#include "app/shell/helpers/AppHelpers.h"
#include "app/shell/launch/LaunchUrlRedaction.h"
#include "app/shell/sessions/SessionManager.h"
#include "app/shell/ShellLog.h"
#include "app/shell/startup/AppLogSetup.h"
#include "app/shell/startup/MainTabBarController.h"
#include "app/shell/startup/StartupTexts.h"
#include "app/shell/startup/UsageReporting.h"
#include "app/shell/webconsole/WebConsoleError.h"
#include "app/shell/webconsole/WebConsoleList.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarAppearance.h"

namespace korvi {

namespace text = startup_text;

// The session manager is kept as a plain pointer and not owned, so one passed in must outlive the
// delegate; the defaults are shared.
AppDelegate::AppDelegate(SessionManager* sessions, std::shared_ptr<UserDefaults> defaults)
    : sessions_(sessions), defaults_(std::move(defaults)) {}

// Resolved at each call, so without an injected manager the shared instance is first asked for
// when a link arrives, not at construction.
SessionManager& AppDelegate::Sessions() const { return sessions_ ? *sessions_ : SessionManager::Instance(); }

std::string AppDelegate::StateText(ui::ApplicationState state) {
  switch (state) {
    case ui::ApplicationState::Active: return "Active";
    case ui::ApplicationState::Inactive: return "Inactive";
    case ui::ApplicationState::Background: return "Background";
  }
  // Reached for a value outside the three cases, which is shown as its number: a state of 7 gives
  // "7".
  return std::to_string(static_cast<int>(state));
}

std::string AppDelegate::DescribeLaunchOptions(const ui::LaunchOptions& options) {
  std::string described;
  for (const auto& [key, value] : options) {
    std::string shown(text::kLaunchOptionNotText);
    // The cast matches a stored std::string exactly; a value held as a const char* or a number
    // gives null and keeps the placeholder.
    if (const auto* textValue = std::any_cast<std::string>(&value)) {
      // A launch link among the options carries the same secrets as the link
      // itself; an option named like a secret is a secret too.
      const std::string asQuery = RedactLaunchUrl("?" + key + "=" + *textValue);
      // The first pass sees the option as a query, so its key counts; the cut after the first '='
      // drops "?key=", and the second pass reads the value as a link of its own. Were no '=' left,
      // npos + 1 wraps to 0 and the whole text is kept.
      shown = RedactLaunchUrl(asQuery.substr(asQuery.find('=') + 1));
    }
    described.append(key).append(text::kLaunchOptionSeparator).append(shown).append(text::kLaunchOptionTerminator);
  }
  return described;
}

bool AppDelegate::WillFinishLaunching(ui::Application&, const ui::LaunchOptions& options) {
  ShellLog().Info(log_module::kApp, text::kLaunchOptionsLine, DescribeLaunchOptions(options));
  auto defaults = defaults_ ? defaults_ : UserDefaults::Standard();
  // Building the agent can hold up launch: it waits for the web engine's answer up to a limit,
  // then falls back to a default text.
  defaults->RegisterDefaults(UserDefaults::Value{{std::string(text::kUserAgentKey), AppHelpers::BuildUserAgent()}});

  const ui::Color theme = ui::Color::Rgb255(text::kThemeRed, text::kThemeGreen, text::kThemeBlue);
  auto appearance = std::make_shared<ui::NavigationBarAppearance>();
  appearance->ConfigureWithTransparentBackground();
  // Set after the transparent preset, so the preset cannot overwrite the theme colour.
  appearance->background_color = theme;
  appearance->title_color = ui::Color::White();
  auto& bars = ui::NavigationBarClassAppearance::Shared();
  // All three slots get the same object, so a later change to it shows in each of them.
  bars.standard = appearance;
  bars.compact = appearance;
  bars.scroll_edge = appearance;
  return true;
}

bool AppDelegate::DidFinishLaunching(ui::Application&, const ui::LaunchOptions&) {
  UsageReporting::Start();
  return true;
}

void AppDelegate::WillResignActive(ui::Application& app) {
  ShellLog().Info(log_module::kApp, text::kWillResignActive, StateText(app.State()));
}

void AppDelegate::DidEnterBackground(ui::Application& app) {
  ShellLog().Info(log_module::kApp, text::kDidEnterBackground, StateText(app.State()));
  // Flushed after the line above is logged, so that line is part of what gets written out.
  AppLogSetup::FlushLogFile();
}

void AppDelegate::WillEnterForeground(ui::Application& app) {
  ShellLog().Info(log_module::kApp, text::kWillEnterForeground, StateText(app.State()));
}

void AppDelegate::WillTerminate(ui::Application& app) {
  ShellLog().Info(log_module::kApp, text::kWillTerminate, StateText(app.State()));
  AppLogSetup::FlushLogFile();
}

bool AppDelegate::OpenUrl(ui::Application&, const std::string& url, const ui::LaunchOptions&) {
  ShellLog().Info(log_module::kApp, text::kOpenUrlLine, url.empty() ? std::string(text::kNoUrl) : RedactLaunchUrl(url));
  // Declared outside the try so that the handler can still reach a session that opened before a
  // later step threw.
  std::shared_ptr<HostSession> session;
  // A session that already ran before this link keeps running whatever happens here.
  const std::vector<std::string> runningBefore = Sessions().GetRunningKeys();
  try {
    session = Sessions().OpenLaunchUrl(url);
    // The web console is an addition to the session: a link without one
    // still shows the session it opened rather than leaving it running
    // unseen behind a failure.
    try {
      // Only a WebConsoleError is absorbed here; another exception goes to the outer handler and
      // counts as a failed link.
      WebConsoleList().AddFromLaunchUrl(url);
    } catch (const WebConsoleError& e) {
      ShellLog().Info(log_module::kApp, text::kNoConsoleLine, e.what());
    }
    auto* root = window_ ? window_->RootViewController() : nullptr;
    // Without a window, or with a root of another kind, the session stays open unshown and the
    // result is still true.
    if (auto* tabs = dynamic_cast<MainTabBarController*>(root)) tabs->HandleUrl(*session);
    return true;
  } catch (const std::exception& e) {
    // A session this link started and that could not be shown is not left running.
    if (session && std::find(runningBefore.begin(), runningBefore.end(), session->Key()) == runningBefore.end()) {
      // With "A" running beforehand, a link that opens "B" and then fails stops "B", while one
      // that reopens "A" leaves it alone. A null session means the opening itself threw.
      session->Stop();
    }
    ShellLog().Info(log_module::kApp, text::kOpenUrlFailedLine, e.what());
    ShowOpenFailure(e.what());
    return false;
  }
}

void AppDelegate::ShowOpenFailure(const std::string& message) {
  auto* root = window_ ? window_->RootViewController() : nullptr;
  // With no controller to present on, the failure shows only in the log and in the false result.
  if (root == nullptr) return;
  auto alert = std::make_shared<ui::AlertController>(std::string(text::kOpenUrlAlertTitle), message);
  alert->AddAction({std::string(text::kOpenUrlAlertButton), ui::AlertActionStyle::Cancel, nullptr});
  ui::TopmostPresenter(*root).Present(alert, true);
}

}  // namespace korvi
