#include "testsupport/TestHostConnection.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include <zlib.h>
#include <cstdio>
#include <cstdlib>

#include "foundation/clienterrors/ClientException.h"
#include "client/signin/SignInLimits.h"
#include "client/signin/ZlibChannelStreams.h"
#include "foundation/core/KorviError.h"
#include "protocol/engine/ClientTexts.h"
#include "protocol/wire/FrameLayer.h"
#include "protocol/wire/MessageCodes.h"
#include "protocol/wire/ShortMessages.h"
#include "remotecontrol/session/SessionTexts.h"

namespace korvi::testing {
namespace {

// A frame reader polls this often for its stop.
constexpr std::chrono::milliseconds kFramePoll{100};
constexpr uint16_t kHostVersion = 9;

// Each connection's viewer gets a number of its own.
int64_t NextViewerNumber() {
  static std::atomic<int64_t> next{host_viewers::kFirstViewerNumber};
  return next.fetch_add(1);
}

std::vector<uint8_t> HostInformation() {
  ShortRecord18 host;
  host.text = "korvi test host";
  host.secondText = "channel 16";
  return host.ToBytes();
}

// The client opens a channel (the sign-in's, the remote-control channel, any other).
bool IsChannelOpen(const std::vector<uint8_t>& frame) {
  return frame.size() >= kChannelHeaderBytes && frame[0] == frame_byte::kChannelMessage &&
         frame[2] == ChannelOpenMessage::kCode;
}

// Cuts what the host writes into data chunks of the connection.
class ChunkWriter final : public Stream {
 public:
  explicit ChunkWriter(std::function<void(std::span<const uint8_t>)> send) : send_(std::move(send)) {}
  std::size_t Read(std::span<uint8_t>, std::stop_token) override { return 0; }
  void Write(std::span<const uint8_t> data, std::stop_token) override { send_(data); }
  void Close() override {}

 private:
  std::function<void(std::span<const uint8_t>)> send_;
};

}  // namespace

TestHostConnection::TestHostConnection(std::shared_ptr<Stream> stream, SignInRoad road, TestHostAccount account,
                                       ChannelEncoding encoding)
    : stream_(std::move(stream)),
      road_(road),
      account_(std::move(account)),
      encoding_(encoding),
      peer_(stream_),
      viewer_number_(NextViewerNumber()) {}

TestHostConnection::~TestHostConnection() {
  signin_.request_stop();
  reader_.request_stop();
  from_client_->Close();
  stream_->Close();
  if (signin_.joinable()) signin_.join();
  if (reader_.joinable()) reader_.join();
}

void TestHostConnection::ServeRemoteControl(RemoteControlPlan plan) { plan_ = std::move(plan); }

void TestHostConnection::Start() {
  // The host's announcements go out at once, in one write, before its threads
  // start: the client waits for them, not for the host's set-up.
  if (account_.Quirk != SignInQuirk::QuietAfterTransport) SendOpening();
  // Pool threads: the client's answer to the opening is not kept waiting for new threads.
  reader_ = PooledThread([this](std::stop_token stop) { ReadFrames(stop); });
  signin_ = PooledThread([this](std::stop_token stop) { RunSignIn(stop); });
}

void TestHostConnection::SendOpening() {
  std::vector<uint8_t> opening;
  const auto add = [&opening](const std::vector<uint8_t>& frame) {
    opening.insert(opening.end(), frame.begin(), frame.end());
  };
  add(ShortRecord64{kHostVersion}.ToBytes());
  add(ShortRecord15(1).ToBytes());
  add(HostInformation());
  // The number this host knows the viewer by, as its holder of input control.
  add(ShortRecord65{viewer_number_}.ToBytes());
  add(ChannelRecord4{{signin::kSignInChannel, kChannelRequestValue}}.ToBytes());
  try {
    std::lock_guard lock(send_mutex_);
    peer_.Send(opening);
  } catch (...) {
    // The sign-in task reports it as the host's failure.
    opening_failure_ = std::current_exception();
  }
}

void TestHostConnection::SendChunks(std::span<const uint8_t> bytes) {
  // The chunks go out as a host sends them: many to one write of the stream
  // (one TLS record's worth at most), not one write each.
  constexpr std::size_t kWriteBytes = 16384;
  std::lock_guard lock(send_mutex_);
  std::vector<uint8_t> frames;
  frames.reserve(kWriteBytes);
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kMaxChunkPayload);
    if (frames.size() + n + 1 > kWriteBytes) {
      peer_.Send(frames);
      frames.clear();
    }
    frames.push_back(static_cast<uint8_t>(n));
    frames.insert(frames.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
  }
  if (!frames.empty()) peer_.Send(frames);
}

