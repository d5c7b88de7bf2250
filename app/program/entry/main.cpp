// The korvi program: with the desktop it was built with, if any.
#include "app/program/AppEntry.h"
#include "app/program/EndSignals.h"

#if defined(KORVI_DESKTOP)
#include "app/desktop/run/DesktopRun.h"
#endif

namespace {

// SIGINT and SIGTERM are the user's request for a clean end, taken by one
// thread of the program's own. The libraries start threads while they are
// loaded (the web engine's allocator starts one in its initializer), and a
// thread that does not block the signals would take them with their default
// action, ending the program at once. The launcher `korvi` starts this
// program with them blocked already; for a start without it, the program's
// pre-initialization functions run before any library's initializer, so
// blocking them here too blocks them in every thread there will be.
void BlockEndSignalsFirst(int, char**, char**) { korvi::BlockEndSignals(); }

[[gnu::used, gnu::section(".preinit_array")]] constexpr void (*kBlockEndSignalsFirst)(int, char**, char**) =
    &BlockEndSignalsFirst;

}  // namespace

int main(int argc, char** argv) {
#if defined(KORVI_DESKTOP)
  return korvi::AppEntry::Main(argc, argv, korvi::GtkDesktop());
#else
  return korvi::AppEntry::Main(argc, argv);
#endif
}
