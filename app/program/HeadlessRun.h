// The program's run without a display, on the main loop: with no link it
// prints the recent hosts and ends; with a link it opens it through the
// application (as the system would), then watches the session's screen and
// writes it as PNG when it settles. By default that ends the job: it
// disconnects cleanly and ends. To stay, it keeps the session open, writes the
// screen each time it settles again and at the end, and ends when the host
// ends the session or when asked to (a signal, which disconnects cleanly).
// It ends with one line that says how (SessionEnding).
//
// Threads: main thread, except RequestEnd, which any thread may call.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/frontend/screen/RCLayer.h"
#include "app/program/AppRoot.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainLoop.h"

namespace korvi {

class HeadlessRun {
 public:
  HeadlessRun(ui::MainLoop& loop, AppRoot& root, SessionManager& sessions, std::filesystem::path output,
              bool stay = false);
  ~HeadlessRun();

  // Prints the recent hosts as the recent list shows them.
  int ShowRecentList();
  // Opens the link and runs until the session ends; the exit code.
  int RunLink(ui::Application& app, const std::string& url);
  // Any thread: the user asked the program to end.
  void RequestEnd();

 private:
  // False when the file could not be written (said on stderr).
  bool WriteScreen(const RCLayer::Picture& screen, const char* when);

  ui::MainLoop& loop_;
  AppRoot& root_;
  SessionManager& sessions_;
  std::filesystem::path output_;
  bool stay_;
  std::atomic<bool> end_requested_{false};
  std::mutex wake_mutex_;  // guards awake_
  bool awake_ = true;      // false once the loop may be gone
};

}  // namespace korvi
