#include "platform/webview/WebView.h"

#include <mutex>

#include "platform/webview/StandInWebView.h"

namespace korvi::ui {

namespace {

std::mutex factory_mutex;
WebView::Factory& InstalledFactory() {
  static WebView::Factory factory;
  return factory;
}

}  // namespace

std::shared_ptr<WebView> WebView::Create(Rect frame) {
  Factory factory;
  {
    std::lock_guard lock(factory_mutex);
    factory = InstalledFactory();
  }
  if (factory) {
    if (auto view = factory(frame)) return view;
  }
  return std::make_shared<StandInWebView>(frame);
}

void WebView::SetFactory(Factory factory) {
  std::lock_guard lock(factory_mutex);
  InstalledFactory() = std::move(factory);
}

void WebView::LoadRequest(const WebRequest& request) {
  requests_.push_back(request.url);
  StartLoad(request, WebNavigationType::Other);
}

void WebView::LoadRequest(std::string url) {
  WebRequest request;
  request.url = std::move(url);
  LoadRequest(request);
}

}  // namespace korvi::ui
