/*
 * Checks how a RemoteSession guards its commands by state, what it sends to the host and which
 * events it raises for what the host reports. Each test that needs a session builds a fresh
 * SessionRig, brings it to Connecting where the case calls for it, and then calls the session
 * directly or lets the rig's peer send a record. Outgoing traffic is read back from the recording
 * sender as operation name, value and bytes, in sending order. Incoming reports are followed
 * through event subscriptions made before the report is delivered, so that none is missed.
 */
#include "remotecontrol/session/RemoteSession.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "foundation/core/KorviError.h"
#include "protocol/wire/ChannelMessages.h"
#include "protocol/wire/ShortMessages.h"
#include "remotecontrol/session/SessionErrors.h"
#include "remotecontrol/session/SessionTexts.h"
#include "testsupport/RemoteSessionTestKit.h"

namespace korvi::testing {
namespace {

using Calls = std::vector<RecordingChannelSender::Call>;

std::vector<std::string> OpsOf(const RecordingChannelSender& sender) { return sender.Ops(); }

// A connect that is refused for want of a screen must leave no trace: the state stays Idle, and
// the kind still reads Live after the recording and playback connects have failed.
TEST(RemoteSessionTest, ConnectWithoutScreenThrowsAndStaysIdle) {
  SessionRig rig;
  EXPECT_THROW(rig.session->ConnectToHost("tls", "h", 443, "t", "u", "p"), InvalidArgumentError);
  EXPECT_EQ(rig.session->State(), RemoteSessionState::Idle);
  EXPECT_THROW(rig.session->ConnectRecording("tls", "h", 443, "t", "u", "p"), InvalidArgumentError);
  EXPECT_THROW(rig.session->ConnectPlayback("rec"), InvalidArgumentError);
  EXPECT_EQ(rig.session->State(), RemoteSessionState::Idle);
  EXPECT_EQ(rig.session->Kind(), SessionKind::Live);
}

TEST(RemoteSessionTest, ConnectSetsKindTargetAndState) {
  SessionRig rig;
  rig.Connecting(SessionKind::Recording);
  EXPECT_EQ(rig.session->State(), RemoteSessionState::Connecting);
  EXPECT_EQ(rig.session->Kind(), SessionKind::Recording);
  EXPECT_EQ(rig.session->Target(), "rec-1");
  // The same kind as a plain number, 2 for Recording; the target also serves as the connect
  // argument.
  EXPECT_EQ(rig.session->SessionKind(), 2);
  EXPECT_EQ(rig.session->ConnectArgument(), "rec-1");
}

// Client settings are made before connecting and read back from the connection afterwards. An
// empty name must arrive as a null reference, not as an empty string.
TEST(RemoteSessionTest, ClientSettingsReachTheConnectionAndAnEmptyNameStaysNone) {
  struct Case {
    const char* name;
    std::string clientName;
    bool nameExpected;
  };
  const Case cases[] = {{"empty name", "", false}, {"a name", "desk-7", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig rig;
    rig.session->SetClientInfo(Reference(std::string("info")));
    rig.session->SetClientExtra(Reference(int32_t{42}));
    rig.session->SetClientName(c.clientName);
    rig.Connecting();
    ClientConnection& connection = rig.session->Connection();
    // The pointer form of any_cast gives null for an empty value or another type, so a setting
    // stored with the wrong type fails the assertion instead of throwing.
    const auto* info = std::any_cast<std::string>(&connection.CoreValueA());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(*info, "info");
    const auto* extra = std::any_cast<int32_t>(&connection.CoreSettings());
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(*extra, 42);
    if (c.nameExpected) {
      const auto* name = std::any_cast<std::string>(&connection.CoreValueB());
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(*name, c.clientName);
    } else {
      // Nothing at all, so the connection takes its platform's default.
      EXPECT_FALSE(connection.CoreValueB().has_value());
    }
  }
}

// The level goes out only when the session is connecting and, lacking input control, the call is
// forced. Of the three calls just the last meets both conditions, hence exactly one recorded send.
TEST(RemoteSessionTest, VisualEffectsNeedInputControlOrForce) {
  SessionRig rig;
  rig.session->SetVisualEffectsLevel(255, true);  // idle: nothing
  rig.Connecting();
  rig.session->SetVisualEffectsLevel(255, false);
  EXPECT_TRUE(rig.sender->Calls().empty());
  rig.session->SetVisualEffectsLevel(255, true);
  const Calls calls = rig.sender->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, "SendHostOptions");
  EXPECT_EQ(calls[0].value, 1u);
  // Entry: code 32, four value bytes FF 00 00 00.
  EXPECT_EQ(calls[0].bytes, (std::vector<uint8_t>{32, 0, 4, 0xFF, 0, 0, 0}));
}

TEST(RemoteSessionTest, HostCommandsOnlyWhileConnectingOrConnected) {
  SessionRig rig;
  // The sender is attached before the first commands, so the empty call list proves that the Idle
  // state holds them back and not the lack of a sender.
  rig.session->AttachSender(rig.sender);
  rig.session->SetBlankHostScreen(true);
  rig.session->SetSuppressHostInput(true);
  EXPECT_TRUE(rig.sender->Calls().empty());
  rig.Connecting();
  rig.session->SetBlankHostScreen(true);
  rig.session->SetSuppressHostInput(false);
  rig.session->RequestInputControl(true);
  rig.session->ReleaseInputControl();
  const Calls calls = rig.sender->Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].op, "SendFlagCode8");
  EXPECT_EQ(calls[0].value, 1u);
  EXPECT_EQ(calls[1].op, "SendFlagCode7");
  EXPECT_EQ(calls[1].value, 0u);
  EXPECT_EQ(calls[2].op, "SendChannelFlag");
  // The second byte is the argument of RequestInputControl: 1 here for true, whereas the session's
  // own request when it becomes ready carries 0.
  EXPECT_EQ(calls[2].bytes, (std::vector<uint8_t>{2, 1}));
  EXPECT_EQ(calls[3].op, "SendChannelNotice3");
  EXPECT_EQ(calls[3].value, 2u);
}

