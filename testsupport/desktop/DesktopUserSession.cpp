#include "testsupport/desktop/DesktopUserSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvi {

namespace {

// The test host's lines that carry its user and the launch link.
constexpr std::string_view kUserLine = "test user ";
constexpr std::string_view kPasswordWord = " password ";
constexpr std::string_view kLaunchLine = "launch ";
constexpr std::string_view kPasswordParameter = "&password=";
// How long the host may take to print its link.
constexpr std::chrono::seconds kHostStart{30};
// How often the screen, the log and the window list are looked at again.
constexpr std::chrono::milliseconds kLookStep{100};
// Pause between typed keys, so the program sees each one as a person's.
constexpr const char* kKeyDelayMs = "40";

// A window's first frame has been drawn once this many of its pixels differ
// from the black root window under it.
constexpr int kFirstFramePixels = 1000;

int DrawnPixels(const graphics::Image& shot, const DesktopUserSession::Geometry& window) {
  int drawn = 0;
  for (int32_t y = std::max(window.y, 0); y < std::min(window.y + window.height, shot.Height()); ++y)
    for (int32_t x = std::max(window.x, 0); x < std::min(window.x + window.width, shot.Width()); ++x) {
      const graphics::Rgba c = shot.PixelAt(x, y);
      if (int(c.Red) + c.Green + c.Blue > 60) ++drawn;
    }
  return drawn;
}

// Repeats `look` until it says yes or the limit passes.
bool WaitUntil(const std::function<bool()>& look, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (look()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLookStep);
  }
}

// Xlib's own handler ends the process on any error. A window looked at or
// closed may be gone by the time the server reads the request (the program
// closes a dialog, or ends): that is an answer, not a reason to stop.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The process that says it owns a window, if it says so.
std::optional<long> WindowPid(Display* display, ::Window window) {
  const Atom property = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<long> pid;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      type == XA_CARDINAL && format == 32 && count == 1)
    pid = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return pid;
}

// How long the window's own entry in the accessibility tree is looked for.
constexpr std::chrono::seconds kFrameLook{10};

// The margins GTK draws around a window's content on its own (its frame and
// shadow, no window manager decorating it): _GTK_FRAME_EXTENTS, left, right,
// top and bottom; none when the window does not say.
std::optional<std::array<long, 4>> FrameExtents(Display* display, ::Window window) {
  const Atom property = XInternAtom(display, "_GTK_FRAME_EXTENTS", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<std::array<long, 4>> extents;
  if (XGetWindowProperty(display, window, property, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      type == XA_CARDINAL && format == 32 && count == 4) {
    const auto* values = reinterpret_cast<long*>(data);
    extents = std::array<long, 4>{values[0], values[1], values[2], values[3]};
  }
  if (data) XFree(data);
  return extents;
}

std::string WithoutPassword(const std::string& link) {
  const auto at = link.find(kPasswordParameter);
  if (at == std::string::npos) return link;
  const auto end = link.find('&', at + 1);
  return link.substr(0, at) + (end == std::string::npos ? std::string() : link.substr(end));
}

std::string Join(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += "  " + line + "\n";
  return all;
}

}  // namespace

ProgramLines::ProgramLines(ChildProcess& program)
    : reader_([this, &program](std::stop_token stop) {
        while (auto line = program.NextLine(stop)) {
          std::lock_guard lock(mutex_);
          lines_.push_back(std::move(*line));
          arrived_.notify_all();
        }
      }) {}

ProgramLines::~ProgramLines() {
  reader_.request_stop();
  reader_.join();
}

std::vector<std::string> ProgramLines::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool ProgramLines::WaitFor(std::string_view text, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] {
    for (const std::string& line : lines_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  });
}

std::optional<std::string> DesktopUserSession::Unavailable() {
  if (auto why = XvfbDisplay::Unavailable()) return why;
  if (!ChildProcess::Available("xdotool")) return "xdotool is not installed (scripts/setup installs it)";
  return std::nullopt;
}

