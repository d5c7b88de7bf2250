/*
 * Shows one web console page at a time on a private navigation stack and turns the alerts on that
 * page into prompt events. Open reuses or creates the controller for a URL, and OnPageClosed
 * clears the state when that page goes. An idle handler runs CheckForPrompt, which compares the
 * page's loading state and top alert with the last ones seen and raises events only on a change.
 * Answers travel back through a callback that dismisses the real alert.
 */
#include "app/shell/webconsole/WebConsolePagePresenter.h"

#include "CommonControls/alert/KorviAlertView.h"
#include "WebViewControl/helpers/WebViewTexts.h"
#include "platform/ui/MainLoop.h"

namespace korvi {

WebConsolePagePresenter::WebConsolePagePresenter(IUrlSchemeHandler* schemes, std::function<bool()> formsAutoLogon)
    : schemes_(schemes), forms_auto_logon_(std::move(formsAutoLogon)) {
  navigation_ = std::make_shared<ui::NavigationController>(root_);
  // The stack counts as shown, so a page pushed on it appears (and loads its
  // home) and a page taken off it reports that it went.
  navigation_->BeginAppearanceTransition(true, false);
  navigation_->EndAppearanceTransition();
  idle_ = ui::MainLoop::Require().AddIdleHandler([this] { CheckForPrompt(); });
}

WebConsolePagePresenter::~WebConsolePagePresenter() {
  *alive_ = false;
  // Idle turns and page events are cut off first, since their handlers use the presenter's
  // members.
  idle_.Close();
  page_closed_.clear();
}

void WebConsolePagePresenter::Open(const WebConsoleEntry& entry) {
  if (open_) {
    // Clearing open_ before the pop makes OnPageClosed ignore the page being left, so switching
    // consoles raises no Closed. The local pointer keeps that page alive during the pop.
    auto leaving = std::exchange(open_, nullptr);
    navigation_->PopToRoot(false);
  }
  // An unknown URL creates an empty slot, which is filled below. A known one keeps the controller
  // built with its earlier version value until Forget removes it.
  std::shared_ptr<KorviWebViewController>& page = pages_[entry.Url];
  if (!page) {
    page = std::make_shared<KorviWebViewController>(entry.Url, entry.Version);
    if (schemes_ != nullptr) page->RegisterSchemeHandler(std::string(webview_text::kAppUrlScheme), schemes_);
    page->FormsAuthAutoLogon = forms_auto_logon_;
    // The handler captures a raw pointer, so the subscription does not keep the page alive.
    KorviWebViewController* raw = page.get();
    page_closed_[raw] = page->Closed.Subscribe([this, raw](const NoArgs&) { OnPageClosed(raw); });
  }
  name_ = entry.Name;
  open_ = page;
  // Lets an alert still standing on a reopened page be handed out again by the check below.
  prompted_ = nullptr;
  // A page opened before loads its home again; a new one loads it as its
  // view loads, once.
  page->LoadHomeOnAppear = page->IsViewLoaded();
  navigation_->Push(page, false);
  Opened.Raise(NoArgs{});
  CheckForPrompt();
}

bool WebConsolePagePresenter::Loading() const {
  return open_ && open_->GetLoadingState() == KorviWebViewController::kBusy;
}

void WebConsolePagePresenter::Back() {
  if (open_) open_->CloseAction();
}

void WebConsolePagePresenter::Reload() {
  if (open_) open_->RefreshAction();
}

void WebConsolePagePresenter::Stop() {
  if (open_) open_->StopAction();
}

void WebConsolePagePresenter::Forget(const std::string& url) {
  const auto found = pages_.find(url);
  if (found == pages_.end() || found->second == open_) return;
  // Erased first, while the iterator still gives the page pointer that serves as the key.
  page_closed_.erase(found->second.get());
  pages_.erase(found);
}

// State is cleared before the events are raised, so listeners already see IsOpen() as false. An
// open question is withdrawn before Closed.
void WebConsolePagePresenter::OnPageClosed(KorviWebViewController* page) {
  if (open_.get() != page) return;
  open_.reset();
  if (std::exchange(prompted_, nullptr) != nullptr) PromptWithdrawn.Raise(NoArgs{});
  Closed.Raise(NoArgs{});
}

void WebConsolePagePresenter::CheckForPrompt() {
  if (Loading() != loading_) {
    loading_ = !loading_;
    LoadingChanged.Raise(NoArgs{});
  }
  std::shared_ptr<KorviAlertView> top;
  if (open_ && open_->IsViewLoaded()) {
    // The last alert among the subviews wins, as later subviews lie on top.
    for (const auto& view : open_->GetView().Subviews()) {
      if (auto alert = std::dynamic_pointer_cast<KorviAlertView>(view)) top = alert;
    }
  }
  // Nothing changed, which also covers no alert before and none now. If alert A gives way to B,
  // PromptWithdrawn is raised first and then Prompt.
  if (top.get() == prompted_) return;
  if (prompted_ != nullptr) {
    prompted_ = nullptr;
    PromptWithdrawn.Raise(NoArgs{});
  }
  if (!top) return;
  // Recorded before Prompt is raised, so a nested check does not hand out the same alert twice.
  prompted_ = top.get();
  WebConsolePrompt prompt;
  prompt.title = top->Title().value_or("");
  prompt.message = top->Message().value_or("");
  prompt.cancel = top->CancelButtonTitle().value_or("");
  prompt.buttons = top->OtherButtonTitles().value_or(std::vector<std::string>{});
  prompt.credentials = top->Style() == kAlertStyleCredentials;
  if (prompt.credentials) {
    prompt.user = top->UserName();
    prompt.password = top->Password();
    prompt.keepCaption = top->OptionCaptionText();
  }
  // Holds the alert and the presenter's marker weakly, so an answer that comes after either is
  // gone does nothing.
  prompt.answer = [this, alive = std::weak_ptr<bool>(alive_),
                   alert = std::weak_ptr<KorviAlertView>(top)](const WebConsolePromptAnswer& answer) {
    const auto held = alert.lock();
    if (!alive.lock() || !held) return;
    // The inputs are written before the dismissal, because its handlers may read them from the
    // alert.
    if (held->Style() == kAlertStyleCredentials) {
      held->SetUserName(answer.user);
      held->SetPassword(answer.password);
      held->SetOptionOn(answer.keep);
    }
    // Answered: its going is no withdrawal.
    if (prompted_ == held.get()) prompted_ = nullptr;
    held->DismissWithButtonIndex(answer.button);
  };
  Prompt.Raise(prompt);
}

}  // namespace korvi
