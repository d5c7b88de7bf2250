// The korvi program: with the desktop it was built with, if any.
#include "app/shell/program/AppEntry.h"

#if defined(KORVI_DESKTOP)
#include "app/desktop/run/DesktopRun.h"
#endif

int main(int argc, char** argv) {
#if defined(KORVI_DESKTOP)
  return korvi::AppEntry::Main(argc, argv, korvi::GtkDesktop());
#else
  return korvi::AppEntry::Main(argc, argv);
#endif
}
