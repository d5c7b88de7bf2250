// The session as the participant of channel 2: the channel's opening and
// encoding, the host stream the receiver reads, the outgoing input stream the
// core's pump drains, and stopping and closing.
#include "remotecontrol/session/RemoteSession.h"

#include "foundation/logging/LogModules.h"
#include "protocol/packets/ChannelSender.h"
#include "remotecontrol/RcModuleLog.h"
#include "remotecontrol/session/SessionErrors.h"
#include "remotecontrol/session/SessionTexts.h"

namespace korvi {
namespace {

using log_module::kRemoteSession;
namespace codes = session_codes;

}  // namespace

uint8_t RemoteSession::Channel() const { return codes::kChannel; }

void RemoteSession::AttachSender(std::shared_ptr<IChannelSender> sender) {
  RcModuleLog().Debug(kRemoteSession, "sender attached: {0}", sender != nullptr);
  std::lock_guard lock(mutex_);
  sender_ = std::move(sender);
}

void RemoteSession::Open(std::shared_ptr<IChannelSender> sender, int32_t value) {
  RcModuleLog().Debug(kRemoteSession, "channel open, value {0}", value);
  open_value_ = value;
  std::shared_ptr<IChannelSender> kept;
  {
    std::lock_guard lock(mutex_);
    if (!sender_) sender_ = std::move(sender);
    kept = sender_;
  }
  OpenInputStream();
  if (!kept) return;
  kept->SendChannelNotice1(codes::kChannel);
  kept->SendChannelOpen(codes::kChannel, static_cast<ChannelEncoding>(codes::kOpenEncoding), codes::kOpenParameter);
}

std::shared_ptr<Stream> RemoteSession::GetStream() {
  std::lock_guard lock(mutex_);
  return out_pipe_;
}

void RemoteSession::OpenInputStream() {
  RcModuleLog().Debug(kRemoteSession, "opening the input stream");
  std::shared_ptr<InputDeflateStream> deflater;
  {
    std::lock_guard lock(mutex_);
    if (!out_pipe_) out_pipe_ = std::make_shared<BlockingPipeStream>(codes::kPipeCapacity);
    if (deflater_) deflater_->Close();
    deflater_ = std::make_shared<InputDeflateStream>(out_pipe_);
    deflater = deflater_;
  }
  input_->AttachStream(deflater);
}

void RemoteSession::CloseInputStream() {
  RcModuleLog().Debug(kRemoteSession, "closing the input stream");
  std::lock_guard lock(mutex_);
  if (out_pipe_) out_pipe_->Close();
  if (deflater_) deflater_->Close();
  out_pipe_.reset();
  deflater_.reset();
}

void RemoteSession::CloseChannel() {
  RcModuleLog().Debug(kRemoteSession, "closing the channel");
  std::shared_ptr<IChannelSender> sender;
  {
    std::lock_guard lock(mutex_);
    if (out_pipe_) out_pipe_->Close();
    if (deflater_) deflater_->Close();
    out_pipe_.reset();
    deflater_.reset();
    sender = sender_;
  }
  // The clock may hold the receiver in a pacing wait; the channel is gone.
  clock_->Interrupt();
  if (sender) sender->SendChannelNotice2(codes::kChannel);
  ChannelClosed.Raise(SessionObjectEventArgs{Reference(this)});
}

void RemoteSession::OnChannelOpened(const ChannelOpenMessage& record) {
  const auto encoding = static_cast<uint16_t>(record.encoding);
  RcModuleLog().Debug(kRemoteSession, "host opened the channel: encoding {0}, parameter {1}", encoding,
                      record.parameter);
  if (record.encoding != ChannelEncoding::Plain && record.encoding != ChannelEncoding::Zlib) {
    throw ChannelEncodingException(encoding);
  }
  channel_encoding_ = encoding;
  channel_parameter_ = record.parameter;
}

void RemoteSession::CheckHostCapabilities(uint16_t value) {
  RcModuleLog().Debug(kRemoteSession, "host capability {0}", value);
  const bool accepted = value >= codes::kLowestCapability && value <= codes::kHighestCapability &&
                        (value & codes::kRequiredCapabilityBit) != 0;
  if (accepted) return;
  if (Kind() == korvi::SessionKind::Live) throw HostCapabilityException(value);
  throw PlaybackCapabilityException(value);
}

void RemoteSession::Receive(std::span<const uint8_t> data) {
  RcModuleLog().Debug(kRemoteSession, "channel data, {0} bytes", data.size());
  if (stopping_.load()) {
    RcModuleLog().Debug(kRemoteSession, "receiving is stopping; data dropped");
    return;
  }
  if (!receiving_.load() && State() == RemoteSessionState::Connected) StartReceiving();
  std::shared_ptr<ProgressStream> stream;
  std::shared_ptr<ChannelDataPath> path;
  std::shared_ptr<InflateStage> stage;
  {
    std::lock_guard lock(host_mutex_);
    stream = host_stream_;
    path = data_path_;
    stage = stage_;
  }
  if (stage) {
    // The stage inflates on its own thread; this one reads the host on.
    stage->Feed(data);
    return;
  }
  if (!stream || !path) return;
  // Only this thread writes, so the path needs no lock while it works.
  const int64_t produced = path->Deliver(data, *stream);
  if (produced > 0) clock_->AddReceivedBytes(static_cast<int32_t>(produced));
}

void RemoteSession::StartReceiving() {
  RcModuleLog().Debug(kRemoteSession, "start receiving");
  // Only the core's delivery thread starts receiving; the lock keeps the
  // flag, the stream and the subscription consistent for those who stop it.
  std::shared_ptr<ProgressStream> stream;
  const std::shared_ptr<IRemoteScreen> screen = Screen();
  // A stage an earlier start left behind (its receiver did not start, so no
  // stop ended it); stopped outside the locks.
  std::shared_ptr<InflateStage> replaced;
  {
    std::lock_guard guard(receive_mutex_);
    const bool started = receiving_.load();
    {
      std::lock_guard lock(host_mutex_);
      if (!host_stream_ || !started) {
        host_stream_ = std::make_shared<ProgressStream>(codes::kHostStreamRingBytes);
        const bool inflating = ChannelEncodingValue() == static_cast<uint16_t>(ChannelEncoding::Zlib);
        auto inflater = inflating ? std::make_unique<ZlibDecompressor>(ChannelParameter()) : nullptr;
        replaced = std::move(stage_);
        // A live session's data is inflated on a stage of its own. A
        // recording's stays on this thread: the playback clock marks the
        // inflated bytes against the stream time this thread is told in
        // order with them.
        if (inflating && screen && Kind() == korvi::SessionKind::Live) {
          stage_ = std::make_shared<InflateStage>(std::move(inflater), host_stream_);
          data_path_.reset();
        } else {
          data_path_ = std::make_shared<ChannelDataPath>(std::move(inflater));
        }
      }
      stream = host_stream_;
    }
    if (started) return;
  }
  if (replaced) replaced->Stop();
  if (!screen) {
    RcModuleLog().Info(kRemoteSession, "no screen; the host's data is not shown");
    return;
  }
  stream->ResetClosed();
  Subscription subscription =
      receiver_->ReceiveFailed.Subscribe([this](const ReceiveErrorEventArgs& a) { OnReceiveFailed(a.Error); });
  // Outside the lock: Start first waits for an earlier run, whose failure
  // report may be on its way into StopReceiving.
  receiver_->Start(stream, screen);
  std::lock_guard guard(receive_mutex_);
  receive_failed_subscription_ = std::move(subscription);
  receiving_ = true;
}

void RemoteSession::StopReceiving(bool wait) {
  RcModuleLog().Debug(kRemoteSession, "stop receiving, wait {0}", wait);
  stopping_ = true;
  EndReceiverRun(wait);
  ChannelStopped.Raise(SessionObjectEventArgs{Reference(this)});
}

void RemoteSession::EndReceiverRun(bool wait) {
  std::shared_ptr<InflateStage> stage;
  {
    std::lock_guard lock(host_mutex_);
    stage = std::move(stage_);
  }
  if (stage) {
    // With `wait`, what has arrived is inflated before the receiver is
    // cancelled, so that it draws it as it would had this thread inflated it;
    // the receiver reads on meanwhile.
    if (wait) {
      stage->Finish();
    } else {
      stage->Stop();
    }
  }
  receiver_->Cancel();
  // The run's failure report may be on its way into this session, so no lock
  // is held while the run is waited for.
  bool wasReceiving = false;
  std::shared_ptr<ProgressStream> stream;
  Subscription subscription;
  {
    std::lock_guard guard(receive_mutex_);
    wasReceiving = receiving_.exchange(false);
    if (wasReceiving) subscription = std::move(receive_failed_subscription_);
    std::lock_guard lock(host_mutex_);
    stream = host_stream_;
  }
  if (wasReceiving) {
    if (stream) stream->Close();
    clock_->Interrupt();
  }
  if (wait) receiver_->Stop();
}

void RemoteSession::OnChannelStop() {
  RcModuleLog().Debug(kRemoteSession, "the host stopped the channel");
  StopReceiving(true);
}

void RemoteSession::OnChannelReset() {
  RcModuleLog().Debug(kRemoteSession, "the host restarts the channel's stream");
  stopping_ = false;
  EndReceiverRun(true);
  if (State() != RemoteSessionState::Connected) {
    // The next data in the connected state starts receiving again.
    RcModuleLog().Debug(kRemoteSession, "stream restart before the session is connected");
  }
  clock_->OnStreamStart();
}

}  // namespace korvi
