/*
 * Starts a program with pipes on its stdin and stdout, reads its output and collects its exit
 * status. The pid is valid until one of the waits reaps the program and sets it to -1, which the
 * other methods take as the sign that it has ended. The readers share one descriptor and keep no
 * buffer between calls, so they can follow one another without losing bytes.
 */
#include "testsupport/ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace korvi {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool mergeStderr) {
  int in[2], out[2];
  // Close-on-exec keeps the test's pipe ends out of the program; holding a write end of its own
  // stdin, it would never see that input end. The copies made by dup2 for descriptors 0 to 2 stay
  // open.
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (mergeStderr) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // While the test held this write end, reading stdout would never reach its end.
  close(out[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  // posix_spawnp returns its error number. The destructor doesn't run when a constructor throws,
  // so the remaining ends are closed here.
  if (rc != 0) {
    close(stdin_fd_);
    close(stdout_fd_);
    throw std::runtime_error("could not start " + argv[0]);
  }
}

namespace {

// How long a program asked to end may take before it is killed.
constexpr std::chrono::seconds kEndGrace{10};
// How often a timed wait looks again.
constexpr std::chrono::milliseconds kPollStep{10};

}  // namespace

ChildProcess::~ChildProcess() {
  close(stdin_fd_);
  // The check matters beyond saving work: kill with pid -1 would signal every process the test may
  // signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (!WaitForExitWithin(kEndGrace)) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  close(stdout_fd_);
}

std::optional<int> ChildProcess::WaitForExitWithin(std::chrono::milliseconds limit) {
  if (pid_ <= 0) throw std::runtime_error("the program has already been waited for");
  // The steady clock keeps the limit unaffected by changes to the system time. The status is
  // looked at before the deadline, so a limit of 0 still checks once.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = wait4(pid_, &status, WNOHANG, &usage_);
    if (done == pid_) {
      // Once reaped, the pid may be given to another process, so it must not be used again.
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // A program ended by SIGKILL, signal 9, gives 128 + 9 = 137.
      return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollStep);
  }
}

std::optional<std::string> ChildProcess::NextLine(std::stop_token stop) {
  std::string line;
  while (!stop.stop_requested()) {
    pollfd ready{stdout_fd_, POLLIN, 0};
    // The timeout bounds how long a stop request goes unseen. A stop in mid-line drops the
    // characters gathered so far.
    const int n = poll(&ready, 1, 100);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) continue;
    char c;
    const ssize_t got = read(stdout_fd_, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // A last line without a newline is still returned; the next call then gives nothing. An empty
    // line comes back as an empty string, distinct from the end.
    if (got <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') return line;
    line.push_back(c);
  }
  return std::nullopt;
}

int ChildProcess::WaitForExit() {
  if (pid_ <= 0) throw std::runtime_error("the program has already been waited for");
  int status = 0;
  while (wait4(pid_, &status, 0, &usage_) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::string ChildProcess::ReadLine() {
  std::string line;
  char c;
  // Reading single bytes leaves everything after the newline in the pipe for the next reader.
  while (read(stdout_fd_, &c, 1) == 1) {
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

std::string ChildProcess::ReadToEnd() {
  std::string text;
  char block[4096];
  // Zero means every write end is closed, so a grandchild holding one keeps this waiting after the
  // program itself has ended.
  for (ssize_t n; (n = read(stdout_fd_, block, sizeof block)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(block, static_cast<std::size_t>(n));
  }
  return text;
}

bool ChildProcess::Available(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace korvi
