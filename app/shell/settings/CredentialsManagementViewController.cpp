/*
 * Builds the credentials page and keeps its two counts in step with the stored credentials. The
 * constructor registers Build under the interface name; Build lays out the labels and buttons,
 * hands them to the page and wires each button to its clear action. UpdateInfo counts again on
 * loading, on every appearance and after each clearing. The flag given to the credentials picks
 * the group: false for gateways, true for web consoles.
 */
#include "app/shell/settings/CredentialsManagementViewController.h"

#include <fmt/format.h>

#include <mutex>

#include "app/shell/launch/ShellTexts.h"
#include "app/shell/sessions/SessionManager.h"
#include "app/shell/settings/SettingsTexts.h"
#include "platform/ui/InterfaceFiles.h"

namespace korvi {

// The page's interface file: a count label and a clear button per group.
struct CredentialsManagementInterface {
  // An owner of another type still gets the whole view, but its buttons do nothing, because the
  // fields and actions are bound only after the cast succeeds. The struct is a friend of the page
  // so that it can fill the private fields.
  static std::shared_ptr<ui::View> Build(ui::ViewController* owner) {
    namespace st = settings_text;
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 300));
    auto caption = [&root](double y, std::string_view text) {
      auto label = std::make_shared<ui::Label>(ui::Rect(20, y, 180, 24));
      label->SetText(std::string(text));
      root->AddSubview(label);
    };
    caption(20, st::kGatewayCredentialsCaption);
    auto gateway = std::make_shared<ui::Label>(ui::Rect(200, 20, 100, 24));
    auto clear_gateway = std::make_shared<ui::Button>();
    clear_gateway->SetFrame({20, 50, 280, 44});
    clear_gateway->SetTitle(std::string(st::kClearGatewayButton));
    caption(140, st::kWebConsoleCredentialsCaption);
    auto web = std::make_shared<ui::Label>(ui::Rect(200, 140, 100, 24));
    auto clear_web = std::make_shared<ui::Button>();
    clear_web->SetFrame({20, 170, 280, 44});
    clear_web->SetTitle(std::string(st::kClearWebConsoleButton));
    // The list type is spelled out because labels and buttons must first convert to one common
    // pointer type.
    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{gateway, clear_gateway, web, clear_web})
      root->AddSubview(v);
    if (auto* page = dynamic_cast<CredentialsManagementViewController*>(owner)) {
      page->gateway_info_ = gateway;
      page->web_console_info_ = web;
      page->clear_gateway_ = clear_gateway;
      page->clear_web_console_ = clear_web;
      // The action holds the page by plain pointer. The page owns the button and the button holds
      // the action, so a shared pointer here would form a cycle that keeps both alive.
      clear_gateway->AddAction(ui::ControlEvent::TouchUpInside,
                               [page](ui::Control&) { page->ClearGatewayCredentialsAction(); });
      clear_web->AddAction(ui::ControlEvent::TouchUpInside,
                           [page](ui::Control&) { page->ClearWebConsoleCredentialsAction(); });
    }
    return root;
  }

  static void Register() {
    static std::once_flag once;
    // Every page constructed comes through here; only the first one registers the builder.
    std::call_once(once,
                   [] { ui::InterfaceFiles::Register(CredentialsManagementViewController::kInterfaceName, &Build); });
  }
};

CredentialsManagementViewController::CredentialsManagementViewController(KeychainCredentials credentials,
                                                                         SessionManager* sessions)
    : ViewController(kInterfaceName), credentials_(credentials), sessions_(sessions) {
  CredentialsManagementInterface::Register();
}

SessionManager& CredentialsManagementViewController::Sessions() const {
  // Resolved at each call, so the app's own SessionManager is asked for only when the gateway
  // group is cleared.
  return sessions_ != nullptr ? *sessions_ : SessionManager::Instance();
}

void CredentialsManagementViewController::ViewDidLoad() {
  ViewController::ViewDidLoad();
  UpdateInfo();
}

void CredentialsManagementViewController::ViewDidAppear(bool animated) {
  ViewController::ViewDidAppear(animated);
  UpdateInfo();
}

void CredentialsManagementViewController::UpdateInfo() {
  // The returned view is not used: the call is there so that the labels exist even when UpdateInfo
  // runs before the page has been shown.
  GetView();
  const auto format = fmt::runtime(shell_text::kCredentialCountFormat);
  if (gateway_info_) gateway_info_->SetText(fmt::format(format, credentials_.CountStoredCredentials(false)));
  if (web_console_info_) web_console_info_->SetText(fmt::format(format, credentials_.CountStoredCredentials(true)));
}

void CredentialsManagementViewController::ClearGatewayCredentialsAction() {
  credentials_.RemoveStoredCredentials(false);
  // Only the gateway group has copies in the sessions, so the web console action has no such step.
  Sessions().ClearPasswords();
  UpdateInfo();
}

void CredentialsManagementViewController::ClearWebConsoleCredentialsAction() {
  credentials_.RemoveStoredCredentials(true);
  UpdateInfo();
}

}  // namespace korvi
