// The web consoles tab as a native page: a stack of the saved consoles' list
// and an open console's page. A probed console opens in the page, Back
// returns to the list; Add, a row's edit button and a console never probed
// open the entry form over the window. Owns the presenters and the views
// bound to them; the page's widget holds the page, which goes with it.
//
// Main thread only, with the UI layer's loop installed and turned by GTK's.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "WebViewControl/view/IUrlSchemeHandler.h"
#include "app/desktop/webconsole/WebConsoleFormDialog.h"
#include "app/desktop/webconsole/WebConsoleListView.h"
#include "app/desktop/webconsole/WebConsoleView.h"
#include "app/shell/webconsole/WebConsoleListPresenter.h"
#include "app/shell/webconsole/WebConsolePagePresenter.h"

namespace korvi::gtk {

// What a link of the app's scheme on a console's page opens (a host
// session's screen) is shown elsewhere, in a widget of the caller's: the
// page shows that widget instead of its own while `shown` says so (looked at
// after every turn of the UI loop), and calls `placed` after each switch.
struct WebConsolesElsewhere {
  GtkWidget* widget = nullptr;
  std::function<bool()> shown;
  std::function<void()> placed;
};

class WebConsolesPage {
 public:
  using Elsewhere = WebConsolesElsewhere;

  // schemes: links of the app's scheme on a console's page (null: refused);
  // formsAutoLogon: the general setting that sends a filled login form.
  WebConsolesPage(IUrlSchemeHandler* schemes, std::function<bool()> formsAutoLogon, Elsewhere elsewhere = {});
  ~WebConsolesPage();
  WebConsolesPage(const WebConsolesPage&) = delete;
  WebConsolesPage& operator=(const WebConsolesPage&) = delete;

  // A new page's widget (floating), which owns the page.
  static GtkWidget* Make(IUrlSchemeHandler* schemes, std::function<bool()> formsAutoLogon, Elsewhere elsewhere = {});

  GtkWidget* Widget() const { return stack_; }

 private:
  void Pick(int index);
  void OpenForm(std::optional<int> editIndex, bool probeAtOnce);
  void ShowList();
  // Shows this page of the stack (the list's, the console's or the one
  // elsewhere).
  void Show(GtkWidget* shown);
  // Shows the widget elsewhere while it says so, else the page's own.
  void FollowElsewhere();

  WebConsoleListPresenter list_;
  WebConsolePagePresenter console_;
  std::unique_ptr<WebConsoleListView> listView_;
  std::unique_ptr<WebConsoleView> consoleView_;
  std::unique_ptr<WebConsoleFormDialog> form_;
  // Counts the forms opened.
  unsigned forms_ = 0;
  Elsewhere elsewhere_;
  GtkWidget* stack_ = nullptr;
  // The page's own page shown before the one elsewhere.
  GtkWidget* own_ = nullptr;
  Subscription idle_;
  Subscription opened_;
  Subscription closed_;
  // Late callbacks find the page gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvi::gtk
