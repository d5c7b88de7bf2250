// The ring every pipe of the system has (the channel pipes, the sign-in's,
// the host stream's and the session's outgoing one).
#pragma once

#include <cstdint>

namespace korvi {

// Four TLS records' worth: a writer's burst (a record's inflated screen data,
// a round of channel data) goes into the ring whole and costs the reader one
// wake-up, where a ring of 4 KiB made both sides sleep and wake every 4 KiB
// (between two threads that was a quarter of this ring's throughput, and the
// channel data to the host under a fifth of a bare TLS stream's).
constexpr int32_t kPipeRingBytes = 65536;

}  // namespace korvi