// The ready notification starts a fixed series of six sends, and their order is part of what is
// checked. A repeated notification must add nothing, or the count would exceed six.
TEST(RemoteSessionTest, SessionReadySendsInOrderOnce) {
  SessionRig rig;
  rig.Connecting();
  // Without force or input control this sends nothing yet. The level is remembered and goes out as
  // the last send of the ready series.
  rig.session->SetVisualEffectsLevel(255);
  rig.session->OnSessionReadyNotification(Reference());
  rig.session->OnSessionReadyNotification(Reference());
  const Calls calls = rig.sender->Calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].op, "SendValueAndText");
  EXPECT_EQ(calls[0].value, 1u);
  EXPECT_EQ(calls[1].op, "SendChannelFlag");
  EXPECT_EQ(calls[1].bytes, (std::vector<uint8_t>{2, 0}));
  EXPECT_EQ(calls[2].op, "SendChannelValue");
  EXPECT_EQ(calls[2].bytes, (std::vector<uint8_t>{1}));
  EXPECT_EQ(calls[2].value, 130u);
  EXPECT_EQ(calls[3].op, "SendUInt32C");
  EXPECT_EQ(calls[3].value, 2000u);
  EXPECT_EQ(calls[4].op, "SendUInt32D");
  EXPECT_EQ(calls[4].value, 0u);
  EXPECT_EQ(calls[5].op, "SendHostOptions");
  EXPECT_EQ(calls[5].bytes, (std::vector<uint8_t>{32, 0, 4, 0xFF, 0, 0, 0}));
}

// Only the automatic request for input control is left out here; the test looks for the absence of
// that one operation and does not check the rest of the series.
TEST(RemoteSessionTest, SessionReadySkipsInputControlRequestWhenAsked) {
  SessionRig rig;
  rig.Connecting();
  rig.session->SetSkipInputControlRequest(true);
  rig.session->OnSessionReadyNotification(Reference());
  const auto ops = OpsOf(*rig.sender);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "SendChannelFlag"), 0);
}

// One host option and the single event it must raise. `expected` holds the event's argument as an
// int, so a bool argument is compared as 1 or 0.
struct OptionCase {
  uint16_t code;
  std::vector<uint8_t> value;
  std::string event;
  int32_t expected;
};

