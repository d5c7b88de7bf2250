// A helper program started by a test (a WebSocket server, an HTTP proxy): its
// stdin and stdout are pipes to the test. The destructor closes its stdin,
// ends it with SIGTERM (SIGKILL when it is still there 10 s later) and reaps it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace korvi {

class ChildProcess {
 public:
  // Starts argv[0] found on PATH; throws std::runtime_error when it cannot
  // start. With mergeStderr its stderr joins its stdout.
  explicit ChildProcess(const std::vector<std::string>& argv, bool mergeStderr = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // One line of its stdout without the newline; empty at its end.
  std::string ReadLine();
  // One line of its stdout, or nothing at its end or once stop is requested
  // (looked at every 100 ms), so a reader thread can always be joined, even
  // when a grandchild keeps the pipe open.
  std::optional<std::string> NextLine(std::stop_token stop);
  // Everything it writes to stdout from here until its end.
  std::string ReadToEnd();
  pid_t Pid() const { return pid_; }
  // Waits for the program to end by itself and gives its exit code (128 +
  // the signal when a signal ended it). Read its output to its end first
  // when it may fill the pipe.
  int WaitForExit();
  // The same, giving up after limit: nothing when it still runs.
  std::optional<int> WaitForExitWithin(std::chrono::milliseconds limit);
  // Whether it has been waited for.
  bool Ended() const { return pid_ <= 0; }
  // What the program used in all (its peak resident size, its processor
  // time), as its end reported it; zeros until it has been waited for.
  const rusage& Usage() const { return usage_; }

  // Whether a program is on PATH.
  static bool Available(const std::string& program);

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  rusage usage_{};
};

}  // namespace korvi
