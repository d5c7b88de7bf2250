/*
 * Carries work for a console's view to the main loop, where it runs in posted order, and drops the
 * work whose view has detached by then.
 */
#include "WebViewControl/intercept/IHTTPProtocolHandler.h"

#include "platform/http/HttpUrl.h"

namespace korvi {

namespace {

std::string HostOf(const std::string& url) {
  const auto parsed = HttpUrl::Parse(url);
  return parsed ? parsed->host : std::string();
}

}  // namespace

ProtocolHandlerLink::ProtocolHandlerLink(IHTTPProtocolHandler& handler, std::string homeUrl)
    : handler_(&handler), home_url_(std::move(homeUrl)), home_host_(HostOf(home_url_)), loop_(&ui::MainLoop::Require()) {}

void ProtocolHandlerLink::Post(std::function<void(IHTTPProtocolHandler&)> work) {
  loop_->Post([handler = handler_, watch = watch_, work = std::move(work)] {
    // Checked when the work runs, not when it is posted, as the view may go in between.
    if (watch.lock()) work(*handler);
  });
}

bool ProtocolHandlerLink::Attached() const { return !watch_.expired(); }

}  // namespace korvi
