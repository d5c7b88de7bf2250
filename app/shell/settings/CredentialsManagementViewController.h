// The credentials page: how many passwords the app keeps for gateways and for
// web consoles, and a button to clear each group. Clearing the gateway group
// also blanks the passwords the saved hosts and recordings hold in memory.
// Its view comes from the interface file kInterfaceName. Main thread only.
#pragma once

#include <memory>

#include "app/shell/credentials/KeychainCredentials.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace korvi {

class SessionManager;

class CredentialsManagementViewController : public ui::ViewController {
 public:
  static constexpr const char* kInterfaceName = "CredentialsManagement";

  // Over the given credentials and sessions (null: the app's own).
  explicit CredentialsManagementViewController(KeychainCredentials credentials = KeychainCredentials(),
                                               SessionManager* sessions = nullptr);

  KeychainCredentials& Credentials() { return credentials_; }
  ui::Label* GatewayCredentialsInfoDisplay() const { return gateway_info_.get(); }
  ui::Label* WebConsoleCredentialsInfoDisplay() const { return web_console_info_.get(); }
  ui::Button* ClearGatewayCredentialsButton() const { return clear_gateway_.get(); }
  ui::Button* ClearWebConsoleCredentialsButton() const { return clear_web_console_.get(); }

  void ViewDidLoad() override;
  void ViewDidAppear(bool animated) override;

  void ClearGatewayCredentialsAction();
  void ClearWebConsoleCredentialsAction();
  void UpdateInfo();

 private:
  friend struct CredentialsManagementInterface;
  SessionManager& Sessions() const;

  KeychainCredentials credentials_;
  SessionManager* sessions_;
  std::shared_ptr<ui::Label> gateway_info_;
  std::shared_ptr<ui::Label> web_console_info_;
  std::shared_ptr<ui::Button> clear_gateway_;
  std::shared_ptr<ui::Button> clear_web_console_;
};

}  // namespace korvi