DesktopUserSession::DesktopUserSession(std::string korvi, std::string testhost, DesktopUserOptions options)
    : options_(std::move(options)),
      korviProgram_(std::move(korvi)),
      display_(options_.width, options_.height),
      inputLog_(home_.Path() / "host-input.log") {
  XSetErrorHandler(IgnoreXError);
  x_ = XOpenDisplay(display_.Name().c_str());
  if (!x_) throw std::runtime_error("cannot open the test display " + display_.Name());
  // The programs inherit this environment: the private display, the cairo
  // renderer (no GL under Xvfb), no accessibility bus, and a home of their own.
  setenv("DISPLAY", display_.Name().c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("GSK_RENDERER", "cairo", 1);
  setenv("GDK_DEBUG", "gl-disable", 1);
  if (options_.accessible) {
    unsetenv("GTK_A11Y");
    unsetenv("NO_AT_BRIDGE");
  } else {
    setenv("GTK_A11Y", "none", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
  }
  setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  setenv("HOME", home_.Path().c_str(), 1);
  setenv("XDG_DATA_HOME", (home_.Path() / ".local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home_.Path() / ".config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home_.Path() / ".cache").c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");

  std::vector<std::string> hostArgs{std::move(testhost), "--port",      "0",
                                    "--transport",       options_.transport, "--once",
                                    "--input-log",       inputLog_.string()};
  hostArgs.insert(hostArgs.end(), options_.hostArgs.begin(), options_.hostArgs.end());
  host_ = std::make_unique<ChildProcess>(hostArgs, /*mergeStderr=*/true);
  // The host's first lines are read here; the rest by its reader.
  const auto deadline = std::chrono::steady_clock::now() + kHostStart;
  std::stop_source never;
  while (fullLink_.empty() && std::chrono::steady_clock::now() < deadline) {
    auto line = host_->NextLine(never.get_token());
    if (!line) break;
    if (line->starts_with(kUserLine)) {
      const std::string rest = line->substr(kUserLine.size());
      const auto at = rest.find(kPasswordWord);
      user_ = rest.substr(0, at);
      if (at != std::string::npos) password_ = rest.substr(at + kPasswordWord.size());
    }
    if (line->starts_with(kLaunchLine)) fullLink_ = line->substr(kLaunchLine.size());
  }
  if (fullLink_.empty()) throw std::runtime_error("the test host printed no launch link");
  hostLines_ = std::make_unique<ProgramLines>(*host_);
  link_ = options_.linkWithPassword ? fullLink_ : WithoutPassword(fullLink_);
  if (options_.startKorvi) StartKorvi();
}

DesktopUserSession::~DesktopUserSession() {
  // The program first: a clean end is what the host waits for.
  korviLines_.reset();
  korvi_.reset();
  hostLines_.reset();
  host_.reset();
  XCloseDisplay(x_);
}

void DesktopUserSession::StartKorvi(std::vector<std::string> extraArgs) {
  std::vector<std::string> args{korviProgram_};
  args.insert(args.end(), options_.korviArgs.begin(), options_.korviArgs.end());
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  if (options_.passLink) args.push_back(link_);
  korviLines_.reset();
  korvi_ = std::make_unique<ChildProcess>(args, /*mergeStderr=*/true);
  korviExit_.reset();
  window_.clear();
  korviLines_ = std::make_unique<ProgramLines>(*korvi_);
}

std::vector<std::string> DesktopUserSession::Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess tool(argv);
  std::vector<std::string> lines;
  std::stop_source never;
  while (auto line = tool.NextLine(never.get_token())) lines.push_back(*line);
  tool.WaitForExit();
  return lines;
}

bool DesktopUserSession::SetKeyboardLayout(const std::string& layout) {
  ChildProcess tool({"setxkbmap", "-display", display_.Name(), layout});
  std::stop_source never;
  while (tool.NextLine(never.get_token())) {
  }
  return tool.WaitForExit() == 0;
}

std::optional<std::string> DesktopUserSession::WindowId() {
  if (!window_.empty()) return window_;
  if (!korvi_) return std::nullopt;
  // The program's main window: the display is private and has no window
  // manager, so it is the one shown top-level window of the running korvi
  // (not one a korvi started before it left behind for a moment) that is
  // neither a pop-up (override-redirect), a dialog (transient for another
  // window) nor one of the toolkit's 1x1 helper windows.
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) return std::nullopt;
  std::optional<std::string> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x_, children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable || attributes.override_redirect) continue;
    if (attributes.width <= 1 || attributes.height <= 1) continue;
    if (WindowPid(x_, children[i]) != long(korvi_->Pid())) continue;
    ::Window over = 0;
    if (XGetTransientForHint(x_, children[i], &over)) continue;
    found = std::to_string(children[i]);
  }
  if (children) XFree(children);
  if (found) window_ = *found;
  return found;
}

bool DesktopUserSession::WaitForWindow(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  if (!WaitUntil([&] { return WindowId().has_value(); }, limit)) return false;
  // Mapped is not yet drawn: input before the window's first frame can miss
  // its widgets, so wait until it shows something over the black root.
  const Geometry window = WindowGeometry();
  if (!WaitForScreen([&](const graphics::Image& shot) { return DrawnPixels(shot, window) > kFirstFramePixels; }, left()))
    return false;
  Xdotool({"windowfocus", *WindowId()});
  return true;
}

std::string DesktopUserSession::WindowTitle() {
  auto id = WindowId();
  if (!id) return {};
  const std::vector<std::string> name = Xdotool({"getwindowname", *id});
  return name.empty() ? std::string() : name.front();
}

