// The korvi program's own choices: its command line, what it prints, its
// exit codes and the limits of its headless run.
#pragma once

#include <chrono>
#include <string_view>

namespace korvi::program_text {

constexpr std::string_view kUsage = "usage: korvi [--headless] [--output FILE.png] [LAUNCH-LINK]";
constexpr std::string_view kOutputOption = "--output";
// Runs without a window even where a display is present.
constexpr std::string_view kHeadlessOption = "--headless";
// Where the headless run writes the remote screen unless told otherwise.
constexpr std::string_view kDefaultOutput = "korvi-screen.png";

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;       // start-up failed, or the session ended before the screen showed anything
constexpr int kExitUsage = 2;         // the command line was not understood
constexpr int kExitLinkRefused = 3;   // the launch link could not be opened

// The screen counts as settled once it has stayed the same this long.
constexpr std::chrono::milliseconds kSettleTime{500};
// How often the headless run looks at the screen.
constexpr std::chrono::milliseconds kLookPeriod{100};
// After a signal, how long the session may take to close before the program ends anyway.
constexpr std::chrono::milliseconds kCloseLimit{10000};

}  // namespace korvi::program_text
