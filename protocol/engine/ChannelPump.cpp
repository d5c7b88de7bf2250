#include "protocol/engine/ChannelPump.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "foundation/core/KorviError.h"
#include "protocol/packets/ChannelSender.h"
#include "protocol/packets/SendHold.h"

namespace korvi {

static_assert(ChannelPump::kGatherBytes +
                      (ChannelPump::kGatherBytes + ChannelPump::kChunkPayloadBytes - 1) /
                          ChannelPump::kChunkPayloadBytes ==
                  ChannelPump::kRecordBytes,
              "one gathered write fills one record with its chunks");

struct ChannelPump::State {
  Setup setup;
  std::array<uint8_t, kGatherBytes> buffer{};
  std::atomic<bool> finished{false};
};

namespace {

constexpr LogModule kLog = log_module::kMessages;

bool SessionReady(const ChannelPump::Setup& setup) { return setup.isReady && setup.isReady(); }

std::size_t Waiting(const ChannelPump::Setup& setup) { return setup.waitingBytes ? setup.waitingBytes() : 0; }

// Runs one send while holding a pass of the send hold, when there is one.
template <class Send>
void Held(const ChannelPump::Setup& setup, std::stop_token stop, Send&& send) {
  if (!setup.hold) return send();
  SendHold::Pass pass = setup.hold->TakePass(stop);
  send();
}

// One read of the source; a quiet read time-out is reported as nullopt.
std::optional<std::size_t> ReadSome(Stream& source, std::span<uint8_t> buffer, std::stop_token stop) {
  try {
    return source.Read(buffer, stop);
  } catch (const TimeoutError&) {
    return std::nullopt;
  }
}

}  // namespace

void ChannelPump::Run(std::stop_token stop, const std::shared_ptr<State>& state) {
  const ChannelPump::Setup& setup = state->setup;
  if (setup.onThreadStart) setup.onThreadStart();
  const Logger& log = NetClientLog();
  log.Debug(kLog, "Channel pump started");
  std::exception_ptr failure;
  try {
    setup.source->SetReadTimeout(setup.readTimeoutMs);
    bool dirty = false;
    while (!stop.stop_requested()) {
      // A burst of input is written whole before the one flush that follows it.
      if (setup.flushWanted && dirty && Waiting(setup) == 0) {
        Held(setup, stop, [&] { setup.sender->Flush(); });
        dirty = false;
      }
      const std::span<uint8_t> buffer(state->buffer);
      const std::optional<std::size_t> n = ReadSome(*setup.source, buffer, stop);
      if (!n) {
        if (SessionReady(setup)) Held(setup, stop, [&] { setup.sender->SendCode13(); });
        continue;
      }
      if (*n == 0) break;
      // Bytes already waiting are read at once, without a wait, and join this write.
      std::size_t gathered = *n;
      bool ended = false;
      while (gathered < buffer.size() && Waiting(setup) > 0) {
        const std::optional<std::size_t> more = ReadSome(*setup.source, buffer.subspan(gathered), stop);
        if (!more) break;
        if (*more == 0) {
          ended = true;
          break;
        }
        gathered += *more;
      }
      Held(setup, stop, [&] { setup.sender->WriteChunks(buffer.first(gathered)); });
      dirty = true;
      if (ended) break;
    }
  } catch (const OperationCanceledError& error) {
    if (!stop.stop_requested()) {
      log.LogException(kLog, error);
      failure = std::current_exception();
    }
  } catch (const std::exception& error) {
    log.LogException(kLog, error);
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && setup.onFailure) {
    try {
      setup.onFailure(failure);
    } catch (const std::exception& error) {
      // Nobody above the pump thread could take it.
      log.LogException(kLog, error);
    }
  }
  state->finished.store(true);
  log.Debug(kLog, "Channel pump ended");
  if (setup.onThreadEnd) setup.onThreadEnd();
}

ChannelPump::ChannelPump(Setup setup) : state_(std::make_shared<State>()) {
  if (!setup.source || !setup.sender) throw InvalidArgumentError("a channel pump needs a source stream and a sender");
  state_->setup = std::move(setup);
  thread_ = PooledThread([state = state_](std::stop_token stop) { Run(stop, state); });
}

ChannelPump::~ChannelPump() { Stop(); }

void ChannelPump::Stop() {
  thread_.request_stop();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Stopped from its own failure callback: the loop has already left, and the
    // thread keeps only its own share of the state.
    thread_.detach();
    return;
  }
  thread_.join();
}

bool ChannelPump::Finished() const { return state_->finished.load(); }

}  // namespace korvi
