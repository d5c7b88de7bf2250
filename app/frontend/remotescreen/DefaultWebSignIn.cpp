/*
 * Builds the presenter that shows a sign-in page modally, watches for its cookie and passes the
 * cookie's value, or an empty string, to the page's callback once the controller closes.
 */
#include "app/frontend/remotescreen/DefaultWebSignIn.h"

#include "app/frontend/remotescreen/RemoteScreenTexts.h"
#include "platform/ui/NavigationController.h"
#include "WebViewControl/view/KorviWebViewController.h"

namespace korvi {

WebSignInPresenter DefaultWebSignInPresenter() {
  return [](ui::ViewController& over, WebSignInPage page) {
    auto controller = std::make_shared<KorviWebViewController>(page.request.signInPage,
                                                               std::string(remote_screen_text::kWebSignInVersion));
    controller->StartCookieCapture(page.request.completionAddress, page.request.cookieName);
    // The subscription ends itself with the first close: the page answers once.
    auto subscription = std::make_shared<Subscription>();
    // Held weakly because the controller's own event stores the handler below: a strong pointer
    // there would keep the controller alive through itself.
    std::weak_ptr<KorviWebViewController> weak = controller;
    *subscription = controller->Closed.Subscribe([weak, subscription, done = std::move(page.done)](const NoArgs&) {
      if (!subscription->Active()) return;
      // Closed before done runs, so a further close raised from inside the callback finds the
      // subscription inactive.
      subscription->Close();
      std::string value;
      if (auto c = weak.lock(); c && c->CaptureResult().found) value = c->CaptureResult().value;
      if (done) done(value);
    });
    ui::ViewController* presenter = over.GetNavigationController();
    (presenter ? *presenter : over).Present(controller, true);
  };
}

}  // namespace korvi
