// The test host's side of one connection as the engine sees it: it answers
// the client's opening with the announcements that establish the session,
// asks for channel 16, opens it with the chosen encoding and then plays the
// host's side of the sign-in over the channel's data chunks. Any byte stream
// serves: an in-memory duplex end or a loopback TCP connection.
//
// Threads: Start launches the frame reader and the sign-in task; the
// destructor stops and joins both after closing the stream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/core/Stream.h"
#include "protocol/streams/BlockingPipeStream.h"
#include "protocol/wire/ChannelMessages.h"
#include "testsupport/FakePeer.h"
#include "testsupport/TestHostSignIn.h"

namespace korvi::testing {

class TestHostConnection {
 public:
  // The value the host's channel request carries.
  static constexpr uint16_t kChannelRequestValue = 5;

  TestHostConnection(std::shared_ptr<Stream> stream, SignInRoad road, TestHostAccount account = {},
                     ChannelEncoding encoding = ChannelEncoding::Zlib);
  ~TestHostConnection();
  TestHostConnection(const TestHostConnection&) = delete;
  TestHostConnection& operator=(const TestHostConnection&) = delete;

  void Start();
  // The host's outcome once its side of the sign-in has ended; nullopt on time-out.
  std::optional<SignInHostOutcome> WaitForOutcome(std::chrono::milliseconds timeout = FakePeer::kDefaultWait);
  // After the sign-in: stops channel 16 and opens `channel` (plain encoding),
  // so that the data the host sends next reaches the client's handler of it.
  void SwitchToChannel(uint8_t channel);
  // Sends one whole engine message as it stands.
  void SendFrame(std::span<const uint8_t> frame);
  // Sends bytes to the client's current channel as data chunks.
  void SendChannelData(std::span<const uint8_t> bytes) { SendChunks(bytes); }
  // Whether the client's side of the stream has ended (it closed or went away) in time.
  bool WaitForEnd(std::chrono::milliseconds timeout, std::stop_token stop = {});

 private:
  void ReadFrames(std::stop_token stop);
  void RunSignIn(std::stop_token stop);
  void SendChunks(std::span<const uint8_t> bytes);
  bool WaitForClientOpen(std::stop_token stop);

  std::shared_ptr<Stream> stream_;
  SignInRoad road_;
  TestHostAccount account_;
  ChannelEncoding encoding_;
  FakePeer peer_;
  std::mutex send_mutex_;
  std::shared_ptr<BlockingPipeStream> from_client_ = std::make_shared<BlockingPipeStream>(1 << 16);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool client_opened_ = false;                // guarded by mutex_
  std::optional<SignInHostOutcome> outcome_;  // guarded by mutex_
  bool ended_ = false;                        // guarded by mutex_

  std::jthread reader_;
  std::jthread signin_;
};

}  // namespace korvi::testing