DesktopUserSession::Geometry DesktopUserSession::WindowGeometry() {
  Geometry geometry;
  auto id = WindowId();
  if (!id) return geometry;
  for (const std::string& line : Xdotool({"getwindowgeometry", "--shell", *id})) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int32_t value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") geometry.x = value;
    if (key == "Y") geometry.y = value;
    if (key == "WIDTH") geometry.width = value;
    if (key == "HEIGHT") geometry.height = value;
  }
  return geometry;
}

AccessibleBox DesktopUserSession::InWindow(AccessibleBox box) {
  if (!frame_) {
    const auto id = WindowId();
    if (const auto extents = id ? FrameExtents(x_, std::stoul(*id)) : std::nullopt) {
      frame_.emplace(int32_t((*extents)[0]), int32_t((*extents)[2]));
    } else if (const auto content = FindAccessible("frame", WindowTitle(), kFrameLook)) {
      // Without a window manager that asks for the extents GTK draws the
      // same frame on every side: what the window has over its content, halved.
      const Geometry window = WindowGeometry();
      frame_.emplace((window.width - content->width) / 2, (window.height - content->height) / 2);
    }
  }
  if (frame_) {
    box.x += frame_->first;
    box.y += frame_->second;
  }
  return box;
}

void DesktopUserSession::CloseWindow() {
  auto id = WindowId();
  if (!id) throw std::runtime_error("korvi has no window to close");
  // What a window manager sends when the user closes a window.
  Display* display = x_;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(*id);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XFlush(display);
}

void DesktopUserSession::ResizeWindow(int32_t width, int32_t height) {
  auto id = WindowId();
  if (!id) throw std::runtime_error("korvi has no window to resize");
  Xdotool({"windowsize", *id, std::to_string(width), std::to_string(height)});
}

void DesktopUserSession::MoveTo(int32_t x, int32_t y) {
  auto id = WindowId();
  if (!id) throw std::runtime_error("korvi has no window");
  Xdotool({"mousemove", "--window", *id, std::to_string(x), std::to_string(y)});
}

void DesktopUserSession::Click(int32_t x, int32_t y, int button) {
  MoveTo(x, y);
  Xdotool({"click", std::to_string(button)});
}

void DesktopUserSession::Type(const std::string& text) { Xdotool({"type", "--delay", kKeyDelayMs, text}); }

void DesktopUserSession::Key(const std::string& keys) { Xdotool({"key", "--delay", kKeyDelayMs, keys}); }

void DesktopUserSession::Wheel(int32_t x, int32_t y, bool up, bool withControl) {
  MoveTo(x, y);
  // X reports the wheel as buttons 4 (up) and 5 (down).
  const std::string button = up ? "4" : "5";
  if (withControl) {
    Xdotool({"keydown", "ctrl", "click", button, "keyup", "ctrl"});
  } else {
    Xdotool({"click", button});
  }
}

graphics::Image DesktopUserSession::Screenshot() const { return display_.Screenshot(); }

bool DesktopUserSession::WaitForScreen(const std::function<bool(const graphics::Image&)>& seen,
                                       std::chrono::milliseconds limit) const {
  return WaitUntil([&] { return seen(display_.Screenshot()); }, limit);
}

std::vector<std::string> DesktopUserSession::InputLog() const {
  std::vector<std::string> lines;
  std::ifstream in(inputLog_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool DesktopUserSession::WaitForInputLog(const std::function<bool(const std::vector<std::string>&)>& seen,
                                         std::chrono::milliseconds limit) const {
  return WaitUntil([&] { return seen(InputLog()); }, limit);
}

std::vector<std::string> DesktopUserSession::KorviLines() const {
  return korviLines_ ? korviLines_->Lines() : std::vector<std::string>{};
}

std::vector<std::string> DesktopUserSession::HostLines() const { return hostLines_->Lines(); }

bool DesktopUserSession::WaitForKorviLine(std::string_view text, std::chrono::milliseconds limit) const {
  return korviLines_ && korviLines_->WaitFor(text, limit);
}

bool DesktopUserSession::WaitForHostLine(std::string_view text, std::chrono::milliseconds limit) const {
  return hostLines_->WaitFor(text, limit);
}

void DesktopUserSession::SignalKorvi(int signal) {
  if (korvi_ && !korvi_->Ended()) kill(korvi_->Pid(), signal);
}

std::optional<int> DesktopUserSession::WaitForKorviExit(std::chrono::milliseconds limit) {
  if (!korviExit_ && korvi_ && !korvi_->Ended()) korviExit_ = korvi_->WaitForExitWithin(limit);
  return korviExit_;
}

std::optional<int> DesktopUserSession::WaitForHostExit(std::chrono::milliseconds limit) {
  if (!hostExit_ && host_ && !host_->Ended()) hostExit_ = host_->WaitForExitWithin(limit);
  return hostExit_;
}

std::string DesktopUserSession::Transcript() const {
  return "korvi said:\n" + Join(KorviLines()) + "the test host said:\n" + Join(HostLines()) +
         "the host's input log:\n" + Join(InputLog());
}

}  // namespace korvi
