// A view that shows a web page. The headless layer has no web engine: the
// view keeps the URL of each request it was asked to load, in order, and the
// layout requests it got, which is what the screens around it decide.
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace korvi::ui {

class WebView : public View {
 public:
  using View::View;

  // Starts loading url (absolute text).
  void LoadRequest(std::string url) { requests_.push_back(std::move(url)); }
  const std::vector<std::string>& Requests() const { return requests_; }
  // The page now loading or shown; empty before the first request.
  std::string Url() const { return requests_.empty() ? std::string() : requests_.back(); }

 private:
  std::vector<std::string> requests_;
};

}  // namespace korvi::ui
