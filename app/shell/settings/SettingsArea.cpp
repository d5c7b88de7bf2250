/*
 * Fills the split view's detail pane with the page chosen in the root list. The general page's
 * navigation stack goes in at construction; OpenPage has MakePage build another page the first
 * time it is asked for and keeps its stack in pages_, so a later choice finds the same controller
 * with its state. Choices arrive through the root list's PerformPageSegue, and Page looks pages up
 * in the same array without making them.
 */
#include "app/shell/settings/SettingsArea.h"

#include <string>

#include "app/shell/debuglog/DebugConfigurationViewController.h"
#include "app/shell/settings/CredentialsManagementViewController.h"
#include "app/shell/settings/HelpScreen.h"

namespace korvi {

namespace text = settings_text;

SettingsArea::SettingsArea(std::shared_ptr<GeneralSettingsViewController> general, SessionManager* sessions)
    : sessions_(sessions),
      split_(std::make_shared<ConfigurationSplitViewController>()),
      root_(std::make_shared<ConfigurationViewController>()) {
  split_->SetTitle(std::string(text::kAreaTitle));
  general->SetTitle(std::string(text::kPageTitles[text::kGeneralPage]));
  pages_[text::kGeneralPage] = std::make_shared<ui::NavigationController>(std::move(general));
  split_->SetViewControllers(root_, pages_[text::kGeneralPage]);
  // The root list lives inside the split view, which outlives its calls.
  root_->PerformPageSegue = [this](ui::IndexPath path) {
    // Rows of other sections, such as the version row at {1, 0}, open nothing.
    if (path.section == 0 && path.row >= 0 && path.row < text::kPageCount) OpenPage(text::SettingsPage(path.row));
  };
}

std::shared_ptr<ui::ViewController> SettingsArea::MakePage(text::SettingsPage page) {
  std::shared_ptr<ui::ViewController> made;
  switch (page) {
    case text::kDebugLoggingPage: made = std::make_shared<DebugConfigurationViewController>(); break;
    case text::kStoredCredentialsPage:
      made = std::make_shared<CredentialsManagementViewController>(KeychainCredentials(), sessions_);
      break;
    case text::kHelpPage: made = std::make_shared<HelpScreen>(); break;
    // The constructor has already filled the general page's slot, so OpenPage does not ask for it
    // here.
    case text::kGeneralPage:
    case text::kPageCount: return nullptr;
  }
  made->SetTitle(std::string(text::kPageTitles[static_cast<std::size_t>(page)]));
  return made;
}

void SettingsArea::OpenPage(text::SettingsPage page) {
  if (page < 0 || page >= text::kPageCount) return;
  auto& stack = pages_[static_cast<std::size_t>(page)];
  if (!stack) stack = std::make_shared<ui::NavigationController>(MakePage(page));
  ui::ViewController* leaving = split_->Secondary();
  // Choosing the page already shown stops here, so it is not told to disappear and appear again.
  if (leaving == stack.get()) return;
  // The split view swaps its panes without telling them; the pages load their
  // rows and counts as they appear, so they hear of it here.
  const bool shown = split_->Appearance() == ui::AppearanceState::Appeared;
  if (shown && leaving) leaving->BeginAppearanceTransition(false, false);
  if (shown) stack->BeginAppearanceTransition(true, false);
  split_->SetViewControllers(root_, stack);
  // The leaving stack is still held by pages_, so this raw pointer outlives the swap.
  if (shown && leaving) leaving->EndAppearanceTransition();
  if (shown) stack->EndAppearanceTransition();
}

ui::ViewController* SettingsArea::Page(text::SettingsPage page) const {
  if (page < 0 || page >= text::kPageCount) return nullptr;
  const auto& stack = pages_[static_cast<std::size_t>(page)];
  // The bottom of the stack is the page itself, whatever has been pushed over it.
  return stack ? stack->Stack().front().get() : nullptr;
}

}  // namespace korvi
