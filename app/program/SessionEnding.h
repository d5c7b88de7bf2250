// How a run with a session ended, told the same way by the headless and the
// windowed run: one plain line and the exit code. A session the user (or the
// run itself) closed ended "disconnected"; one whose connection the host ended
// after it had been connected, with no failure before, "the host ended the
// session"; any failure ends the run with its text and exit code 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvi {

struct SessionEndFacts {
  // The first failure's text (an error alert, a close that did not happen).
  std::optional<std::string> failure;
  // The host ended the session (see IsHostEnd).
  bool hostEnded = false;
  // The screen could not be written to the output file.
  bool outputFailed = false;
};

struct SessionEnding {
  int exitCode = 0;
  // The line to print: on stdout when not failed, else on stderr after "korvi: ".
  std::string line;
  bool failed = false;
};

SessionEnding TellEnding(const SessionEndFacts& facts);

// Whether a connection that ended by itself with no failure reported before
// was ended by the host: it had been connected, and its end came with the
// engine's own code for a connection the other side ended (the host announced
// no failure of its own; that would have been reported first).
bool IsHostEnd(int32_t reason, bool wasConnected);

}  // namespace korvi
