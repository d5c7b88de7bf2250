#include "foundation/logging/LogFlushOnSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include "foundation/logging/RollingFileSink.h"

namespace korvi {
namespace {

constexpr int kFlushSignals[] = {SIGTERM, SIGINT};

// The write end of the watcher's pipe; the handler's only state.
volatile sig_atomic_t wakeFd = -1;

// Does only what is safe in a signal handler: one write of the signal number.
extern "C" void OnEndSignal(int signal) {
  const int savedErrno = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  if (wakeFd >= 0) {
    const ssize_t written = ::write(wakeFd, &number, 1);
    static_cast<void>(written);
  }
  errno = savedErrno;
}

void Watch(int readFd, std::chrono::milliseconds period) {
  for (;;) {
    pollfd wait{readFd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(period.count()));
    RollingFileSink::FlushAllOpen();
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    unsigned char number = 0;
    if (::read(readFd, &number, 1) != 1) continue;
    // The lines are out; now end as the signal would have.
    std::signal(number, SIG_DFL);
    ::kill(::getpid(), number);
  }
}

}  // namespace

void InstallLogFlushOnSignals(std::chrono::milliseconds period) {
  static std::once_flag once;
  std::call_once(once, [period] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // A full pipe drops the wake-up rather than block the handler.
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    try {
      std::thread(Watch, fds[0], period).detach();
    } catch (...) {
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    wakeFd = fds[1];
    for (const int signal : kFlushSignals) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction flush {};
      flush.sa_handler = OnEndSignal;
      sigemptyset(&flush.sa_mask);
      flush.sa_flags = SA_RESTART;
      ::sigaction(signal, &flush, nullptr);
    }
  });
}

}  // namespace korvi
