// Whole remote-control sessions over loopback TLS against the test host: the
// sign-in, the text screen and then the graphics screen into the screen sink,
// keys and pointer moves recorded by the host, a clean disconnect, and a
// short recording played with a seek, with its length, stream times and end
// of data; host data that does not inflate ending the session with its error;
// and many updates from a host that ends the session as soon as it has sent
// them, every one drawn whole and in order.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/errors/ErrorText.h"
#include "foundation/logging/ConsoleLogSink.h"
#include "foundation/logging/Logger.h"
#include "remotecontrol/readers/GraphicsReader.h"
#include "remotecontrol/session/RemoteSession.h"
#include "remotecontrol/session/SessionTexts.h"
#include "testsupport/DemoHostScreen.h"
#include "testsupport/DesktopMixFrame.h"
#include "testsupport/EventRecorder.h"
#include "testsupport/MemoryReadStream.h"
#include "testsupport/SharedRecordingScreen.h"
#include "testsupport/ConnectionTestKit.h"
#include "testsupport/TlsTestHost.h"
#include "transports/tls/TlsClientConnection.h"

namespace korvi {
namespace {

constexpr DemoScreenLayout kLayout{160, 120};

class SessionEndToEndTest : public ::testing::Test {
 protected:
  SessionEndToEndTest() {
    registry_.RegisterTransport(4, std::make_shared<TlsTransportFactory>());
    session_ = std::make_unique<RemoteSession>(testing::NewSignInSecurity(), ConnectionOptions{}, &registry_);
    // The host's certificate is made for this run; judging certificates is
    // the TLS transport's own concern and is tested there.
    session_->Connection().SetAcceptAnyCertificate(true);
    session_->SetScreen(screen_);
  }

