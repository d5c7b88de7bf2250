// The connection core's worker: the connect task, the receive loop, the end
// report and the failure report.
#include <fmt/format.h>

#include <typeinfo>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "foundation/core/KorviError.h"
#include "foundation/logging/OwnerLogger.h"
#include "foundation/errors/ResultCodes.h"
#include "protocol/engine/ConnectionCore.h"
#include "protocol/transport/ConnectLimits.h"

namespace korvi {
namespace {

using log_module::kConnection;
using log_module::kMessages;

struct Described {
  std::string message;
  std::string type;
};

Described Describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return {e.what(), DemangledTypeName(typeid(e))};
  } catch (...) {
    return {"unknown failure", "unknown"};
  }
}

}  // namespace

void ConnectionCore::RunWorker(std::stop_token stop, bool connectFirst) {
  lifetime_.BindThread();
  // Nothing may escape the thread: what the tasks do not report themselves
  // (a subscriber of the failure report that throws) is only logged.
  try {
    if (connectFirst) {
      ConnectTask(stop);
    } else {
      ReceiveLoop(stop);
    }
  } catch (...) {
    const Described d = Describe(std::current_exception());
    log_.Debug(kMessages, "worker ended by {0}: {1}", d.type, d.message);
  }
  // The worker's pool thread goes on to other tasks, none of them this core's.
  CoreLifetime::UnbindThread();
  // The owner deleted the core from one of its events meanwhile: it is ours to free.
  if (lifetime_.WorkerEnding()) Destroy(this);
}

void ConnectionCore::ConnectTask(std::stop_token stop) {
  try {
    const std::shared_ptr<ITransport> transport = CurrentTransport();
    const auto progress = [this](int32_t status) { RaiseStatusChanged(status); };
    TransportConnectResult result = transport->Connect(kind_, host_, port_, relay_settings_, progress, stop);
    log_.Debug(kMessages, "connected: result kind {0}", static_cast<int32_t>(result.kind));
    const TransportDeadline deadline = result.deadline.value_or(
        TransportDeadline{std::chrono::steady_clock::now() + kConnectTimeout, kConnectTimeout});
    {
      std::lock_guard lock(state_mutex_);
      connect_result_info_ = std::move(result.value);
      connect_result_kind_ = result.kind;
    }
    CreateSender();
    AttachSenderToHandlers();
    // From here the host owes its announcements, within what is left of the
    // connect's deadline. The watch may fire while the core goes away: it
    // uses nothing of the core's.
    opening_.Start(deadline.end, [host = host_, limit = deadline.limit] {
      NetClientLog().Warning(kConnection, "the host {0} did not announce itself within the connect's {1} ms", host,
                             limit.count());
      return std::make_exception_ptr(
          ClientException(fmt::format(connect_text::kHostDidNotAnswer, host, limit.count()), kConnectTimeoutCode, true));
    });
    SendOpeningSequence();
    ReceiveLoop(stop);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    const Described d = Describe(error);
    log_.Debug(kMessages, "connect task failed: {0} ({1})", d.message, d.type);
    ReportFailure(error);
  }
}

void ConnectionCore::ReceiveLoop(std::stop_token stop) {
  try {
    const std::shared_ptr<ITransport> transport = CurrentTransport();
    std::shared_ptr<Stream> stream = transport->GetStream();
    std::vector<uint8_t> block(kReceiveBlockBytes);
    bool drop = false;
    // A read ends at the worker's stop, and at the opening's deadline while
    // the host has not yet announced itself.
    std::stop_source reading;
    const std::stop_callback onStop(stop, [&reading] { reading.request_stop(); });
    const std::stop_callback onOverdue(opening_.Token(), [&reading] { reading.request_stop(); });
    for (;;) {
      const std::size_t n = stream->Read(block, reading.get_token());
      if (n == 0) {
        log_.Debug(kConnection, "the stream ended");
        break;
      }
      if (drop) continue;
      try {
        // The receiver decrypts in place and keeps nothing of the block once
        // it returns, so the loop's one buffer is handed over as it is.
        receiver_.Process(std::span<uint8_t>(block.data(), n));
      } catch (...) {
        const std::exception_ptr error = std::current_exception();
        log_.Debug(kMessages, "processing a block failed: {0}", Describe(error).message);
        drop = true;
        // A handshake whose block failed leaves the other senders held for a
        // switch that will never come; the peer may keep the loop dropping
        // for as long as it likes, so they go on now (the connection is failed).
        send_hold_->Release();
        // A stuck send closes the stream under the block's processing, and
        // the opening's deadline ends an in-place handshake the host left
        // waiting; either is then the cause worth reporting.
        const std::exception_ptr kept = TakeKeptFailure();
        ReportFailure(kept ? kept : error);
        continue;
      }
      if (auto upgraded = TakePendingUpgradedStream()) {
        stream = std::move(upgraded);
        OnStreamSwitched();
      }
    }
  } catch (const OperationCanceledError&) {
    log_.Debug(kConnection, "the receive loop was cancelled");
  } catch (const ObjectClosedError& e) {
    log_.Debug(kConnection, "the stream was closed: {0}", std::string(e.what()));
  } catch (const IoError& e) {
    bool closed = false;
    {
      std::lock_guard lock(close_mutex_);
      closed = closed_;
    }
    // A read failure caused by our own Close is the expected way to end.
    if (!closed) log_.Debug(kConnection, "reading failed: {0}", std::string(e.what()));
  } catch (...) {
    log_.Debug(kConnection, "the receive loop failed: {0}", Describe(std::current_exception()).message);
  }
  // A handshake whose block then failed leaves the other senders held for a
  // switch that will never come; with the connection over, they may go on
  // (their writes reach an ended stream).
  send_hold_->Release();
  // The session is over: its pump would only write to the ended stream and
  // report that as a failure after the end.
  channels_.StopPump();
  // A send that gave up waiting closed the stream to end this loop, or the
  // opening's deadline passed; the failure is reported here, on the loop's
  // own thread.
  if (const std::exception_ptr kept = TakeKeptFailure()) ReportFailure(kept);
  NotifyEnded(result_code::kConnectionEnded);
}

std::exception_ptr ConnectionCore::TakeKeptFailure() {
  std::exception_ptr stuck = stall_->Take();
  std::exception_ptr overdue = opening_.TakeFailure();
  return stuck ? stuck : overdue;
}

void ConnectionCore::NotifyEnded(int32_t code) {
  const int32_t reason = peer_reason_.load();
  const int32_t aborted = abort_code_.load();
  // The owner's abort code names this end; else the peer's reason, 0 after
  // our own close, the given code for an end nobody announced.
  const int32_t reported = aborted != 0 ? aborted : (reason != 0 || IsClosed()) ? reason : code;
  try {
    log_.Debug(kMessages, "disconnected with {0:#x}", static_cast<uint32_t>(reported));
    Disconnected.RaiseWith([&] { return DisconnectedArgs{reported}; });
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    log_.Debug(kMessages, "the end report failed: {0}", Describe(error).message);
    ReportFailure(error);
  }
}

void ConnectionCore::ReportFailure(std::exception_ptr error) {
  log_.Debug(kMessages, "failure: {0}", Describe(error).message);
  if (failure_reported_.exchange(true)) {
    log_.Debug(kMessages, "a failure was already reported in this session");
    return;
  }
  log_.Debug(kMessages, "reporting the failure");
  ConnectionFailed.RaiseWith([&] { return ConnectionFailedArgs{error}; });
}

}  // namespace korvi
