// korvi: starts the program with SIGINT and SIGTERM already blocked.
//
// The program takes both as the user's request for an orderly end, on one
// thread of its own; every other thread must block them, or it would take
// them with their default action and end the program on the spot. A thread
// inherits its creator's blocked signals and a program its starter's, across
// the start itself. The program's own first code runs only once the dynamic
// loader has mapped and relocated its two hundred libraries, which takes tens
// of milliseconds on an idle machine and a few hundred on a busy one; a
// signal in that time would still end it. So this launcher, which loads
// nothing but the C library, blocks them and then becomes the program: from
// its first instruction on, a signal waits for the program's watcher.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "app/program/ExitCodes.h"

int main(int, char** argv) {
  sigset_t end;
  sigemptyset(&end);
  sigaddset(&end, SIGINT);
  sigaddset(&end, SIGTERM);
  sigprocmask(SIG_BLOCK, &end, nullptr);

  // The program lies beside the launcher, whatever folder both are in.
  char program[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) {
    std::fprintf(stderr, "korvi: cannot find its own folder: %s\n", std::strerror(errno));
    return korvi::program_text::kExitFailure;
  }
  program[length] = '\0';
  char* slash = std::strrchr(program, '/');
  const std::size_t folder = slash ? static_cast<std::size_t>(slash - program) + 1 : 0;
  if (std::snprintf(program + folder, sizeof program - folder, "%s", KORVI_PROGRAM_FILE) >=
      static_cast<int>(sizeof program - folder)) {
    std::fprintf(stderr, "korvi: its folder's name is too long\n");
    return korvi::program_text::kExitFailure;
  }
  // The program keeps the name it was started by (its messages, its desktop
  // name) and every argument as given.
  ::execv(program, argv);
  std::fprintf(stderr, "korvi: cannot start %s: %s\n", program, std::strerror(errno));
  return korvi::program_text::kExitFailure;
}
