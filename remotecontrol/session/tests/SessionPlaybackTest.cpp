/*
 * Tests how a recording session asks its peer for data. PlaybackRig builds a session in its
 * connecting state, with a recording sender attached and a clock driven by hand. Each test raises
 * clock events or gives session commands, then checks what was sent, what events the session
 * raised and what state it kept. Positions are seconds at the session's surface and milliseconds
 * in what it sends, and a limit sent is the position plus 2000.
 */
#include <gtest/gtest.h>

#include "remotecontrol/session/RemoteSession.h"
#include "remotecontrol/session/SessionTexts.h"
#include "testsupport/RemoteSessionTestKit.h"
#include "testsupport/ManualTimerFactory.h"
#include "testsupport/ManualWallClock.h"

namespace korvi::testing {
namespace {

using std::chrono::milliseconds;

struct PlaybackRig : SessionRig {
  // The base must build the session around this clock before the body can connect it. Connecting
  // returns with the recording sender attached, so a test's first action is already captured.
  PlaybackRig()
      : SessionRig(std::make_shared<PlaybackClock>(std::make_shared<ManualWallClock>(),
                                                   std::make_shared<ManualTimerFactory>())) {
    Connecting(SessionKind::Recording);
  }
  // The clock reports a position.
  void ClockAt(TimeSpan position) { session->Clock()->PositionChanged.Raise({TimeSpan::zero(), position}); }
};

TEST(SessionPlaybackTest, DataIsRequestedOnceMoreThanHalfTheWindowHasPassed) {
  PlaybackRig rig;
  std::vector<double> positions;
  auto s = rig.session->PositionChanged.Subscribe([&](const SessionDoubleEventArgs& a) { positions.push_back(a.Value); });
  rig.ClockAt(milliseconds(1000));
  // 1000 ms is exactly half of the 2000 ms window, and the limit must be passed, not just reached.
  EXPECT_TRUE(rig.sender->Calls().empty());
  rig.ClockAt(milliseconds(1001));
  auto calls = rig.sender->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, "SendUInt32C");
  // The limit asked for is 1001 + 2000 = 3001, while LastRequested keeps the position, 1001.
  EXPECT_EQ(calls[0].value, 3001u);
  EXPECT_EQ(rig.session->LastRequested(), milliseconds(1001));
  // The next request counts from the last one.
  rig.ClockAt(milliseconds(2001));
  // 2001 - 1001 is exactly 1000, so nothing goes out; 2002 - 1001 is 1001, which sends 2002 + 2000
  // = 4002.
  EXPECT_EQ(rig.sender->Calls().size(), 1u);
  rig.ClockAt(milliseconds(2002));
  calls = rig.sender->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].value, 4002u);
  // Every report is passed on, including the two that caused no request.
  EXPECT_EQ(positions, (std::vector<double>{1.0, 1.001, 2.001, 2.002}));
  EXPECT_DOUBLE_EQ(rig.session->Position(), 2.002);
}

TEST(SessionPlaybackTest, SeekSendsPositionThenLimit) {
  PlaybackRig rig;
  // The start position must differ from the seek target, because a seek to the current position
  // sends nothing.
  rig.session->SetPosition(30.0);
  rig.session->Seek(12);
  const auto calls = rig.sender->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "SendUInt32D");
  EXPECT_EQ(calls[0].value, 12000u);
  EXPECT_EQ(calls[1].op, "SendUInt32C");
  // The limit is counted from the target: 12000 + 2000. LastRequested becomes the target itself,
  // not this limit.
  EXPECT_EQ(calls[1].value, 14000u);
  EXPECT_EQ(rig.session->LastRequested(), std::chrono::seconds(12));
  EXPECT_EQ(rig.session->Clock()->State(), PlaybackClockState::Seeking);
  // The screen heard of the seek.
  EXPECT_FALSE(rig.screen->Calls().empty());
}