  testing::ConnectionEnvironment environment_;
  testing::TestHostAccount account_;
  testing::TlsTestHost host_{TestCertificates::SelfSigned({"127.0.0.1", {"localhost"}, {"127.0.0.1"}}), account_};
  TransportRegistry registry_;
  std::shared_ptr<SharedRecordingScreen> screen_ = std::make_shared<SharedRecordingScreen>();
  std::unique_ptr<RemoteSession> session_;
};

TEST_F(SessionEndToEndTest, ShowsTheHostsScreenTakesInputAndDisconnects) {
  testing::RemoteControlPlan plan;
  plan.screen = DemoHostScreen::Stream(kLayout);
  host_.ServeRemoteControl(plan);
  EventRecorder<SessionEmptyEventArgs> connected(session_->Connected);
  EventRecorder<SessionIntEventArgs> disconnected(session_->Disconnected);
  EventRecorder<SessionErrorEventArgs> closing(session_->Closing);
  EventRecorder<SessionErrorEventArgs> errors(session_->Error);

  session_->ConnectToHost("tls", "127.0.0.1", host_.Port(), "desk-1", account_.SignInName(), account_.Password);
  EXPECT_EQ(session_->State(), RemoteSessionState::Connecting);
  ASSERT_TRUE(connected.WaitFor(1)) << (closing.Count() ? "connect failed" : "no outcome");
  EXPECT_EQ(session_->State(), RemoteSessionState::Connected);
  testing::TestHostConnection* host = host_.WaitForConnection(0);
  ASSERT_NE(host, nullptr);

  // The whole demo: it ends with the copy rect, a pointer and a flush.
  ASSERT_TRUE(screen_->WaitForCall("CopyRect")) << ::testing::PrintToString(screen_->Snapshot().CallNames())
                                                << " announced " << host->AnnouncedKind();
  ASSERT_TRUE(screen_->WaitUntil([](const RecordingScreen& s) {
    const auto names = s.CallNames();
    const auto copy = std::find(names.begin(), names.end(), "CopyRect");
    return copy != names.end() && std::count(copy, names.end(), "Flush") >= 2;
  })) << ::testing::PrintToString(screen_->Snapshot().CallNames());
  const RecordingScreen seen = screen_->Snapshot();
  const auto names = seen.CallNames();
  const auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_LT(at("SetupTextMode"), at("DrawTextCells"));
  EXPECT_LT(at("DrawTextCells"), at("Resize"));
  EXPECT_LT(at("Resize"), at("SetMonitorLayout"));
  EXPECT_LT(at("SetMonitorLayout"), at("SetCursorShape"));
  EXPECT_LT(at("SetCursorShape"), at("DrawRawPixels"));
  EXPECT_LT(at("DrawRawPixels"), at("DrawHostPixels"));
  EXPECT_LT(at("DrawHostPixels"), at("CopyRect"));
  EXPECT_EQ(seen.CallsOf<screen_call::Resize>().at(0), (screen_call::Resize{kLayout.width, kLayout.height, 4}));
  EXPECT_EQ(seen.CallsOf<screen_call::SetCursorShape>().size(), 2u);
  EXPECT_EQ(seen.CallsOf<screen_call::DrawHostPixels>().at(0).image, DemoHostScreen::IconPng());
  EXPECT_EQ(seen.CallsOf<screen_call::CopyRect>().at(0).destination, DemoHostScreen::CopyDestination(kLayout));
  // Every pixel of the desktop was drawn by the Hextile tiles.
  int64_t drawn = 0;
  for (const auto& draw : seen.CallsOf<screen_call::DrawRawPixels>()) {
    drawn += int64_t{draw.rect.Right - draw.rect.Left} * (draw.rect.Bottom - draw.rect.Top);
  }
  EXPECT_GE(drawn, int64_t{kLayout.width} * kLayout.height);

  EXPECT_EQ(host->AnnouncedKind(), 1);
  EXPECT_EQ(host->AnnouncedTarget(), "desk-1");

  session_->Input()->KeyDown(0x41, 0, 0x1E);
  session_->Input()->KeyUp(0x41, 0, 0x1E);
  session_->Input()->MovePointer(0, PointerPosition(10, 20));
  session_->Input()->LeftButtonDown(0, PointerPosition(11, 21));
  ASSERT_TRUE(host->WaitForInput(4));
  EXPECT_EQ(host->Input(), (std::vector<ReceivedInput>{
                               HostInputLog::Key(0x41, false, 0x1E),
                               HostInputLog::Key(0x41, true, 0x1E),
                               HostInputLog::Pointer(1, 10, 20),
                               HostInputLog::Pointer(3, 11, 21),
                           }));

  session_->Disconnect(false);
  ASSERT_TRUE(disconnected.WaitFor(1));
  EXPECT_EQ(session_->State(), RemoteSessionState::Idle);
  EXPECT_EQ(errors.Count(), 0u);
}

// A recording of three steps: the text phase at 0 ms, the graphics phase at
// 500 ms, a last flush at 3000 ms (beyond the first window of 2000 ms).
testing::RemoteControlPlan ThreeStepRecording() {
  testing::RemoteControlPlan plan;
  plan.recording = {
      {0, DemoHostScreen::TextPhase().Bytes()},
      {500, DemoHostScreen::GraphicsPhase(kLayout).Bytes()},
      {3000, HostScreenStream().GraphicsFlush().Bytes()},
  };
  return plan;
}

TEST_F(SessionEndToEndTest, PlaysARecordingAndSeeks) {
  if (std::getenv("KORVI_DEBUG_LOG")) {
    Logger::SetSink(std::make_shared<ConsoleLogSink>());
    Logger::SetLevel(4);
    Logger::SetModuleMask(0x20000000 | 0x40000000 | 0x800000);
  }
  host_.ServeRemoteControl(ThreeStepRecording());
  EventRecorder<SessionEmptyEventArgs> connected(session_->Connected);
  EventRecorder<SessionIntEventArgs> disconnected(session_->Disconnected);
  EventRecorder<SessionErrorEventArgs> errors(session_->Error);
  EventRecorder<SessionDoubleEventArgs> positions(session_->PositionChanged);
  EventRecorder<NoArgs> finished(session_->Clock()->PlaybackFinished);
  EventRecorder<SessionIntEventArgs> states(session_->PlaybackStateChanged);

  session_->ConnectRecording("tls", "127.0.0.1", host_.Port(), "rec-7", account_.SignInName(), account_.Password);
  ASSERT_TRUE(connected.WaitFor(1));
  testing::TestHostConnection* host = host_.WaitForConnection(0);
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(session_->Clock()->IsRunning());
  // The first window brings the first two steps: text, then the desktop.
  ASSERT_TRUE(screen_->WaitForCall("CopyRect"));
  EXPECT_EQ(host->AnnouncedKind(), 2);
  // The length opens the stream and each step's stream time precedes its
  // bytes, so both have arrived once the desktop's bytes are drawn.
  EXPECT_EQ(session_->RecordingLength(), 3000);
  EXPECT_EQ(session_->Clock()->Duration(), std::chrono::milliseconds(3000));
  EXPECT_GE(session_->Clock()->StreamTime(), std::chrono::milliseconds(500));

  // The seek is made while the recording plays. The host may serve the
  // first window before it answers the session's request to start from 0;
  // playing begins with that answer's stream start (a seek before it would
  // leave the clock paused, as seeking from stopped does).
  const auto playing = [&] {
    for (const auto& a : states.Raised())
      if (a.Value == session_codes::playback_state::kPlaying) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!playing() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(playing()) << "the recording never started playing";

  // A seek asks the host to continue from 1 s with data up to 3 s: the host
  // restarts its stream and sends all three steps.
  session_->Seek(1.0);
  ASSERT_TRUE(screen_->WaitForCall("CopyRect", 2)) << ::testing::PrintToString(screen_->Snapshot().CallNames())
                                                   << ::testing::PrintToString(host->PlaybackRequests())
                                                   << " errors " << errors.Count() << " state "
                                                   << static_cast<int>(session_->State());
  ASSERT_TRUE(host->WaitForServed(1));
  // Session start asks for 0 to 2 s; the clock's own requests may follow;
  // the seek asks for position 1 s, then data up to 3 s.
  const auto requests = host->PlaybackRequests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[0], 2000);
  EXPECT_EQ(requests[1], -1);
  const auto seek = std::find(requests.begin(), requests.end(), -1001);
  ASSERT_NE(seek, requests.end());
  ASSERT_NE(seek + 1, requests.end());
  EXPECT_EQ(*(seek + 1), 3000);
  // The restarted stream ends with the end-of-data notice: the clock plays
  // up to the recording's length and finishes, the position following it.
  ASSERT_TRUE(finished.WaitFor(1)) << "position " << session_->Position() << " s, end of data at byte "
                                   << session_->Clock()->EndIndex();
  EXPECT_EQ(session_->RecordingLength(), 3000);
  ASSERT_GT(positions.Count(), 0u);
  EXPECT_GE(session_->Position(), 2.5);
  EXPECT_LE(session_->Position(), 3.5);
  // The seek was told as seeking, never as the end; the end came once, last,
  // right after the clock stopped.
  std::vector<int32_t> told;
  for (const auto& a : states.Raised()) told.push_back(a.Value);
  namespace playback = session_codes::playback_state;
  EXPECT_NE(std::find(told.begin(), told.end(), playback::kSeeking), told.end()) << ::testing::PrintToString(told);
  ASSERT_GE(told.size(), 2u) << ::testing::PrintToString(told);
  EXPECT_EQ(std::count(told.begin(), told.end(), playback::kFinished), 1) << ::testing::PrintToString(told);
  EXPECT_EQ(told[told.size() - 2], playback::kStopped) << ::testing::PrintToString(told);
  EXPECT_EQ(told.back(), playback::kFinished) << ::testing::PrintToString(told);

  session_->Disconnect(false);
  ASSERT_TRUE(disconnected.WaitFor(1));
  EXPECT_EQ(session_->State(), RemoteSessionState::Idle);
}

// Without a seek, the recording plays from its start to its end: the
// position moves on, asks the host for the data beyond the first window, and
// reaches the length. The host may serve the first window before it restarts
// its stream for the session's request to start from 0; those bytes are not
// in the stream the receiver then reads, and must not hold the position.
TEST_F(SessionEndToEndTest, ARecordingPlaysToItsEndWithoutASeek) {
  host_.ServeRemoteControl(ThreeStepRecording());
  EventRecorder<SessionEmptyEventArgs> connected(session_->Connected);
  EventRecorder<SessionIntEventArgs> disconnected(session_->Disconnected);
  EventRecorder<NoArgs> finished(session_->Clock()->PlaybackFinished);

  session_->ConnectRecording("tls", "127.0.0.1", host_.Port(), "rec-8", account_.SignInName(), account_.Password);
  ASSERT_TRUE(connected.WaitFor(1));
  testing::TestHostConnection* host = host_.WaitForConnection(0);
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(finished.WaitFor(1, std::chrono::seconds(30)))
      << "position " << session_->Position() << " s; requests "
      << ::testing::PrintToString(host->PlaybackRequests());
  EXPECT_GE(session_->Position(), 2.5);
  const auto requests = host->PlaybackRequests();
  EXPECT_NE(std::find_if(requests.begin(), requests.end(), [](int64_t r) { return r > 2000; }), requests.end())
      << ::testing::PrintToString(requests);

  session_->Disconnect(false);
  ASSERT_TRUE(disconnected.WaitFor(1));
}

// The host answers the request the session makes at its start, then the
// user's release and request: in each of its forms the session holds input
// control exactly when the host names this viewer.
TEST_F(SessionEndToEndTest, InputControlFollowsTheHostsAnswerInEachForm) {
  struct Case {
    testing::InputControlAnswer answer;
    bool granted;
  };
  for (const Case c : {Case{testing::InputControlAnswer::Identity, true}, Case{testing::InputControlAnswer::Value, true},
                       Case{testing::InputControlAnswer::Deny, false}}) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    testing::TestHostAccount account;
    testing::TlsTestHost host(TestCertificates::SelfSigned({"127.0.0.1", {"localhost"}, {"127.0.0.1"}}), account);
    testing::RemoteControlPlan plan;
    plan.screen = DemoHostScreen::Stream(kLayout);
    plan.inputControl = c.answer;
    host.ServeRemoteControl(plan);
    RemoteSession session(testing::NewSignInSecurity(), ConnectionOptions{}, &registry_);
    session.Connection().SetAcceptAnyCertificate(true);
    session.SetScreen(std::make_shared<SharedRecordingScreen>());
    EventRecorder<SessionErrorEventArgs> changes(session.InputControlChanged);
    EventRecorder<SessionIntEventArgs> disconnected(session.Disconnected);

    session.ConnectToHost("tls", "127.0.0.1", host.Port(), "desk-1", account.SignInName(), account.Password);
    ASSERT_TRUE(changes.WaitFor(1));
    EXPECT_EQ(session.HasInputControl(), c.granted);
    testing::TestHostConnection* side = host.WaitForConnection(0);
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->InputControlRequests(), 1);