void TestHostConnection::ReadFrames(std::stop_token stop) {
  bool clean = false;
  bool follows_identity = false;
  while (!stop.stop_requested()) {
    std::vector<uint8_t> frame;
    try {
      frame = peer_.NextFrame(kFramePoll);
    } catch (const TimeoutError&) {
      continue;
    } catch (const EndOfDataError&) {
      // The client ended its side in order (TCP end, TLS close, WebSocket close).
      clean = true;
      break;
    } catch (const std::exception&) {
      break;
    }
    if (frame.empty()) continue;
    if (IsChannelOpen(frame)) {
      // A channel the client opens is one it must close again to leave in order.
      std::lock_guard lock(mutex_);
      client_left_channel_ = false;
    }
    const bool followsIdentity = std::exchange(follows_identity, false);
    if (frame[0] == frame_byte::kShortMessage && frame.size() >= kShortHeaderBytes &&
        frame[2] == ShortRecord18::kCode) {
      // The viewer's opening names its session identity.
      identity_received_ = true;
      follows_identity = true;
      try {
        const ShortRecord18 opening = ShortRecord18::Decode(frame);
        std::lock_guard lock(mutex_);
        viewer_identity_ = opening.firstId;
      } catch (const std::exception&) {
        // A malformed opening names no one.
      }
      continue;
    }
    if (TakeClientText(frame, followsIdentity)) continue;
    if (TakeEndReason(frame) || TakeChannelClose(frame)) continue;
    if (TakeRemoteControlFrame(frame)) continue;
    if (KindOf(frame[0]) == FrameKind::DataChunk) {
      {
        // Once the sign-in has read the client's last record nobody reads its
        // stream: later data is counted. The sign-in says so before it answers
        // that record, so bytes the client sends after the answer are never
        // taken for the sign-in's.
        std::lock_guard lock(mutex_);
        if (signin_input_ended_ || outcome_.has_value()) {
          client_data_bytes_ += frame.size() - 1;
          client_data_checksum_ = static_cast<uint32_t>(
              adler32(client_data_checksum_, frame.data() + 1, static_cast<uInt>(frame.size() - 1)));
          if (client_data_bytes_ >= client_data_wanted_) {
            client_data_wanted_ = SIZE_MAX;
            wake_.notify_all();
          }
          continue;
        }
      }
      from_client_->Write(std::span(frame).subspan(1));
    } else if (frame[0] == frame_byte::kChannelMessage && frame.size() >= kChannelHeaderBytes &&
               frame[2] == ChannelOpenMessage::kCode && frame[3] == signin::kSignInChannel) {
      std::lock_guard lock(mutex_);
      client_opened_ = true;
      wake_.notify_all();
    }
  }
  from_client_->Close();
  std::lock_guard lock(mutex_);
  client_ended_ = true;
  ended_ = true;
  // An orderly leave is the close of the client's channel, then the end of its
  // stream; a stream that merely ends is a viewer that vanished (killed, or
  // its connection cut), whatever the transport made of the end.
  clean_end_ = (clean && client_left_channel_ && !stop.stop_requested()) || host_ended_;
  wake_.notify_all();
}

void TestHostConnection::SendFrame(std::span<const uint8_t> frame) {
  std::lock_guard lock(send_mutex_);
  peer_.Send(std::vector<uint8_t>(frame.begin(), frame.end()));
}

void TestHostConnection::SwitchToChannel(uint8_t channel) {
  std::lock_guard lock(send_mutex_);
  peer_.Send(TwoByteRecord{frame_byte::kTwoByteFB, signin::kSignInChannel}.ToBytes());
  peer_.Send(ChannelOpenMessage{channel, ChannelEncoding::Plain, signin::kChannelOpenParameter}.ToBytes());
}

