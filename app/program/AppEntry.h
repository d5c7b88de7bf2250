// The program's entry: the app's start-up (settings store, log sinks, stored
// log configuration, platform facts, transports, the remote-control screens,
// the delegate and the root tab bar), then the launch link of its command
// line, as the system would hand it to the app. Without a display it runs
// headless: with no link it shows the recent list and ends; with a link it
// connects, signs in and writes the remote screen as PNG when it settles and
// at the end, and ends when the session ends or on SIGINT or SIGTERM.
#pragma once

#include "app/program/DesktopRunner.h"

namespace korvi {

struct AppEntry {
  // With a desktop runner that opens a display (and no --headless), the app
  // runs in a window instead.
  static int Main(int argc, char** argv, const DesktopRunner& desktop = {});
};

}  // namespace korvi