    // Given back, no one holds it; asked for again, the same answer.
    session.ReleaseInputControl();
    ASSERT_TRUE(changes.WaitFor(2));
    EXPECT_FALSE(session.HasInputControl());
    session.RequestInputControl(true);
    ASSERT_TRUE(changes.WaitFor(3));
    EXPECT_EQ(session.HasInputControl(), c.granted);
    EXPECT_EQ(side->InputControlRequests(), 2);
    EXPECT_EQ(side->InputControlReleases(), 1);

    session.Disconnect(false);
    ASSERT_TRUE(disconnected.WaitFor(1));
  }
}

TEST_F(SessionEndToEndTest, DisconnectWhilePausedEndsPromptly) {
  testing::RemoteControlPlan plan;
  plan.recording = {{0, DemoHostScreen::TextPhase().Bytes()}, {100, DemoHostScreen::GraphicsPhase(kLayout).Bytes()}};
  host_.ServeRemoteControl(plan);
  EventRecorder<SessionEmptyEventArgs> connected(session_->Connected);
  EventRecorder<SessionIntEventArgs> disconnected(session_->Disconnected);
  session_->ConnectRecording("tls", "127.0.0.1", host_.Port(), "rec-8", account_.SignInName(), account_.Password);
  ASSERT_TRUE(connected.WaitFor(1));
  ASSERT_TRUE(screen_->WaitForCall("SetupTextMode"));
  session_->PausePlayback();
  session_->Disconnect(false);
  // Every thread is joined by the time the session reports the end.
  ASSERT_TRUE(disconnected.WaitFor(1, std::chrono::seconds(5)));
  EXPECT_EQ(session_->State(), RemoteSessionState::Idle);
  EXPECT_FALSE(session_->Clock()->IsRunning());
}


