// AppHelpers::BuildUserAgent: the web engine's user agent with the app's part.
#include <memory>

#include "app/shell/helpers/AppHelpers.h"
#include "app/shell/ShellLog.h"
#include "app/shell/startup/StartupTexts.h"
#include "foundation/settings/ConfigStore.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/MainLoop.h"
#include "platform/webview/WebView.h"

namespace korvi {

namespace {

namespace text = startup_text;

// A value of the bundle's information, and an InvalidCastError when it is of
// another kind. A program without an information dictionary (the desktop
// build) gives its own version, as its settings page shows: an empty product
// version would make the whole agent one the web engine refuses.
std::string InfoText(const ui::PlistValue& info, std::string_view key) {
  const ui::PlistValue* value = info.IsDict() ? info.Find(std::string(key)) : nullptr;
  if (value == nullptr || value->IsNone()) return ConfigStore::Version().ToString();
  return value->AsString();
}


struct Evaluation {
  std::string text{text::kDefaultUserAgent};
  bool done = false;
};

std::string EngineUserAgent(const AppHelpers::ScriptEvaluator& evaluate, std::chrono::milliseconds limit) {
  // The answer may come after the limit has passed; it then lands in the
  // shared record and is dropped with it.
  auto evaluation = std::make_shared<Evaluation>();
  evaluate(text::kUserAgentScript, [evaluation](std::optional<std::string> result) {
    if (result && !result->empty()) evaluation->text = std::move(*result);
    evaluation->done = true;
  });
  if (!evaluation->done && !ui::MainLoop::Require().RunUntil([&] { return evaluation->done; }, limit)) {
    ShellLog().Warning(text::kUserAgentTimedOutLine, limit.count());
    return std::string(text::kDefaultUserAgent);
  }
  return evaluation->text;
}

}  // namespace

std::string AppHelpers::BuildUserAgent() {
  // An off-screen view of the installed web engine, disposed of once the
  // answer is in (or the wait is over: a late answer then goes nowhere).
  std::shared_ptr<ui::WebView> view;
  try {
    view = ui::WebView::Create(ui::Rect(0, 0, 0, 0));
  } catch (const std::exception& e) {
    ShellLog().Error(text::kUserAgentFailedLine, e.what());
    return {};
  }
  const ScriptEvaluator evaluate = [view](std::string_view script,
                                          std::function<void(std::optional<std::string>)> done) {
    view->EvaluateJavaScript(std::string(script), [done = std::move(done)](const ui::ScriptResult& result) {
      done(result.ok ? std::optional<std::string>(result.value) : std::nullopt);
    });
  };
  return BuildUserAgent(evaluate, kUserAgentWaitLimit);
}

std::string AppHelpers::BuildUserAgent(const ScriptEvaluator& evaluate, std::chrono::milliseconds limit) {
  try {
    const ui::PlistValue info = ui::Bundle::Main().InfoDictionary();
    const std::string shortVersion = InfoText(info, text::kShortVersionKey);
    const std::string build = InfoText(info, text::kBuildVersionKey);
    std::string agent = EngineUserAgent(evaluate, limit);
    bool marked = true;
    for (const auto marker : text::kUserAgentMarkers) marked = marked && agent.find(marker) != std::string::npos;
    if (marked) return agent;
    agent.append(text::kUserAgentSeparatorA).append(shortVersion).append(text::kUserAgentSeparatorB);
    agent.append(text::kUserAgentSeparatorC).append(build).append(text::kUserAgentSeparatorD);
    agent.append(shortVersion).append(text::kUserAgentSeparatorE);
    return agent;
  } catch (const std::exception& e) {
    ShellLog().Error(text::kUserAgentFailedLine, e.what());
    return {};
  }
}

}  // namespace korvi
