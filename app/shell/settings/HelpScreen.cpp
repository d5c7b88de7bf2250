#include "app/shell/settings/HelpScreen.h"

#include <mutex>

#include "app/shell/launch/ShellTexts.h"
#include "app/shell/ShellLog.h"
#include "foundation/core/KorviError.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/InterfaceFiles.h"

namespace korvi {

namespace {

std::shared_ptr<ui::View> BuildHelpInterface(ui::ViewController* owner) {
  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
  auto web = ui::WebView::Create(ui::Rect(0, 44, 320, 436));
  root->AddSubview(web);
  if (auto* screen = dynamic_cast<HelpScreen*>(owner)) screen->SetWebContentView(web);
  return root;
}

}  // namespace

HelpScreen::HelpScreen() : ViewController(std::string(shell_text::kHelpInterfaceName)) {
  static std::once_flag once;
  std::call_once(once, [] { ui::InterfaceFiles::Register(std::string(shell_text::kHelpInterfaceName), &BuildHelpInterface); });
}

std::string HelpScreen::HelpUrl() {
  const std::filesystem::path folder = std::filesystem::absolute(ui::Bundle::Main().Folder());
  return "file://" + (folder / std::string(shell_text::kHelpDocumentPath)).lexically_normal().string();
}

void HelpScreen::ViewDidLoad() {
  ViewController::ViewDidLoad();
  try {
    if (!web_content_view_) throw InvalidOperationError("the help screen has no web view");
    web_content_view_->LoadRequest(HelpUrl());
  } catch (const std::exception& e) {
    // The page stays empty; the reason is kept in the log.
    ShellLog().Error("Help page not loaded: {0}", e.what());
  }
}

void HelpScreen::ViewDidAppear(bool animated) {
  ViewController::ViewDidAppear(animated);
  GetView().SetNeedsLayout();
  if (web_content_view_) web_content_view_->SetNeedsLayout();
}

void HelpScreen::CloseButton() {
  // The presenter lets go of this screen as it dismisses it: the screen is
  // kept alive until its listeners have heard of the close.
  std::shared_ptr<ViewController> self;
  if (ViewController* presenter = Presenting()) {
    if (presenter->Presented() == this) self = presenter->PresentedShared();
    presenter->DismissPresented(true);
  }
  if (Closed) Closed(*this);
}

}  // namespace korvi
