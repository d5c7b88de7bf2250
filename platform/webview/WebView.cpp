#include "platform/webview/WebView.h"

#include <mutex>

#include <nlohmann/json.hpp>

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
    // Only the copy is made under the lock, so a factory that itself calls Create or SetFactory
    // cannot deadlock.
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

void WebView::CallScriptFunction(const std::string& body, const std::map<std::string, std::string>& arguments,
                                 std::function<void(const ScriptResult&)> completion) {
  // The names are the caller's own identifiers; each value is a JSON string
  // in ASCII, which is a string literal and nothing else.
  std::string names;
  std::string values;
  for (const auto& [name, value] : arguments) {
    if (!names.empty()) {
      names += ',';
      values += ',';
    }
    names += name;
    // Invalid UTF-8 becomes U+FFFD instead of making dump throw.
    values += nlohmann::json(value).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  }
  // Body "return a+b" with a="x", b="y" gives (function(a,b){return a+b})("x","y");
  EvaluateJavaScript("(function(" + names + "){" + body + "})(" + values + ");", std::move(completion));
}

}  // namespace korvi::ui
