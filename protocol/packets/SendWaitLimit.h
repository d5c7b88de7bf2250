// How long one send may wait for its turn at the connection's stream, behind
// the writer in progress or behind an in-place handshake, before the
// connection counts as stuck and is failed. A frame is at most a few hundred
// bytes and a handshake a few round trips, so a minute without a turn means
// the stream no longer moves.
#pragma once

#include <chrono>
#include <exception>
#include <functional>

namespace korvi {

constexpr std::chrono::milliseconds kSendWaitLimit{60000};

// Told, on the thread that gave up, that a send waited past the limit.
using SendStuckHandler = std::function<void(std::exception_ptr)>;

}  // namespace korvi
