// The test host's side of one connection as the engine sees it: it answers
// the client's opening with the announcements that establish the session,
// asks for channel 16, opens it with the chosen encoding and then plays the
// host's side of the sign-in over the channel's data chunks. Any byte stream
// serves: an in-memory duplex end or a loopback TCP connection.
//
// Threads: Start sends the host's opening on the caller's thread, then
// launches the frame reader and the sign-in task; the destructor stops and
// joins both after closing the stream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <atomic>
#include <functional>

#include "foundation/core/PooledThread.h"
#include "foundation/core/Stream.h"
#include "protocol/streams/BlockingPipeStream.h"
#include "protocol/wire/ChannelMessages.h"
#include "testsupport/FakePeer.h"
#include "testsupport/HostClientTexts.h"
#include "testsupport/HostInputControl.h"
#include "testsupport/HostInputLog.h"
#include "testsupport/HostRecordingFile.h"
#include "testsupport/ServedScreen.h"
#include "testsupport/TestHostSignIn.h"

namespace korvi::testing {

// What the host serves on the remote-control channel once the client has
// signed in: its screen stream, or a recording played under the viewer's
// limit and position requests; every input message is recorded.
struct RemoteControlPlan {
  // The decoded host stream (text mode, then graphics) of a live session.
  std::vector<uint8_t> screen;
  // When set, served instead of `screen`: a screen file repeated or deflated
  // ahead (shared by every connection, so a large file is held once).
  std::shared_ptr<const ServedScreen> served;
  // When not empty, played instead of the screen: each step is sent once the
  // viewer's limit has reached its time; a position request restarts the
  // stream (a channel signal, then a fresh zlib stream from the first step).
  // Each stream opens with the recording's length (its last step's time),
  // each step's bytes follow its stream time, and the last step is followed
  // by the end-of-data notice.
  std::vector<RecordingStep> recording;
  // The capability value the host announces for the channel.
  uint16_t capability = 34;
  // When set, the host ends the session this long after it has served the
  // screen: it closes the connection in order, as a host does when its side
  // ends the session; the connection then counts as ended cleanly.
  std::optional<std::chrono::milliseconds> endAfter;
  // How the host answers the viewer's requests for input control.
  InputControlAnswer inputControl = InputControlAnswer::Identity;
};

class TestHostConnection {
 public:
  // The value the host's channel request carries.
  static constexpr uint16_t kChannelRequestValue = 5;

  TestHostConnection(std::shared_ptr<Stream> stream, SignInRoad road, TestHostAccount account = {},
                     ChannelEncoding encoding = ChannelEncoding::Zlib);
  ~TestHostConnection();
  TestHostConnection(const TestHostConnection&) = delete;
  TestHostConnection& operator=(const TestHostConnection&) = delete;

  // Before Start: serve the remote-control channel after the sign-in.
  void ServeRemoteControl(RemoteControlPlan plan);
  // Before Start: called on the connection's reader thread with each input
  // message as it arrives, in order.
  void OnInput(std::function<void(const ReceivedInput&)> observer) { input_observer_ = std::move(observer); }
  // Before Start: called on the connection's reader thread with each of the
  // client's own texts as it arrives.
  using ClientTextObserver = std::function<void(ClientTextKind, const std::string&)>;
  void OnClientText(ClientTextObserver observer) { client_text_observer_ = std::move(observer); }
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
  // Waits until the client's data chunks after its sign-in ended (outside the
  // remote-control channel, counted and dropped) reach `total` bytes.
  bool WaitForClientDataBytes(std::size_t total, std::chrono::milliseconds timeout);
  // Those bytes so far: how many, and their Adler-32 (zlib's adler32 from 1),
  // which a byte lost, repeated or moved changes.
  struct ClientData {
    std::size_t bytes = 0;
    uint32_t checksum = 1;
  };
  ClientData ClientDataSoFar() const;
  // Whether the client left in order within the time-out: it closed the
  // channel it was on (the close of its current channel, sent when it leaves;
  // the close that ends the sign-in is not one) and then ended its side of
  // the stream. A stream that ends without that close (a killed viewer, a cut
  // connection) is not an orderly end; neither is one the host stopped. A
  // session the host itself ended counts as ended cleanly.
  bool WaitForEnd(std::chrono::milliseconds timeout, std::stop_token stop = {});
  // Whether the client opened its remote-control channel: only from then on
  // has it a session of its own to leave in order.
  bool OpenedSession() const;
  // The result code the client announced as the reason of its end, if it did.
  std::optional<int32_t> ClientEndReason() const;
  // The channels the client closed, in order.
  std::vector<uint8_t> ClientClosedChannels() const;
  // Waits until the client has closed `channel`; false on time-out.
  bool WaitForChannelClose(uint8_t channel, std::chrono::milliseconds timeout = FakePeer::kDefaultWait);

