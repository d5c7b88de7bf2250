// The program's entry: the app's start-up (settings store, log sinks, stored
// log configuration, platform facts, transports, the remote-control screens,
// the delegate and the root tab bar), then the launch link of its command
// line, as the system would hand it to the app. Without a display it runs
// headless: with no link it shows the recent list and ends; with a link it
// connects, signs in and writes the remote screen as PNG when it settles and
// at the end, and ends when the session ends or on SIGINT or SIGTERM.
#pragma once

namespace korvi {

struct AppEntry {
  static int Main(int argc, char** argv);
};

}  // namespace korvi
