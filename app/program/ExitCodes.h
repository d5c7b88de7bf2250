// The korvi program's exit codes, one table for every way it runs (headless
// and in a window), for --help and for the README.
#pragma once

#include <array>
#include <string_view>

namespace korvi::program_text {

constexpr int kExitOk = 0;            // the run ended as asked, or the host ended the session
constexpr int kExitFailure = 1;       // start-up, the connection or the session failed
constexpr int kExitUsage = 2;         // the command line was not understood
constexpr int kExitLinkRefused = 3;   // the launch link could not be opened
constexpr int kExitOutputFailed = 4;  // the screen could not be written to the output file

struct ExitCodeRow {
  int code;
  std::string_view meaning;
};

constexpr std::array<ExitCodeRow, 5> kExitCodes{{
    {kExitOk, "done: the screen was written and the session closed, the host ended the session, or SIGINT or "
              "SIGTERM ended it"},
    {kExitFailure, "the connection or the session failed (the error's text and code are printed)"},
    {kExitUsage, "the command line was not understood"},
    {kExitLinkRefused, "the launch link could not be opened (what is wrong with it is printed)"},
    {kExitOutputFailed, "the screen could not be written to the output file"},
}};

}  // namespace korvi::program_text
