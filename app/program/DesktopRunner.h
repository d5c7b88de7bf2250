// What the program needs of a desktop to run in a window: whether a display
// can be opened, and the windowed run itself. The program's entry knows no
// toolkit; the program hands it the desktop it was built with, if any.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/Window.h"

namespace korvi {

class SessionManager;
struct AppRoot;

struct DesktopRunRequest {
  ui::MainLoop* loop = nullptr;
  ui::Application* app = nullptr;
  std::shared_ptr<ui::Window> window;
  std::string link;
  std::optional<std::filesystem::path> output;
  // Called once with the function that ends the run from any thread.
  std::function<void(std::function<void()>)> onEndRequestReady;
  // The app's host sessions (the window's title names the one shown).
  SessionManager* sessions = nullptr;
  // The app's screens behind the window's tabs (the native pages bind to
  // their controllers).
  const AppRoot* root = nullptr;
};

struct DesktopRunner {
  // Called first, with the command line's link (maybe empty): true when a
  // program of the same settings runs already on this desktop and has been
  // handed the link (this program then ends); may be empty.
  std::function<bool(const std::string& link)> handOver;
  // True when a display could be opened; false: run headless.
  std::function<bool()> open;
  // Runs until the window closes or the end is requested; the exit code.
  std::function<int(const DesktopRunRequest&)> run;
};

}  // namespace korvi
