#include "app/shell/settings/CredentialsManagementViewController.h"

#include <fmt/format.h>

#include <mutex>

#include "app/shell/launch/ShellTexts.h"
#include "app/shell/sessions/SessionManager.h"
#include "platform/ui/InterfaceFiles.h"

namespace korvi {

// The page's interface file: a count label and a clear button per group.
struct CredentialsManagementInterface {
  static std::shared_ptr<ui::View> Build(ui::ViewController* owner) {
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 240));
    auto gateway = std::make_shared<ui::Label>(ui::Rect(20, 20, 280, 24));
    auto clear_gateway = std::make_shared<ui::Button>();
    clear_gateway->SetFrame({20, 50, 280, 44});
    auto web = std::make_shared<ui::Label>(ui::Rect(20, 120, 280, 24));
    auto clear_web = std::make_shared<ui::Button>();
    clear_web->SetFrame({20, 150, 280, 44});
    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{gateway, clear_gateway, web, clear_web})
      root->AddSubview(v);
    if (auto* page = dynamic_cast<CredentialsManagementViewController*>(owner)) {
      page->gateway_info_ = gateway;
      page->web_console_info_ = web;
      page->clear_gateway_ = clear_gateway;
      page->clear_web_console_ = clear_web;
      clear_gateway->AddAction(ui::ControlEvent::TouchUpInside,
                               [page](ui::Control&) { page->ClearGatewayCredentialsAction(); });
      clear_web->AddAction(ui::ControlEvent::TouchUpInside,
                           [page](ui::Control&) { page->ClearWebConsoleCredentialsAction(); });
    }
    return root;
  }

  static void Register() {
    static std::once_flag once;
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
  GetView();
  const auto format = fmt::runtime(shell_text::kCredentialCountFormat);
  if (gateway_info_) gateway_info_->SetText(fmt::format(format, credentials_.CountStoredCredentials(false)));
  if (web_console_info_) web_console_info_->SetText(fmt::format(format, credentials_.CountStoredCredentials(true)));
}

void CredentialsManagementViewController::ClearGatewayCredentialsAction() {
  credentials_.RemoveStoredCredentials(false);
  Sessions().ClearPasswords();
  UpdateInfo();
}

void CredentialsManagementViewController::ClearWebConsoleCredentialsAction() {
  credentials_.RemoveStoredCredentials(true);
  UpdateInfo();
}

}  // namespace korvi
