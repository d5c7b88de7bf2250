// A person at the desktop, for user-level tests: a private X display, the
// test host program and the real `korvi` program in a window on that display,
// driven with real X input (XTest, through xdotool). Tests assert on what a
// person or the host can see: the host's input log, printed lines, exit codes
// and the screen's pixels; never on the program's inner state.
//
// Every wait is bounded and says whether it was met; nothing here sleeps for
// a fixed time to let something happen.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/graphics/Image.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"
#include "testsupport/XvfbDisplay.h"
#include "testsupport/desktop/AccessibleWidgets.h"

struct _XDisplay;

namespace korvi {

struct DesktopUserOptions {
  // Extra arguments of the test host (e.g. {"--input-control", "value"}).
  std::vector<std::string> hostArgs;
  // Extra arguments of korvi, before the link.
  std::vector<std::string> korviArgs;
  // Whether korvi is given the host's launch link, and whether the link keeps
  // the password (without it, the program asks in its prompt).
  bool passLink = true;
  bool linkWithPassword = true;
  // The test host's transport (plain WebSocket: no certificate prompt).
  std::string transport = "ws";
  // Whether korvi is started at once (else StartKorvi).
  bool startKorvi = true;
  // Whether korvi shows its widgets to assistive technology (with an
  // AccessibilityBus alive around the session), so FindAccessible finds them.
  bool accessible = false;
  // The X screen.
  int32_t width = 1280;
  int32_t height = 1024;
};

// The output lines of one program, read on a thread of their own.
class ProgramLines {
 public:
  explicit ProgramLines(ChildProcess& program);
  ~ProgramLines();
  std::vector<std::string> Lines() const;
  // Waits until a line contains `text`.
  bool WaitFor(std::string_view text, std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any arrived_;
  std::vector<std::string> lines_;
  std::jthread reader_;
};

class DesktopUserSession {
 public:
  // Why this machine cannot run user-level desktop tests, or nothing.
  static std::optional<std::string> Unavailable();

  // Starts the display, the test host (`--once`, `--input-log`) and, unless
  // options.startKorvi is false, korvi with the host's link. `korvi` and
  // `testhost` are the programs' paths. Throws std::runtime_error when a
  // program does not come up.
  DesktopUserSession(std::string korvi, std::string testhost, DesktopUserOptions options = {});
  ~DesktopUserSession();
  DesktopUserSession(const DesktopUserSession&) = delete;
  DesktopUserSession& operator=(const DesktopUserSession&) = delete;

  // Starts korvi with these arguments (the link is appended when passLink).
  void StartKorvi(std::vector<std::string> extraArgs = {});

  // The launch link given to korvi, and the host's whole link with password.
  const std::string& Link() const { return link_; }
  const std::string& FullLink() const { return fullLink_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  // korvi's HOME (and XDG data, config and cache folders below it).
  const std::filesystem::path& Home() const { return home_.Path(); }
  const std::filesystem::path& InputLogPath() const { return inputLog_; }
  const std::string& DisplayName() const { return display_.Name(); }

  // --- The window, through X ---
  // Waits until korvi's window is mapped and drawn, then gives it the
  // keyboard focus.
  bool WaitForWindow(std::chrono::milliseconds limit);
  std::string WindowTitle();
  struct Geometry {
    int32_t x = 0, y = 0, width = 0, height = 0;
  };
  Geometry WindowGeometry();
  // A widget's place as the accessibility tree gives it (from the window's
  // content) in the window's own coordinates, which also hold the frame GTK
  // draws around the content when no window manager decorates the window.
  AccessibleBox InWindow(AccessibleBox box);
  // Asks the window to close as a window manager does (WM_DELETE_WINDOW).
  void CloseWindow();
  void ResizeWindow(int32_t width, int32_t height);

  // --- Real input (XTest); coordinates are the window's own ---
  void MoveTo(int32_t x, int32_t y);
  void Click(int32_t x, int32_t y, int button = 1);
  void Type(const std::string& text);
  // xdotool key names: "Return", "ctrl+alt+Delete", "Left".
  void Key(const std::string& keys);
  // One notch of the wheel at (x, y), optionally with Control held.
  void Wheel(int32_t x, int32_t y, bool up, bool withControl = false);
  // The display's keyboard layout (setxkbmap's name: "de", "us"); true when set.
  bool SetKeyboardLayout(const std::string& layout);
  // Runs xdotool with these arguments on the display; its output lines.
  std::vector<std::string> Xdotool(const std::vector<std::string>& args);

  // --- What a person and the host see ---
  graphics::Image Screenshot() const;
  // Waits until the screen satisfies `seen` (looked at every 100 ms).
  bool WaitForScreen(const std::function<bool(const graphics::Image&)>& seen, std::chrono::milliseconds limit) const;
  // The host's input log: "connection N pointer flags F x X y Y wheel W",
  // "connection N key vk V down|up scan S".
  std::vector<std::string> InputLog() const;
  bool WaitForInputLog(const std::function<bool(const std::vector<std::string>&)>& seen,
                       std::chrono::milliseconds limit) const;

  std::vector<std::string> KorviLines() const;
  std::vector<std::string> HostLines() const;
  bool WaitForKorviLine(std::string_view text, std::chrono::milliseconds limit) const;
  bool WaitForHostLine(std::string_view text, std::chrono::milliseconds limit) const;

  // --- The programs' ends ---
  void SignalKorvi(int signal);
  // Exit code (128 + signal when a signal ended it), or nothing while it runs.
  std::optional<int> WaitForKorviExit(std::chrono::milliseconds limit);
  std::optional<int> WaitForHostExit(std::chrono::milliseconds limit);

  // Everything printed so far, for a failure message.
  std::string Transcript() const;

 private:
  std::optional<std::string> WindowId();

  DesktopUserOptions options_;
  std::string korviProgram_;
  XvfbDisplay display_;
  // The session's own connection to the display, held for its whole life:
  // the server ends with its last client, and each xdotool run is a client
  // that comes and goes. Also sends the window manager's close request.
  _XDisplay* x_ = nullptr;
  testing::TempFolder home_;
  std::filesystem::path inputLog_;
  std::unique_ptr<ChildProcess> host_;
  std::unique_ptr<ProgramLines> hostLines_;
  std::unique_ptr<ChildProcess> korvi_;
  std::unique_ptr<ProgramLines> korviLines_;
  std::optional<int> korviExit_;
  std::optional<int> hostExit_;
  std::string link_;
  std::string fullLink_;
  std::string user_;
  std::string password_;
  std::string window_;
  // The frame around the window's content, left and top, once known.
  std::optional<std::pair<int32_t, int32_t>> frame_;
};

}  // namespace korvi
