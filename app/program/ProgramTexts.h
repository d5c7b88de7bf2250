// The korvi program's own choices: its command line, what it prints, and the
// limits of its headless run. The exit codes are in ExitCodes.h.
#pragma once

#include <chrono>
#include <string_view>

#include "app/program/ExitCodes.h"

namespace korvi::program_text {

constexpr std::string_view kProgramName = "korvi";
constexpr std::string_view kUsage =
    "usage: korvi [--headless] [--stay] [--output FILE.png] [LAUNCH-LINK]\n"
    "       korvi --help | --version";
constexpr std::string_view kOutputOption = "--output";
// Runs without a window even where a display is present.
constexpr std::string_view kHeadlessOption = "--headless";
// Keeps a headless session open after the screen was written, until the host
// ends it or a signal does.
constexpr std::string_view kStayOption = "--stay";
constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kVersionOption = "--version";
// Where the headless run writes the remote screen unless told otherwise.
constexpr std::string_view kDefaultOutput = "korvi-screen.png";

// The launch link's scheme and path; the reader takes only the query.
constexpr std::string_view kLinkStart = "korvi://open?";

// The one line that says how a session ended without a failure.
constexpr std::string_view kHostEndedLine = "the host ended the session";
constexpr std::string_view kDisconnectedLine = "disconnected";

// The screen counts as settled once it has stayed the same this long.
constexpr std::chrono::milliseconds kSettleTime{500};
// Without --stay, the longest the run waits for the host's screen to settle
// (a host that shows nothing after the sign-in, or never stops drawing):
// then it disconnects and ends with this failure.
constexpr std::chrono::milliseconds kSettleLimit{30000};
constexpr std::string_view kNotSettledFormat = "the host's screen did not settle within {0} ms";
// How often the headless run looks at the screen.
constexpr std::chrono::milliseconds kLookPeriod{100};
// How long the program waits, as it ends, for its idle worker threads to exit.
constexpr std::chrono::milliseconds kIdleThreadsEndLimit{2000};
// After a signal, how long the session may take to close before the program ends anyway.
constexpr std::chrono::milliseconds kCloseLimit{10000};

}  // namespace korvi::program_text