  // The input messages the client sent on the remote-control channel.
  std::vector<ReceivedInput> Input() const { return input_.Messages(); }
  // Waits until at least `count` input messages arrived; false on time-out.
  bool WaitForInput(std::size_t count, std::chrono::milliseconds timeout = FakePeer::kDefaultWait);
  // The number the host named this viewer by at the opening.
  int64_t ViewerNumber() const { return viewer_number_; }
  // The session identity the viewer opened with (empty before its opening).
  Guid ViewerIdentity() const;
  // How many times the viewer asked for input control and gave it back.
  int32_t InputControlRequests() const;
  int32_t InputControlReleases() const;
  // The client's own texts received so far.
  ReceivedClientTexts ClientTexts() const;
  // Waits until a text of that kind has arrived (for pending texts: `count`
  // of them); false on time-out.
  bool WaitForClientText(ClientTextKind kind, std::chrono::milliseconds timeout = FakePeer::kDefaultWait,
                         std::size_t count = 1);
  // The session kind and target the client announced (0 and empty before).
  uint16_t AnnouncedKind() const;
  std::string AnnouncedTarget() const;
  // Every playback limit and position the viewer asked for, in order:
  // limits as is, positions as their negation minus 1 (position 0 is -1).
  std::vector<int64_t> PlaybackRequests() const;
  // Waits until the host has sent everything it serves (the screen, or the
  // recording up to the viewer's limit) `count` times in all; false on time-out.
  bool WaitForServed(int32_t count, std::chrono::milliseconds timeout = FakePeer::kDefaultWait);
  // True once the client ended its side of the connection.
  bool WaitForClientEnd(std::chrono::milliseconds timeout = FakePeer::kDefaultWait);

 private:
  // The announcements that open the session and the request for channel 16.
  void SendOpening();
  void ReadFrames(std::stop_token stop);
  void RunSignIn(std::stop_token stop);
  void SendChunks(std::span<const uint8_t> bytes);
  bool WaitForClientOpen(std::stop_token stop);
  // Frames of the remote-control phase; true when the frame was one of them.
  bool TakeRemoteControlFrame(const std::vector<uint8_t>& frame);
  // The client's end reason (a short int32 record of the peer-reason code).
  bool TakeEndReason(const std::vector<uint8_t>& frame);
  // The client's close of a channel.
  bool TakeChannelClose(const std::vector<uint8_t>& frame);
  // One of the client's own texts: the opening's leading text and name come
  // before its session identity, its trailing text right after it; a
  // pending text comes at any time.
  bool TakeClientText(const std::vector<uint8_t>& frame, bool followsIdentity);
  void RunRemoteControl(std::stop_token stop);
  void PlayRecording(std::stop_token stop);
  // One whole frame to the viewer, between other senders' frames.
  void SendMessage(const std::vector<uint8_t>& frame);
  // Waits plan_->endAfter (or until the client leaves), then ends the session.
  void EndSessionLater(std::stop_token stop);
  // The viewer asked for input control (true) or gave it back (false): the
  // host names the holder as its plan says.
  void AnswerInputControl(bool requested);

  std::shared_ptr<Stream> stream_;
  SignInRoad road_;
  TestHostAccount account_;
  ChannelEncoding encoding_;
  FakePeer peer_;
  std::mutex send_mutex_;
  std::shared_ptr<BlockingPipeStream> from_client_ = std::make_shared<BlockingPipeStream>(1 << 16);
  std::size_t client_data_bytes_ = 0;  // guarded by mutex_
  uint32_t client_data_checksum_ = 1;  // guarded by mutex_
  // The least total a waiter for the client's data waits for; the reader
  // wakes the waiters only once it is reached.
  std::size_t client_data_wanted_ = SIZE_MAX;  // guarded by mutex_
  std::exception_ptr opening_failure_;  // written by Start before the threads run

  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  bool client_opened_ = false;                // guarded by mutex_
  std::optional<SignInHostOutcome> outcome_;  // guarded by mutex_
  // The sign-in has read the client's last record: data chunks are counted.
  bool signin_input_ended_ = false;           // guarded by mutex_
  bool ended_ = false;                        // guarded by mutex_
  bool clean_end_ = false;                    // guarded by mutex_
  std::optional<int32_t> client_end_reason_;  // guarded by mutex_
  std::vector<uint8_t> client_closed_channels_;  // guarded by mutex_
  // The client's latest channel message was the close of a channel, other
  // than the close that ends the sign-in (the first of its channel).
  bool client_left_channel_ = false;    // guarded by mutex_
  bool signin_channel_closed_ = false;  // guarded by mutex_

  std::optional<RemoteControlPlan> plan_;
  HostInputLog input_;
  std::function<void(const ReceivedInput&)> input_observer_;
  ClientTextObserver client_text_observer_;
  ReceivedClientTexts client_texts_;    // guarded by mutex_
  bool identity_received_ = false;      // reader thread only
  std::size_t input_observed_ = 0;      // reader thread only
  const int64_t viewer_number_;
  Guid viewer_identity_;                // guarded by mutex_
  int32_t input_control_requests_ = 0;  // guarded by mutex_
  int32_t input_control_releases_ = 0;  // guarded by mutex_
  std::atomic<bool> remote_control_{false};
  bool channel2_opened_ = false;       // guarded by mutex_
  bool announced_ = false;             // guarded by mutex_
  uint16_t announced_kind_ = 0;        // guarded by mutex_
  std::string announced_target_;       // guarded by mutex_
  std::vector<int64_t> requests_;      // guarded by mutex_
  int64_t limit_ms_ = -1;              // guarded by mutex_
  bool restart_ = false;               // guarded by mutex_
  int32_t served_ = 0;                 // guarded by mutex_
  bool client_ended_ = false;          // guarded by mutex_
  bool host_ended_ = false;            // guarded by mutex_

  PooledThread reader_;
  PooledThread signin_;
};

}  // namespace korvi::testing
