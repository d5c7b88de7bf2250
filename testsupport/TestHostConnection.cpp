#include "testsupport/TestHostConnection.h"

#include "client/signin/SignInLimits.h"
#include "client/signin/ZlibChannelStreams.h"
#include "foundation/core/KorviError.h"
#include "protocol/wire/FrameLayer.h"
#include "protocol/wire/ShortMessages.h"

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
  while (!stop.stop_requested()) {
    std::vector<uint8_t> frame;
    try {
      frame = peer_.NextFrame(kFramePoll);
    } catch (const TimeoutError&) {
      continue;
    } catch (const std::exception&) {
      break;
    }
    if (frame.empty()) continue;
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
  ended_ = !stop.stop_requested();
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
  return wake_.wait_for(lock, stop, timeout, [this] { return ended_; });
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
  std::lock_guard lock(mutex_);
  outcome_ = std::move(outcome);
  wake_.notify_all();
}

std::optional<SignInHostOutcome> TestHostConnection::WaitForOutcome(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, timeout, [this] { return outcome_.has_value(); });
  return outcome_;
}

}  // namespace korvi::testing