bool TestHostConnection::TakeEndReason(const std::vector<uint8_t>& frame) {
  if (frame.size() < kShortHeaderBytes || frame[0] != frame_byte::kShortMessage || frame[2] != ShortRecord6::kCode)
    return false;
  try {
    const ShortRecord6 record = ShortRecord6::Decode(frame);
    std::lock_guard lock(mutex_);
    client_end_reason_ = record.value;
  } catch (const ProtocolException&) {
    // Not a whole record: left to the other readers, which drop it.
    return false;
  }
  return true;
}

bool TestHostConnection::TakeClientText(const std::vector<uint8_t>& frame, bool followsIdentity) {
  namespace texts = client_texts;
  if (frame.size() < kShortHeaderBytes || frame[0] != frame_byte::kShortMessage) return false;
  const uint8_t code = frame[2];
  std::optional<ClientTextKind> kind;
  if (code == texts::PendingTextRecord::kCode) {
    kind = ClientTextKind::Pending;
  } else if (!identity_received_ && code == texts::LeadingTextRecord::kCode) {
    kind = ClientTextKind::Leading;
  } else if (!identity_received_ && code == texts::ClientNameRecord::kCode) {
    kind = ClientTextKind::Name;
  } else if (followsIdentity && code == texts::TrailingTextRecord::kCode) {
    kind = ClientTextKind::Trailing;
  }
  if (!kind) return false;
  std::string text;
  try {
    text = DecodeShortText(frame, ShortTextAreaSize(code));
  } catch (const std::exception&) {
    // Not a whole record: left to the other readers, which drop it.
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    switch (*kind) {
      case ClientTextKind::Leading: client_texts_.leading = text; break;
      case ClientTextKind::Name: client_texts_.name = text; break;
      case ClientTextKind::Trailing: client_texts_.trailing = text; break;
      case ClientTextKind::Pending:
        if (client_texts_.pending.size() < kMaxKeptPendingTexts) client_texts_.pending.push_back(text);
        break;
    }
    wake_.notify_all();
  }
  if (client_text_observer_) client_text_observer_(*kind, text);
  return true;
}

ReceivedClientTexts TestHostConnection::ClientTexts() const {
  std::lock_guard lock(mutex_);
  return client_texts_;
}

bool TestHostConnection::WaitForClientText(ClientTextKind kind, std::chrono::milliseconds timeout, std::size_t count) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, timeout, [&] {
    switch (kind) {
      case ClientTextKind::Leading: return client_texts_.leading.has_value();
      case ClientTextKind::Name: return client_texts_.name.has_value();
      case ClientTextKind::Trailing: return client_texts_.trailing.has_value();
      case ClientTextKind::Pending: return client_texts_.pending.size() >= count;
    }
    return false;
  });
}

bool TestHostConnection::TakeChannelClose(const std::vector<uint8_t>& frame) {
  if (frame.size() < kChannelHeaderBytes || frame[0] != frame_byte::kChannelMessage ||
      frame[2] != message_codes::kSendChannelNotice2)
    return false;
  std::lock_guard lock(mutex_);
  client_closed_channels_.push_back(frame[3]);
  // The first close of the sign-in's channel is the sign-in's own end; every
  // later close is the client leaving the channel it is on.
  if (frame[3] == signin::kSignInChannel && !signin_channel_closed_) {
    signin_channel_closed_ = true;
  } else {
    client_left_channel_ = true;
  }
  wake_.notify_all();
  return true;
}

std::vector<uint8_t> TestHostConnection::ClientClosedChannels() const {
  std::lock_guard lock(mutex_);
  return client_closed_channels_;
}

bool TestHostConnection::WaitForChannelClose(uint8_t channel, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, timeout, [&] {
    return std::find(client_closed_channels_.begin(), client_closed_channels_.end(), channel) !=
           client_closed_channels_.end();
  });
}

std::optional<int32_t> TestHostConnection::ClientEndReason() const {
  std::lock_guard lock(mutex_);
  return client_end_reason_;
}

bool TestHostConnection::WaitForEnd(std::chrono::milliseconds timeout, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, stop, timeout, [this] { return ended_; }) && clean_end_;
}

bool TestHostConnection::WaitForClientOpen(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, stop, FakePeer::kDefaultWait, [this] { return client_opened_; });
}

