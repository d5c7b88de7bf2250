#include "testsupport/TestHostConnection.h"

#include <utility>

#include "client/signin/SignInLimits.h"
#include "client/signin/ZlibChannelStreams.h"
#include "foundation/core/KorviError.h"
#include "protocol/wire/FrameLayer.h"
#include "protocol/wire/MessageCodes.h"
#include "protocol/wire/ShortMessages.h"
#include "remotecontrol/session/SessionTexts.h"

namespace korvi::testing {
namespace {

// A frame reader polls this often for its stop.
constexpr std::chrono::milliseconds kFramePoll{100};
constexpr uint16_t kHostVersion = 9;

std::vector<uint8_t> HostInformation() {
  ShortRecord18 host;
  host.text = "korvi test host";
  host.secondText = "channel 16";
  return host.ToBytes();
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
    : stream_(std::move(stream)), road_(road), account_(std::move(account)), encoding_(encoding), peer_(stream_) {}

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
  reader_ = std::jthread([this](std::stop_token stop) { ReadFrames(stop); });
  signin_ = std::jthread([this](std::stop_token stop) { RunSignIn(stop); });
}

void TestHostConnection::SendChunks(std::span<const uint8_t> bytes) {
  std::lock_guard lock(send_mutex_);
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kMaxChunkPayload);
    std::vector<uint8_t> frame{static_cast<uint8_t>(n)};
    frame.insert(frame.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    peer_.Send(frame);
    bytes = bytes.subspan(n);
  }
}

void TestHostConnection::ReadFrames(std::stop_token stop) {
  bool clean = false;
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
    if (TakeRemoteControlFrame(frame)) continue;
    if (KindOf(frame[0]) == FrameKind::DataChunk) {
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
  clean_end_ = clean && !stop.stop_requested();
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
    {
      std::lock_guard lock(send_mutex_);
      peer_.Send(ShortRecord64{kHostVersion}.ToBytes());
      peer_.Send(ShortRecord15(1).ToBytes());
      peer_.Send(HostInformation());
      peer_.Send(ChannelRecord4{{signin::kSignInChannel, kChannelRequestValue}}.ToBytes());
    }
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
    auto chunks = std::make_shared<ChunkWriter>([this](std::span<const uint8_t> bytes) { SendChunks(bytes); });
    // The client compresses whatever the host's encoding is.
    signin::InflatingStream fromClient(from_client_, signin::kMaxInflatedChannelBytes);
    std::optional<signin::DeflatingWriter> deflate;
    if (encoding_ == ChannelEncoding::Zlib) deflate.emplace(chunks);
    SignInHostSide side(road_, account_);
    outcome = side.Run(
        fromClient,
        [&](const std::vector<uint8_t>& record) {
          if (deflate) {
            deflate->WriteRecord(record);
          } else {
            SendChunks(record);
          }
        },
        stop);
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
    std::lock_guard lock(mutex_);
    wake_.notify_all();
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
  auto chunks = std::make_shared<ChunkWriter>([this](std::span<const uint8_t> bytes) { SendChunks(bytes); });
  signin::DeflatingWriter deflate(chunks);
  constexpr std::size_t kPiece = 64 * 1024;
  const std::vector<uint8_t>& screen = plan_->screen;
  for (std::size_t at = 0; at < screen.size() && !stop.stop_requested(); at += kPiece) {
    deflate.WriteRecord(std::span(screen).subspan(at, std::min(kPiece, screen.size() - at)));
  }
  std::lock_guard lock(mutex_);
  ++served_;
  wake_.notify_all();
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