TEST(SessionPlaybackTest, SeekToCurrentPositionSendsNothing) {
  PlaybackRig rig;
  rig.session->SetPosition(5.0);
  rig.session->Seek(5.0);
  EXPECT_TRUE(rig.sender->Calls().empty());
  // The clock enters Seeking even though no message was sent.
  EXPECT_EQ(rig.session->Clock()->State(), PlaybackClockState::Seeking);
}

TEST(SessionPlaybackTest, PositionsWhileSeekingChangeNothing) {
  PlaybackRig rig;
  rig.session->SetPosition(30.0);
  rig.session->Seek(12);
  // Counted after the seek, so its own messages don't hide a later one.
  const auto before = rig.sender->Calls().size();
  int raised = 0;
  auto s = rig.session->PositionChanged.Subscribe([&](const SessionDoubleEventArgs&) { ++raised; });
  // 20 s is 8 s past the last request, far more than half a window, so only the seeking state
  // holds back a request here.
  rig.ClockAt(std::chrono::seconds(20));
  EXPECT_EQ(rig.sender->Calls().size(), before);
  EXPECT_EQ(raised, 0);
  // The position stays at the old 30, neither the target 12 nor the reported 20.
  EXPECT_DOUBLE_EQ(rig.session->Position(), 30.0);
}

TEST(SessionPlaybackTest, StartFromStoppedAsksForTheFirstWindow) {
  PlaybackRig rig;
  rig.session->Clock()->SetRunning(true);
  rig.session->StartPlayback();
  auto calls = rig.sender->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "SendUInt32C");
  // Here the limit goes first and the position second, the reverse of a seek. The limit is 0 +
  // 2000.
  EXPECT_EQ(calls[0].value, 2000u);
  EXPECT_EQ(calls[1].op, "SendUInt32D");
  EXPECT_EQ(calls[1].value, 0u);
  // Playing: a second start only resumes.
  rig.session->Clock()->OnStreamStart();
  ASSERT_EQ(rig.session->Clock()->State(), PlaybackClockState::Playing);
  rig.session->StartPlayback();
  EXPECT_EQ(rig.sender->Calls().size(), 2u);
}

TEST(SessionPlaybackTest, ClockStatesMapToOneToFour) {
  PlaybackRig rig;
  std::vector<int32_t> values;
  auto s = rig.session->PlaybackStateChanged.Subscribe([&](const SessionIntEventArgs& a) { values.push_back(a.Value); });
  // States 0 to 3 come out one higher; 7 is reported as 1, just like 0.
  for (int32_t state : {0, 1, 2, 3, 7}) {
    rig.session->Clock()->StateChanged.Raise({static_cast<PlaybackClockState>(state)});
  }
  EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3, 4, 1}));
}

TEST(SessionPlaybackTest, TheEndOfTheRecordingIsToldApartFromASeek) {
  PlaybackRig rig;
  std::vector<int32_t> values;
  int resets = 0;
  auto s = rig.session->PlaybackStateChanged.Subscribe([&](const SessionIntEventArgs& a) { values.push_back(a.Value); });
  auto r = rig.session->SessionReset.Subscribe([&](const NoArgs&) { ++resets; });
  // A completed seek raises SessionReset without a playback state; the end of the recording does
  // the opposite, so the reset count stays at 1.
  rig.session->Clock()->SeekCompleted.Raise({});
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(resets, 1);
  rig.session->Clock()->PlaybackFinished.Raise({});
  EXPECT_EQ(values, (std::vector<int32_t>{session_codes::playback_state::kFinished}));
  EXPECT_EQ(resets, 1);
}

TEST(SessionPlaybackTest, RecordingLengthIsKeptAndGivenToTheClock) {
  PlaybackRig rig;
  rig.session->Clock()->SetRunning(true);
  rig.session->OnRecordingLength(65000);
  EXPECT_EQ(rig.session->RecordingLength(), 65000);
  EXPECT_EQ(rig.session->Clock()->Duration(), milliseconds(65000));
}

}  // namespace
}  // namespace korvi::testing