void TestHostConnection::RunSignIn(std::stop_token stop) {
  SignInHostOutcome outcome;
  try {
    // Everything the sign-in needs is made while the client opens its side of
    // the channel, so that the host answers the open at once.
    auto chunks = std::make_shared<ChunkWriter>([this](std::span<const uint8_t> bytes) { SendChunks(bytes); });
    // The client compresses whatever the host's encoding is.
    signin::InflatingStream fromClient(from_client_, signin::kMaxInflatedChannelBytes);
    std::optional<signin::DeflatingWriter> deflate;
    if (encoding_ == ChannelEncoding::Zlib) deflate.emplace(chunks);
    if (opening_failure_) std::rethrow_exception(opening_failure_);
    if (account_.Quirk == SignInQuirk::QuietAfterTransport) {
      // Never announces itself: keeps the connection and says nothing.
      std::unique_lock lock(mutex_);
      wake_.wait(lock, stop, [this] { return client_ended_; });
      throw std::runtime_error("the host never announced itself");
    }
    SignInHostSide side(road_, account_);
    if (!WaitForClientOpen(stop)) throw TimeoutError("the client did not open channel 16");
    if (account_.Quirk == SignInQuirk::QuietBeforeSignIn) {
      // Never opens its side of channel 16: the sign-in never starts.
      std::unique_lock lock(mutex_);
      wake_.wait(lock, stop, [this] { return client_ended_; });
      throw std::runtime_error("the host never started the sign-in");
    }
    {
      std::lock_guard lock(send_mutex_);
      peer_.Send(ChannelOpenMessage{signin::kSignInChannel, encoding_, signin::kChannelOpenParameter}.ToBytes());
    }
    outcome = side.Run(
        fromClient,
        [&](const std::vector<uint8_t>& record) {
          if (deflate) {
            deflate->WriteRecord(record);
          } else {
            SendChunks(record);
          }
        },
        stop,
        [this] {
          std::lock_guard lock(mutex_);
          signin_input_ended_ = true;
        });
  } catch (const std::exception& error) {
    outcome.Failure = error.what();
  }
  const bool serve = outcome.SignedIn && plan_.has_value();
  {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    wake_.notify_all();
  }
  if (!serve) return;
  try {
    RunRemoteControl(stop);
  } catch (const std::exception&) {
    // The client went away or the connection broke: nothing more to serve.
  }
}

bool TestHostConnection::OpenedSession() const {
  std::lock_guard lock(mutex_);
  return channel2_opened_;
}

bool TestHostConnection::WaitForClientDataBytes(std::size_t total, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, timeout, [&] {
    if (client_data_bytes_ >= total) return true;
    client_data_wanted_ = std::min(client_data_wanted_, total);
    return false;
  });
}

TestHostConnection::ClientData TestHostConnection::ClientDataSoFar() const {
  std::lock_guard lock(mutex_);
  return {client_data_bytes_, client_data_checksum_};
}

std::optional<SignInHostOutcome> TestHostConnection::WaitForOutcome(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, timeout, [this] { return outcome_.has_value(); });
  return outcome_;
}

// ---- The remote-control channel

namespace {
namespace rc = session_codes;

// The timeline messages a recording's host sends, under the codes the client
// routes to the session: the length (its value C), the stream time of the
// step that follows (its value A) and the end of the recorded data (its notice).
struct TimelineMessages {
  static std::vector<uint8_t> Length(uint32_t ms) { return ShortRecord68(static_cast<int32_t>(ms)).ToBytes(); }
  static std::vector<uint8_t> StreamTime(uint32_t ms) { return Int32MessageFE{static_cast<int32_t>(ms)}.ToBytes(); }
  static std::vector<uint8_t> EndOfData() { return HeaderOnlyShortMessage{message_codes::kShortCodeSignal}.ToBytes(); }
};
static_assert(message_codes::ShortHandlerFor(ShortRecord68::kCode) == message_codes::ShortHandler::H23,
              "the length goes to the 32-bit value handler");
static_assert(message_codes::ShortHandlerFor(message_codes::kShortCodeSignal) == message_codes::ShortHandler::H22,
              "the end of data goes to the signal handler");

// A recording lasts until its last step.
uint32_t RecordingLengthMs(const std::vector<RecordingStep>& steps) {
  return steps.empty() ? 0 : steps.back().timeMs;
}
}  // namespace

void TestHostConnection::SendMessage(const std::vector<uint8_t>& frame) {
  std::lock_guard lock(send_mutex_);
  peer_.Send(frame);
}