TEST_F(SessionEndToEndTest, HostDataThatDoesNotInflateEndsTheSessionWithItsError) {
  testing::RemoteControlPlan plan;
  plan.screen = DemoHostScreen::Stream(kLayout);
  host_.ServeRemoteControl(plan);
  EventRecorder<SessionEmptyEventArgs> connected(session_->Connected);
  EventRecorder<SessionIntEventArgs> disconnected(session_->Disconnected);
  EventRecorder<SessionErrorEventArgs> errors(session_->Error);
  session_->ConnectToHost("tls", "127.0.0.1", host_.Port(), "desk-1", account_.SignInName(), account_.Password);
  ASSERT_TRUE(connected.WaitFor(1));
  testing::TestHostConnection* host = host_.WaitForConnection(0);
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(screen_->WaitForCall("CopyRect"));

  // After the host's last full flush, a stored block whose length and its
  // complement disagree.
  const std::vector<uint8_t> corrupt{0x00, 0x05, 0x00, 0x05, 0x00};
  host->SendChannelData(corrupt);
  ASSERT_TRUE(errors.WaitFor(1));
  EXPECT_NE(ErrorText(errors.Raised().at(0).Error).find("zlib"), std::string::npos)
      << ErrorText(errors.Raised().at(0).Error);
  ASSERT_TRUE(disconnected.WaitFor(1));
  EXPECT_EQ(session_->State(), RemoteSessionState::Idle);
}

