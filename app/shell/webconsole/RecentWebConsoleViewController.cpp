/*
 * Shows the stored web consoles and leads from a row to its web view or its entry form. Rows are
 * read from list_, which is reloaded when the screen appears and when an entry form closes. Web
 * views are kept by URL, so opening a console again finds the same one until its entry is saved
 * anew. Links that a console page opens come back through HandleSchemeUrl, which starts a session,
 * records the console and pushes the session's screen.
 */
#include "app/shell/webconsole/RecentWebConsoleViewController.h"

#include <algorithm>

#include <mutex>

#include "WebViewControl/helpers/SafeParse.h"
#include "WebViewControl/helpers/WebViewTexts.h"
#include "app/shell/sessions/SessionManager.h"
#include "app/shell/ShellLog.h"
#include "app/shell/settings/AppSettings.h"
#include "app/shell/webconsole/RecentWebConsoleView.h"
#include "app/shell/webconsole/WebConsoleTexts.h"
#include "foundation/core/KorviError.h"
#include "foundation/logging/LogModules.h"
#include "platform/http/HttpUrl.h"
#include "platform/ui/InterfaceFiles.h"

namespace korvi {

namespace text = webconsole_text;

namespace {

// Called with the controller whose view is being built. Another kind of owner still gets the
// table, but no Edit and Add buttons.
std::shared_ptr<ui::View> BuildListInterface(ui::ViewController* owner) {
  // The list's navigation item: Edit on the left, Add on the right.
  if (auto* list = dynamic_cast<RecentWebConsoleViewController*>(owner)) {
    list->SetBarItems({std::make_shared<ui::BarButtonItem>(ui::BarSystemItem::Edit,
                                                           [list](ui::BarButtonItem&) { list->EnterEditMode(); })},
                      {std::make_shared<ui::BarButtonItem>(ui::BarSystemItem::Add,
                                                           [list](ui::BarButtonItem&) { list->AddAction(); })});
  }
  return std::make_shared<RecentWebConsoleView>(ui::Rect(0, 0, 320, 480));
}

}  // namespace

RecentWebConsoleViewController::RecentWebConsoleViewController(SessionManager* sessions, AppSettings* settings)
    : TableViewController(text::kListInterfaceName), sessions_(sessions), settings_(settings) {
  static std::once_flag once;
  // The registration is static and needs no instance, so it is done once, however many list
  // screens are made.
  std::call_once(once, [] { ui::InterfaceFiles::Register(text::kListInterfaceName, &BuildListInterface); });
  SetTitle(text::kListTitle);
}

RecentWebConsoleViewController::~RecentWebConsoleViewController() {
  // The handlers capture this, so they are disconnected before any member is destroyed.
  disclosure_taps_.clear();
  entry_saved_.Close();
  entry_closed_.Close();
}

SessionManager& RecentWebConsoleViewController::Sessions() const {
  return sessions_ != nullptr ? *sessions_ : SessionManager::Instance();
}

void RecentWebConsoleViewController::ViewWillAppear(bool animated) {
  TableViewController::ViewWillAppear(animated);
  // The entries are read before the table is refreshed, because the table asks list_ for its row
  // count and cells.
  list_.Reload();
  // The list has no toolbar of its own.
  if (auto* navigation = GetNavigationController()) navigation->SetToolbarHidden(true);
  GetTableView().ReloadData();
}

int RecentWebConsoleViewController::NumberOfRows(ui::TableView&, int) { return list_.Count(); }

std::shared_ptr<ui::TableViewCell> RecentWebConsoleViewController::CellForRow(ui::TableView& table, ui::IndexPath path) {
  if (path.row < 0 || path.row >= list_.Count()) return nullptr;
  const auto entry = list_.TryGetAt(path.row);
  if (!entry) return nullptr;
  auto cell = std::dynamic_pointer_cast<RecentWebConsoleTableViewCell>(table.DequeueReusableCell(text::kCellIdentifier));
  if (!cell) cell = std::make_shared<RecentWebConsoleTableViewCell>(text::kCellIdentifier);
  cell->SetName(entry->Name);
  cell->SetDescription(entry->Url);
  cell->SetTag(path.row);
  auto disclosure = std::make_shared<KorviDetailDisclosureView>();
  disclosure->SetCaption(entry->Name);
  // The handler is held by the disclosure view, which the cell owns. A strong pointer to the cell
  // would close a circle and keep both alive.
  std::weak_ptr<ui::TableViewCell> weakCell = cell;
  // The map is keyed by cell, so filling a reused cell replaces its earlier subscription.
  disclosure_taps_[cell.get()] = disclosure->Tapped.Subscribe([this, weakCell](KorviDetailDisclosureView* const&) {
    if (auto owner = weakCell.lock()) PerformSegue(text::kEditEntrySegue, owner.get());
  });
  cell->SetAccessoryView(disclosure);
  return cell;
}

void RecentWebConsoleViewController::DidSelectRow(ui::TableView& table, ui::IndexPath path) {
  const auto entry = list_.TryGetAt(path.row);
  if (!entry) return;
  // A version that is zero or cannot be parsed means no usable console is known for the entry, so
  // the tap leads to the entry form and not to a web view.
  if (SafeParse::ParseIntOrDefault(entry->Version, 0) != 0) {
    auto console = GetWebViewController(*entry);
    console->LoadHomeOnAppear = true;
    if (auto* navigation = GetNavigationController()) navigation->Push(console, true);
    return;
  }
  PerformSegue(text::kEditEntrySegue, table.CellAt(path));
}

void RecentWebConsoleViewController::CommitEditing(ui::TableView& table, ui::CellEditingStyle style, ui::IndexPath path) {
  if (style == ui::CellEditingStyle::Delete && path.row >= 0 && path.row < list_.Count()) {
    list_.RemoveAt(path.row);
    table.ReloadData();
  }
  // Once the last row is gone there is nothing left to edit, so edit mode ends.
  if (list_.Count() == 0) table.SetEditing(false, true);
}

void RecentWebConsoleViewController::EnterEditMode() {
  GetTableView().SetEditing(!GetTableView().Editing(), true);
}

void RecentWebConsoleViewController::AddAction() { PerformSegue(text::kAddEntrySegue, nullptr); }

std::shared_ptr<KorviWebViewController> RecentWebConsoleViewController::GetWebViewController(const WebConsoleEntry& entry) {
  // The URL alone decides: a cached view is returned even if the entry's version has changed
  // since. Saving an edited entry removes the view for that reason.
  if (const auto found = web_views_.find(entry.Url); found != web_views_.end()) return found->second;
  auto console = std::make_shared<KorviWebViewController>(entry.Url, entry.Version);
  console->RegisterSchemeHandler(std::string(webview_text::kAppUrlScheme), this);
  // Copied to a local so that the callback holds the settings pointer and not this controller. The
  // setting is read at each call, so a later change takes effect in views already made.
  AppSettings* settings = settings_;
  console->FormsAuthAutoLogon = [settings] {
    return (settings != nullptr ? *settings : AppSettings::Instance()).FormsAuthAutoLogon();
  };
  web_views_[entry.Url] = console;
  return console;
}

bool RecentWebConsoleViewController::RemoveWebViewController(const std::string& url) {
  return web_views_.erase(url) > 0;
}

void RecentWebConsoleViewController::RefreshList() {
  list_.Reload();
  // An entry form can close while this view is not loaded; the entries are then refreshed without
  // touching the table.
  if (IsViewLoaded()) GetTableView().ReloadData();
}

void RecentWebConsoleViewController::PerformSegue(const std::string& identifier, ui::View* sender) {
  auto entryScreen = std::make_shared<WebConsoleModifyEntryView>();
  auto destination = std::make_shared<ui::NavigationController>(entryScreen);
  // The form gets its mode, index and handlers before it is presented, so it never appears half
  // set up.
  PrepareForSegue(identifier, *destination, sender);
  Present(destination, true);
}

void RecentWebConsoleViewController::PrepareForSegue(const std::string& identifier, ui::NavigationController& destination,
                                                     ui::View* sender) {
  auto* entryScreen = dynamic_cast<WebConsoleModifyEntryView*>(destination.Top());
  if (entryScreen == nullptr) throw InvalidOperationError("the entry segue leads to no web-console entry screen");
  // Ends the watch on the previous form. For an added entry none replaces it, as there is no old
  // view to drop.
  entry_saved_.Close();
  if (identifier == text::kEditEntrySegue) {
    entryScreen->EditExisting = true;
    auto* cell = dynamic_cast<RecentWebConsoleTableViewCell*>(sender);
    if (cell == nullptr) throw InvalidOperationError("the edit segue was not started from a web-console row");
    // The tag is the row number that CellForRow gave the cell, and so the entry's index in the
    // list.
    const int index = cell->Tag();
    entryScreen->EntryIndex = index;
    if (const auto entry = list_.TryGetAt(index)) {
      entryScreen->ProbeOnOpen = SafeParse::ParseIntOrDefault(entry->Version, 0) == 0;
      // The URL is copied as it was before editing, because the cached view is filed under that
      // one even if the user changes it.
      entry_saved_ = entryScreen->EntrySaved.Subscribe([this, url = entry->Url](const NoArgs&) {
        // The next opening of a changed console builds a fresh view.
        if (!url.empty()) RemoveWebViewController(url);
      });
    }
  } else {
    entryScreen->EditExisting = false;
  }
  entry_closed_ = entryScreen->Closed.Subscribe([this](const NoArgs&) { RefreshList(); });
}

bool RecentWebConsoleViewController::HandleSchemeUrl(const std::string& url) {
  // A launch link may carry a password: only its scheme and host are logged.
  const auto parsed = HttpUrl::Parse(url);
  ShellLog().Info(log_module::kApp, "Web console link {0}://{1}", parsed ? parsed->scheme : std::string("?"),
                  parsed ? parsed->host : std::string());
  // A link that names no usable console fails before anything starts: the
  // session would otherwise run unseen behind the failure's alert.
  WebConsoleList::CheckLaunchUrl(url);
  // Opening a link may give back a session that was already running. This list, taken beforehand,
  // tells the two cases apart if something fails later.
  const std::vector<std::string> runningBefore = Sessions().GetRunningKeys();
  auto session = Sessions().OpenLaunchUrl(url);
  try {
    WebConsoleList().AddFromLaunchUrl(url);
    // A session without a screen, or whose screen is not a view controller, gives null here and
    // nothing is pushed.
    if (auto screen = std::dynamic_pointer_cast<ui::ViewController>(session ? session->Screen() : nullptr)) {
      screen->SetHidesBottomBarWhenPushed(true);
      if (auto* navigation = GetNavigationController()) navigation->Push(screen, true);
    }
  } catch (...) {
    // A session this link started and that is not shown is not left running.
    if (session && std::find(runningBefore.begin(), runningBefore.end(), session->Key()) == runningBefore.end()) {
      session->Stop();
    }
    // The caller gets the original error, so it can still report why the link failed.
    throw;
  }
  return true;
}

}  // namespace korvi