bool TestHostConnection::TakeRemoteControlFrame(const std::vector<uint8_t>& frame) {
  if (!plan_) return false;
  const uint8_t first = frame[0];
  if (KindOf(first) == FrameKind::DataChunk) {
    if (!remote_control_.load()) return false;
    input_.Feed(std::span(frame).subspan(1));
    if (input_observer_) {
      const std::vector<ReceivedInput> messages = input_.Messages();
      for (; input_observed_ < messages.size(); ++input_observed_) input_observer_(messages[input_observed_]);
    }
    std::lock_guard lock(mutex_);
    wake_.notify_all();
    return true;
  }
  if (first == frame_byte::kChannelMessage && frame.size() >= kChannelHeaderBytes && frame[3] == rc::kChannel &&
      (frame[2] == ChannelRecord132::kCode || frame[2] == message_codes::kSendChannelNotice3)) {
    AnswerInputControl(frame[2] == ChannelRecord132::kCode);
    return true;
  }
  if (first == frame_byte::kChannelMessage && frame.size() >= kChannelHeaderBytes &&
      frame[2] == ChannelOpenMessage::kCode && frame[3] == rc::kChannel) {
    std::lock_guard lock(mutex_);
    channel2_opened_ = true;
    wake_.notify_all();
    return true;
  }
  if (first != frame_byte::kShortMessage || frame.size() < kShortHeaderBytes) return false;
  const uint8_t code = frame[2];
  if (code == ShortRecord3::kCode) {
    const ShortRecord3 record = ShortRecord3::Decode(frame);
    std::lock_guard lock(mutex_);
    announced_ = true;
    announced_kind_ = record.value;
    announced_target_ = record.text;
    wake_.notify_all();
    return true;
  }
  if (code == message_codes::kSendUInt32C || code == message_codes::kSendUInt32D) {
    const auto value = static_cast<uint32_t>(DecodeShortInt32(frame));
    std::lock_guard lock(mutex_);
    if (code == message_codes::kSendUInt32C) {
      limit_ms_ = value;
      requests_.push_back(value);
    } else {
      restart_ = true;
      requests_.push_back(-static_cast<int64_t>(value) - 1);
    }
    wake_.notify_all();
    return true;
  }
  return false;
}

void TestHostConnection::RunRemoteControl(std::stop_token stop) {
  {
    std::lock_guard lock(send_mutex_);
    // The sign-in channel ends; the remote-control channel is asked for.
    peer_.Send(TwoByteRecord{frame_byte::kTwoByteFB, signin::kSignInChannel}.ToBytes());
    peer_.Send(ChannelRecord4{{rc::kChannel, kChannelRequestValue}}.ToBytes());
  }
  {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, stop, FakePeer::kDefaultWait, [this] { return channel2_opened_; })) return;
  }
  remote_control_ = true;
  {
    std::lock_guard lock(send_mutex_);
    peer_.Send(ChannelOpenMessage{rc::kChannel, ChannelEncoding::Zlib, rc::kOpenParameter}.ToBytes());
    peer_.Send(ChannelRecord1{{rc::kChannel, plan_->capability}}.ToBytes());
  }
  // The client announces its session once it is connected; data before that
  // would be dropped.
  {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, stop, FakePeer::kDefaultWait, [this] { return announced_; })) return;
  }
  if (!plan_->recording.empty()) {
    PlayRecording(stop);
    return;
  }
  ChunkWriter chunks([this](std::span<const uint8_t> bytes) { SendChunks(bytes); });
  if (plan_->served) {
    plan_->served->Serve(chunks, stop);
  } else {
    ServedScreen(plan_->screen).Serve(chunks, stop);
  }
  {
    std::lock_guard lock(mutex_);
    ++served_;
    wake_.notify_all();
  }
  if (plan_->endAfter) EndSessionLater(stop);
}

void TestHostConnection::EndSessionLater(std::stop_token stop) {
  {
    std::unique_lock lock(mutex_);
    // The client leaving first ends the wait; so does the host's own stop.
    if (wake_.wait_for(lock, stop, *plan_->endAfter, [this] { return client_ended_; })) return;
    if (stop.stop_requested()) return;
    host_ended_ = true;
  }
  // The stream's own close is the orderly end of each transport (a WebSocket
  // close, a TLS close notice, a TCP end); the reader then sees the end.
  std::lock_guard lock(send_mutex_);
  stream_->Close();
}

