// An open web console as a native page shows it, without a toolkit: the
// console's controller (the navigation, sign-in, certificate and form rules of
// KorviWebViewController) on a navigation stack of the presenter's own, its
// web view for the page to show, Back (to the list), reload and stop, and
// the controller's questions and failures handed out as prompts. A console's
// controller is kept per URL while the presenter lives, as the list's are.
// Main thread only; the presenter looks for a new question after every turn
// of the UI loop (the web engine's events each end with one).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "WebViewControl/view/IUrlSchemeHandler.h"
#include "WebViewControl/view/KorviWebViewController.h"
#include "app/shell/webconsole/WebConsoleEntry.h"
#include "app/shell/webconsole/WebConsolePrompt.h"
#include "foundation/core/Event.h"
#include "platform/ui/NavigationController.h"

namespace korvi {

class WebConsolePagePresenter {
 public:
  // schemes: handles links of the app's scheme on a console's page (must
  // outlive the presenter; null: such links are refused). formsAutoLogon:
  // the general setting that makes a filled login form send itself.
  WebConsolePagePresenter(IUrlSchemeHandler* schemes, std::function<bool()> formsAutoLogon);
  ~WebConsolePagePresenter();
  WebConsolePagePresenter(const WebConsolePagePresenter&) = delete;
  WebConsolePagePresenter& operator=(const WebConsolePagePresenter&) = delete;

  // A console was opened: its web view is now Page()'s.
  Event<NoArgs> Opened;
  // The page was left (Back, or the console closed itself after a failure
  // or a refused certificate or sign-in): the list is shown again.
  Event<NoArgs> Closed;
  // A question or failure of the open console.
  Event<WebConsolePrompt> Prompt;
  // The question last handed out was taken back unanswered (the console
  // dropped it, or the page closed).
  Event<NoArgs> PromptWithdrawn;
  // Loading() changed.
  Event<NoArgs> LoadingChanged;

  // Opens the console's page, which loads its home page.
  void Open(const WebConsoleEntry& entry);
  bool IsOpen() const { return open_ != nullptr; }
  const std::string& Name() const { return name_; }
  // The open console's controller and web view; null while none is open.
  KorviWebViewController* Page() const { return open_.get(); }
  ui::WebView* WebView() const { return open_ ? open_->WebView() : nullptr; }
  bool Loading() const;

  void Back();
  void Reload();
  void Stop();
  // The next opening of the console at url builds a fresh page (its entry changed).
  void Forget(const std::string& url);

  // Looks for a new question of the open console and a change of Loading();
  // run after every UI turn.
  void CheckForPrompt();

 private:
  void OnPageClosed(KorviWebViewController* page);

  IUrlSchemeHandler* schemes_;
  std::function<bool()> forms_auto_logon_;
  std::shared_ptr<ui::ViewController> root_ = std::make_shared<ui::ViewController>();
  std::shared_ptr<ui::NavigationController> navigation_;
  std::map<std::string, std::shared_ptr<KorviWebViewController>> pages_;
  std::map<const KorviWebViewController*, Subscription> page_closed_;
  std::shared_ptr<KorviWebViewController> open_;
  std::string name_;
  // The alert last handed out as a prompt, compared only.
  const KorviAlertView* prompted_ = nullptr;
  bool loading_ = false;
  Subscription idle_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvi
