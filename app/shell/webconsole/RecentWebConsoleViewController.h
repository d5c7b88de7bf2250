// The web-console tab: the saved consoles as a table. A probed console opens
// its web-console view (kept per URL for the screen's life); one not yet
// probed, or a row's detail button, opens the entry screen. Rows can be
// deleted. Links of the app's scheme on a console page start a host session
// and push its screen. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "WebViewControl/view/IUrlSchemeHandler.h"
#include "WebViewControl/view/KorviWebViewController.h"
#include "app/shell/webconsole/RecentWebConsoleTableViewCell.h"
#include "app/shell/webconsole/WebConsoleList.h"
#include "app/shell/webconsole/WebConsoleModifyEntryView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace korvi {

class AppSettings;
class SessionManager;

class RecentWebConsoleViewController final : public ui::TableViewController, public IUrlSchemeHandler {
 public:
  // sessions and settings: null uses the app's instances.
  explicit RecentWebConsoleViewController(SessionManager* sessions = nullptr, AppSettings* settings = nullptr);
  ~RecentWebConsoleViewController() override;

  WebConsoleList& Consoles() { return list_; }
  std::shared_ptr<KorviWebViewController> GetWebViewController(const WebConsoleEntry& entry);
  bool RemoveWebViewController(const std::string& url);
  void RefreshList();
  bool HandleSchemeUrl(const std::string& url) override;

  // Segues: the entry screen in its own navigation controller, presented.
  void PerformSegue(const std::string& identifier, ui::View* sender);
  void PrepareForSegue(const std::string& identifier, ui::NavigationController& destination, ui::View* sender);
  // Actions: the edit button, the add button.
  void EnterEditMode();
  void AddAction();

  // The table.
  int NumberOfRows(ui::TableView& table, int section) override;
  std::shared_ptr<ui::TableViewCell> CellForRow(ui::TableView& table, ui::IndexPath path) override;
  bool CanEditRow(ui::TableView&, ui::IndexPath) override { return true; }
  void CommitEditing(ui::TableView& table, ui::CellEditingStyle style, ui::IndexPath path) override;
  void DidSelectRow(ui::TableView& table, ui::IndexPath path) override;

  void ViewWillAppear(bool animated) override;

 private:
  SessionManager& Sessions() const;

  SessionManager* sessions_;
  AppSettings* settings_;
  WebConsoleList list_;
  std::map<std::string, std::shared_ptr<KorviWebViewController>> web_views_;
  std::vector<Subscription> disclosure_taps_;
  Subscription entry_saved_;
  Subscription entry_closed_;
};

}  // namespace korvi