TEST(RemoteSessionTest, HostOptionsRaiseTheirEvents) {
  // Option 5 gives true for 3 but false for 1 and for 2, so a test for nonzero would be wrong.
  // Option 40 takes its number from the second four bytes, low byte first: 10 20 00 00 gives
  // 0x2010, and the leading nines are ignored.
  const OptionCase cases[] = {
      {5, {3, 0, 0, 0}, "option5", 1},
      {5, {1, 0, 0, 0}, "option5", 0},
      {5, {2, 0, 0, 0}, "option5", 0},
      {7, {1, 0}, "option7", 1},
      {7, {0, 0}, "option7", 0},
      {32, {0xFF, 0, 0, 0}, "effects", 255},
      {40, {9, 9, 9, 9, 0x10, 0x20, 0, 0}, "option40", 0x2010},
  };
  for (const OptionCase& c : cases) {
    SessionRig rig;
    std::vector<std::pair<std::string, int32_t>> seen;
    auto s1 = rig.session->HostOption5.Subscribe([&](const SessionBoolEventArgs& a) { seen.emplace_back("option5", a.Value); });
    auto s2 = rig.session->HostOption7.Subscribe([&](const SessionBoolEventArgs& a) { seen.emplace_back("option7", a.Value); });
    auto s3 = rig.session->HostVisualEffectsLevel.Subscribe([&](const SessionIntEventArgs& a) { seen.emplace_back("effects", a.Value); });
    auto s4 = rig.session->HostOption40.Subscribe([&](const SessionIntEventArgs& a) { seen.emplace_back("option40", a.Value); });
    // The unknown code 99 with an empty value comes first: it must be passed over without an event
    // or an error, and the walk must still reach the entry behind it.
    const HostOptionEntry entries[] = {{99, {}}, {c.code, c.value}};
    rig.session->ApplyHostOptions(entries);
    ASSERT_EQ(seen.size(), 1u) << c.code;
    EXPECT_EQ(seen[0].first, c.event);
    EXPECT_EQ(seen[0].second, c.expected) << c.code;
  }
}

// Each list starts with an entry shorter than its code requires, followed by a valid visual
// effects entry. The exception must leave the walk at the first entry, so the effects event is not
// raised for the second.
TEST(RemoteSessionTest, ShortHostOptionIsRefusedAndEndsTheWalk) {
  const std::vector<HostOptionEntry> shortOnes[] = {
      {{40, {1, 2, 3, 4, 5, 6, 7}}, {32, {1, 0, 0, 0}}},  // code 40 needs 8 bytes
      {{5, {3, 0, 0}}, {32, {1, 0, 0, 0}}},
      {{7, {1}}, {32, {1, 0, 0, 0}}},
      {{32, {}}, {32, {1, 0, 0, 0}}},
  };
  for (const auto& entries : shortOnes) {
    SessionRig rig;
    int raised = 0;
    auto s = rig.session->HostVisualEffectsLevel.Subscribe([&](const SessionIntEventArgs&) { ++raised; });
    EXPECT_THROW(rig.session->ApplyHostOptions(entries), InvalidArgumentError) << entries[0].id;
    EXPECT_EQ(raised, 0);
  }
}

// The flags and the text both derive from the bits of one number. Value 1 selects the notice text,
// while the two values with only high bits start from kInitialTarget instead. The suffix is absent
// when bits 28 and 30 are set together, and present for value 1 and for bit 29 alone.
TEST(RemoteSessionTest, HostNoticeFlagsAndText) {
  SessionRig rig;
  std::vector<HostNoticeEventArgs> seen;
  auto s = rig.session->HostNotice.Subscribe([&](const HostNoticeEventArgs& a) { seen.push_back(a); });
  rig.session->OnHostNotice(1);
  rig.session->OnHostNotice(static_cast<int32_t>((1u << 28) | (1u << 30)));
  rig.session->OnHostNotice(1 << 29);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].Flag4 && seen[0].Flag2 && !seen[0].Flag1 && !seen[0].Flag3);
  EXPECT_EQ(seen[0].Text, std::string(session_texts::kHostNoticeText) + std::string(session_texts::kHostNoticeSuffix));
  EXPECT_TRUE(seen[1].Flag1 && seen[1].Flag3 && !seen[1].Flag2 && !seen[1].Flag4);
  EXPECT_EQ(seen[1].Text, session_texts::kInitialTarget);
  EXPECT_EQ(seen[2].Text, std::string(session_texts::kInitialTarget) + std::string(session_texts::kHostNoticeSuffix));
}