TEST_F(SessionEndToEndTest, ManyUpdatesArriveWholeAndInOrderUpToTheHostsEnd) {
  // Each update a frame of its own, in a desktop's usual mix, about 13 KB
  // each: together several times the rings on their way to the receiver.
  const DesktopMix desktop{320, 160};
  constexpr int kUpdates = 120;
  HostScreenStream sent = DesktopMixFrame::Preamble(desktop);
  HostScreenStream graphics;
  graphics.DesktopSize(desktop.width, desktop.height, 32);
  for (int i = 0; i < kUpdates; ++i) {
    const DesktopMix frame{desktop.width, desktop.height, desktop.seed + static_cast<uint32_t>(i)};
    const std::vector<uint8_t> update = DesktopMixFrame::Update(frame, DesktopMixFrame::Tiles(frame)).Bytes();
    sent.Append(update);
    graphics.Append(update);
  }
  // What the same graphics draw when read in one piece.
  RecordingScreen expected;
  {
    MemoryReadStream stream(graphics.Bytes());
    GraphicsReader reader(stream, expected);
    while (stream.Remaining() > 0) reader.ReadMessage();
  }
  const auto expectedDraws = expected.CallsOf<screen_call::DrawRawPixels>();
  ASSERT_GE(expectedDraws.size(), std::size_t{kUpdates});

  testing::RemoteControlPlan plan;
  plan.screen = sent.Bytes();
  // The host closes the connection right after its last byte.
  plan.endAfter = std::chrono::milliseconds(0);
  host_.ServeRemoteControl(plan);
  EventRecorder<SessionIntEventArgs> disconnected(session_->Disconnected);
  EventRecorder<SessionErrorEventArgs> errors(session_->Error);
  session_->ConnectToHost("tls", "127.0.0.1", host_.Port(), "desk-1", account_.SignInName(), account_.Password);
  ASSERT_TRUE(disconnected.WaitFor(1, std::chrono::seconds(60)));

  const auto draws = screen_->Snapshot().CallsOf<screen_call::DrawRawPixels>();
  ASSERT_EQ(draws.size(), expectedDraws.size());
  for (std::size_t i = 0; i < draws.size(); ++i) {
    // Compared whole, reported by number: the pixels are too many to print.
    ASSERT_TRUE(draws[i] == expectedDraws[i]) << "draw " << i << " of " << draws.size();
  }
  EXPECT_EQ(errors.Count(), 0u);
}

}  // namespace
}  // namespace korvi
