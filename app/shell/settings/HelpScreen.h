// The help page: a document of the app bundle shown in a web view. The
// remote-control screen presents it and hears through Closed when it has
// been dismissed. Its view comes from the interface file of its name.
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/ViewController.h"
#include "platform/webview/WebView.h"

namespace korvi {

class HelpScreen : public ui::ViewController {
 public:
  HelpScreen();

  // Called with the screen once its dismissal has finished; may be empty.
  std::function<void(HelpScreen&)> Closed;

  ui::WebView* WebContentView() const { return web_content_view_.get(); }
  void SetWebContentView(std::shared_ptr<ui::WebView> view) { web_content_view_ = std::move(view); }

  // The help document's address: the fixed path inside the main bundle's folder.
  static std::string HelpUrl();

  void ViewDidLoad() override;
  void ViewDidAppear(bool animated) override;
  // The close button: dismisses the screen, then calls Closed.
  void CloseButton();

 private:
  std::shared_ptr<ui::WebView> web_content_view_;
};

}  // namespace korvi
