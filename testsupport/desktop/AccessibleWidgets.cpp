/*
 * Looks up widgets by running short Python programs against the accessibility tree and parsing
 * what they print. Those programs, and the ones under test, find the bus through
 * DBUS_SESSION_BUS_ADDRESS, which AccessibilityBus sets for the whole process. It must therefore
 * be constructed before any of them starts and outlive their use of it. FindAccessible repeats its
 * look until a deadline, while ShownAccessibleNames looks once.
 */
#include "testsupport/desktop/AccessibleWidgets.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace korvi {

namespace {

// A fixed path, because the bindings come as a system package, which another python3 on the PATH
// need not see.
constexpr const char* kPython = "/usr/bin/python3";

// Walks every application's tree; prints "x y width height state..." of the
// first match that has a size (is shown), or nothing.
constexpr const char* kFindScript = R"(
import sys, pyatspi
role, name = sys.argv[1], sys.argv[2]
def find(acc, depth):
    if depth > 64:
        return None
    for i in range(acc.childCount):
        c = acc.getChildAtIndex(i)
        if c is None:
            continue
        try:
            if c.getRoleName() == role and c.name == name:
                e = c.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
                # A widget not shown has no size.
                if e.width > 0 and e.height > 0:
                    return e, [pyatspi.stateToString(state) for state in c.getState().getStates()]
        except Exception:
            pass
        found = find(c, depth + 1)
        if found is not None:
            return found
    return None
desktop = pyatspi.Registry.getDesktop(0)
for i in range(desktop.childCount):
    app = desktop.getChildAtIndex(i)
    if app is None:
        continue
    found = find(app, 0)
    if found is not None:
        e, states = found
        print(e.x, e.y, e.width, e.height, *states)
        break
)";

// Prints the accessible name of every shown widget of a role, one a line.
constexpr const char* kNamesScript = R"(
import sys, pyatspi
role = sys.argv[1]
def walk(acc, depth):
    if depth > 64:
        return
    for i in range(acc.childCount):
        c = acc.getChildAtIndex(i)
        if c is None:
            continue
        try:
            if c.getRoleName() == role:
                e = c.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
                if e.width > 0 and e.height > 0:
                    print(c.name.replace("\n", " "))
        except Exception:
            pass
        walk(c, depth + 1)
desktop = pyatspi.Registry.getDesktop(0)
for i in range(desktop.childCount):
    app = desktop.getChildAtIndex(i)
    if app is not None:
        walk(app, 0)
)";

// Returns the program's output lines once it has ended. The token is never stopped, so reading
// goes on until the output ends, and the exit status is dropped: callers judge by the lines alone.
std::vector<std::string> Run(std::vector<std::string> argv) {
  ChildProcess program(std::move(argv));
  std::vector<std::string> lines;
  std::stop_source never;
  while (auto line = program.NextLine(never.get_token())) lines.push_back(*line);
  program.WaitForExit();
  return lines;
}

}  // namespace

std::optional<std::string> AccessibilityBus::Unavailable() {
  if (!ChildProcess::Available("dbus-daemon")) return "dbus-daemon is not installed (scripts/setup installs it)";
  // Really importing the module is the test; a failed import does not give the single line "ok".
  if (Run({kPython, "-c", "import pyatspi; print('ok')"}) != std::vector<std::string>{"ok"})
    return "python3-pyatspi is not installed (scripts/setup installs it)";
  return std::nullopt;
}

AccessibilityBus::AccessibilityBus() {
  // mkdtemp replaces the X's in place, so the string must be writable and holds the real folder
  // name afterwards.
  std::string folder = (std::filesystem::temp_directory_path() / "korvi-a11y-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no folder for the accessibility bus");
  runtime_ = folder;
  // The bus daemon hands its environment to what it starts, the
  // accessibility bus among them, which keeps its socket in the runtime (or
  // else the cache) folder: this bus's own, for as long as it runs.
  std::optional<std::string> runtime, cache;
  // Copied into strings because setenv may invalidate what getenv returned. An empty optional
  // records that the variable was not set, which differs from set to nothing.
  if (const char* now = std::getenv("XDG_RUNTIME_DIR")) runtime = now;
  if (const char* now = std::getenv("XDG_CACHE_HOME")) cache = now;
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  setenv("XDG_CACHE_HOME", folder.c_str(), 1);
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
  const auto restore = [](const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  };
  // Put back at once, so only the daemon and what it starts use the private folder; programs
  // started later see the former values.
  restore("XDG_RUNTIME_DIR", runtime);
  restore("XDG_CACHE_HOME", cache);
  std::stop_source never;
  // The daemon prints its address on standard output. The variable is changed only after this
  // check, so a failed start leaves the process's bus address as it was.
  const auto address = daemon_->NextLine(never.get_token());
  if (!address || address->empty()) throw std::runtime_error("the session bus did not start");
  if (const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = now;
  setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
}

AccessibilityBus::~AccessibilityBus() {
  if (previous_) {
    setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // The daemon goes before its folder, where sockets may still be in use. The error code keeps a
  // failed removal from throwing out of the destructor.
  daemon_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(runtime_, ignored);
}

// The deadline is tested after each look, so even a limit of zero looks once, and a look already
// begun can overrun the limit.
std::optional<AccessibleBox> FindAccessible(const std::string& role, const std::string& name,
                                            std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The timeout command ends a script that hangs, for up to 20 seconds a look; no output then
    // counts as not found yet. Role and name travel as arguments, so they need no quoting inside
    // the script.
    const auto lines = Run({"timeout", "20", kPython, "-c", kFindScript, role, name});
    if (!lines.empty()) {
      std::istringstream in(lines.front());
      AccessibleBox box;
      // A line "10 20 80 30 enabled visible" gives a box at 10, 20 of 80 by 30 with two states. A
      // line that does not parse leads to another look.
      if (in >> box.x >> box.y >> box.width >> box.height && box.width > 0 && box.height > 0) {
        for (std::string state; in >> state;) box.states.insert(state);
        return box;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// An empty result can mean no such widget or a script that failed or ran out of time; there is no
// second look.
std::vector<std::string> ShownAccessibleNames(const std::string& role) {
  return Run({"timeout", "20", kPython, "-c", kNamesScript, role});
}

}  // namespace korvi