// The host announces the holder of input control over the connection; the
// session holds it only when the holder is what the connection knows this
// viewer by: the number the host named it by, or its session identity.
TEST(RemoteSessionTest, InputControlHolderIsThisViewerOnlyByItsOwnNumberOrIdentity) {
  // How the host names the holder: Value sends a number in a ChannelRecord160, the two identity
  // forms send a Guid in a ChannelRecord161.
  enum class Holder { Value, OwnIdentity, OtherIdentity };
  struct Case {
    const char* name;
    std::optional<int64_t> named;  // the number the host gives this viewer first, if any
    Holder form;
    int64_t value;
    bool holds;
  };
  // The case past 32 bits uses 4294967338, whose low half is 42: a comparison after narrowing to
  // 32 bits would wrongly take it for this viewer. The cases with holder 0 make sure that "no one"
  // never matches, not even while this viewer's own number is still unknown.
  const Case cases[] = {
      {"holder 0 before the host named this viewer", std::nullopt, Holder::Value, 0, false},
      {"any holder before the host named this viewer", std::nullopt, Holder::Value, 42, false},
      {"the number the host named this viewer by", 42, Holder::Value, 42, true},
      {"another viewer's number", 42, Holder::Value, 43, false},
      {"no one (0) after the host named this viewer", 42, Holder::Value, 0, false},
      {"a number past 32 bits is not its low half", 42, Holder::Value, (int64_t{1} << 32) + 42, false},
      {"this viewer's session identity", std::nullopt, Holder::OwnIdentity, 0, true},
      {"another identity", 42, Holder::OtherIdentity, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig rig;
    // The event can arrive on a thread other than the test's, so the counter is guarded and the
    // test waits on the condition.
    std::mutex mutex;
    std::condition_variable changed;
    int changes = 0;
    auto s = rig.session->InputControlChanged.Subscribe([&](const SessionErrorEventArgs&) {
      std::lock_guard lock(mutex);
      ++changes;
      changed.notify_all();
    });
    rig.Connecting();
    // The number must be sent ahead of the holder record, because the session judges the holder by
    // what the connection knows at that moment.
    if (c.named) rig.peers->SendFromPeer(ShortRecord65{*c.named}.ToBytes());
    const std::optional<Guid> own = rig.session->Connection().OwnIdentity();
    ASSERT_TRUE(own.has_value());
    switch (c.form) {
      case Holder::Value: rig.peers->SendFromPeer(ChannelRecord160{session_codes::kChannel, c.value}.ToBytes()); break;
      case Holder::OwnIdentity: rig.peers->SendFromPeer(ChannelRecord161{session_codes::kChannel, *own}.ToBytes()); break;
      case Holder::OtherIdentity: {
        Guid other = *own;
        // Flips one bit in the last byte only, so a comparison that skips the end of the Guid
        // would take this for the viewer's own identity.
        other.data4[7] ^= 1;
        rig.peers->SendFromPeer(ChannelRecord161{session_codes::kChannel, other}.ToBytes());
        break;
      }
    }
    std::unique_lock lock(mutex);
    // The event is raised for a refused holder as well, so waiting for it also proves that the
    // record was handled before HasInputControl is read; otherwise the false cases could pass too
    // early.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return changes == 1; }));
    EXPECT_EQ(rig.session->HasInputControl(), c.holds);
  }
}

// An empty cause matches neither test, a refused sign-in matches both, and a refused certificate
// matches only the wider one.
TEST(RemoteSessionTest, ErrorArgsCauseTests) {
  SessionErrorEventArgs none;
  EXPECT_FALSE(none.IsSignInRefused());
  EXPECT_FALSE(none.IsSignInOrCertificateRefused());
  SessionErrorEventArgs signIn{nullptr, std::string(session_texts::kCauseSignInRefused), {}};
  EXPECT_TRUE(signIn.IsSignInRefused());
  EXPECT_TRUE(signIn.IsSignInOrCertificateRefused());
  SessionErrorEventArgs cert{nullptr, std::string(session_texts::kCauseCertificateRefused), {}};
  EXPECT_FALSE(cert.IsSignInRefused());
  EXPECT_TRUE(cert.IsSignInOrCertificateRefused());
}

}  // namespace
}  // namespace korvi::testing