void TestHostConnection::PlayRecording(std::stop_token stop) {
  auto chunks = std::make_shared<ChunkWriter>([this](std::span<const uint8_t> bytes) { SendChunks(bytes); });
  auto deflate = std::make_unique<signin::DeflatingWriter>(chunks);
  const std::vector<RecordingStep>& steps = plan_->recording;
  std::size_t next = 0;
  bool servedAll = false;
  SendMessage(TimelineMessages::Length(RecordingLengthMs(steps)));
  while (!stop.stop_requested()) {
    bool restart = false;
    {
      std::unique_lock lock(mutex_);
      // A step is due once the limit reaches its time.
      const auto due = [&] {
        return restart_ || client_ended_ ||
               (next < steps.size() && limit_ms_ >= static_cast<int64_t>(steps[next].timeMs));
      };
      if (!wake_.wait(lock, stop, due)) return;
      if (client_ended_) return;
      restart = std::exchange(restart_, false);
    }
    if (restart) {
      {
        std::lock_guard lock(send_mutex_);
        peer_.Send(TwoByteRecord{frame_byte::kTwoByteFC, rc::kChannel}.ToBytes());
      }
      deflate = std::make_unique<signin::DeflatingWriter>(chunks);
      next = 0;
      servedAll = false;
      SendMessage(TimelineMessages::Length(RecordingLengthMs(steps)));
      continue;
    }
    // The stream time comes first: the viewer marks the bytes that follow with it.
    SendMessage(TimelineMessages::StreamTime(steps[next].timeMs));
    deflate->WriteRecord(steps[next].bytes);
    ++next;
    if (next == steps.size() && !servedAll) SendMessage(TimelineMessages::EndOfData());
    std::lock_guard lock(mutex_);
    if (next == steps.size() && !servedAll) {
      servedAll = true;
      ++served_;
    }
    wake_.notify_all();
  }
}

void TestHostConnection::AnswerInputControl(bool requested) {
  Guid viewer;
  {
    std::lock_guard lock(mutex_);
    ++(requested ? input_control_requests_ : input_control_releases_);
    viewer = viewer_identity_;
    wake_.notify_all();
  }
  const InputControlAnswer answer = plan_->inputControl;
  if (!requested) {
    // Control given back: no one holds it, said in the form the host uses.
    if (answer == InputControlAnswer::Identity) {
      SendMessage(ChannelRecord161{rc::kChannel, Guid{}}.ToBytes());
    } else {
      SendMessage(ChannelRecord160{rc::kChannel, host_viewers::kNoViewerNumber}.ToBytes());
    }
    return;
  }
  switch (answer) {
    case InputControlAnswer::Identity: SendMessage(ChannelRecord161{rc::kChannel, viewer}.ToBytes()); break;
    case InputControlAnswer::Value: SendMessage(ChannelRecord160{rc::kChannel, viewer_number_}.ToBytes()); break;
    case InputControlAnswer::Deny:
      SendMessage(ChannelRecord160{rc::kChannel, host_viewers::kOtherViewerNumber}.ToBytes());
      break;
  }
}

Guid TestHostConnection::ViewerIdentity() const {
  std::lock_guard lock(mutex_);
  return viewer_identity_;
}

int32_t TestHostConnection::InputControlRequests() const {
  std::lock_guard lock(mutex_);
  return input_control_requests_;
}

int32_t TestHostConnection::InputControlReleases() const {
  std::lock_guard lock(mutex_);
  return input_control_releases_;
}

bool TestHostConnection::WaitForInput(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, timeout, [&] { return input_.Messages().size() >= count; });
}

uint16_t TestHostConnection::AnnouncedKind() const {
  std::lock_guard lock(mutex_);
  return announced_kind_;
}

std::string TestHostConnection::AnnouncedTarget() const {
  std::lock_guard lock(mutex_);
  return announced_target_;
}

std::vector<int64_t> TestHostConnection::PlaybackRequests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool TestHostConnection::WaitForServed(int32_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, timeout, [&] { return served_ >= count; });
}

bool TestHostConnection::WaitForClientEnd(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, timeout, [&] { return client_ended_; });
}

}  // namespace korvi::testing
