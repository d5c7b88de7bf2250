// Writes out the buffered lines of the open log files when the process is
// asked to end (SIGTERM, SIGINT) and every few seconds, so that an ending
// process does not take its last lines with it.
#pragma once

#include <chrono>

namespace korvi {

// Often enough that little is lost at a crash; a flush with nothing buffered
// costs one lock.
constexpr std::chrono::milliseconds kLogFlushPeriod{2000};

// Once per process; later calls do nothing. For each of SIGTERM and SIGINT
// whose handling is still the default one, a handler is installed that only
// wakes a watcher thread; the thread writes the buffers out, puts the default
// handling back and raises the signal again, so the process ends as it would
// have. Between signals the thread writes the buffers out every period.
void InstallLogFlushOnSignals(std::chrono::milliseconds period = kLogFlushPeriod);

}  // namespace korvi
