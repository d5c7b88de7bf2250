/*
 * Runs UpgradeStreamInPlace over in-memory streams with a fake upgrader, then tests SendHold by
 * itself with real threads. A setup goes in, the installed provider supplies the upgrader, its
 * handshake runs over the wire stream, and the tls stream comes back. The fake's during hook runs
 * in the middle of the handshake, which lets a test look at the transport's pause state and the
 * hold at that moment. After a success the hold stays on until the caller releases it; after a
 * failure it is already off when the exception arrives.
 */
#include "protocol/engine/StreamUpgrade.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/clienterrors/ClientException.h"
#include "protocol/packets/SendHold.h"
#include "testsupport/FakeStreamUpgrader.h"
#include "testsupport/MemoryDuplex.h"

namespace korvi {
namespace {

// Each test gets a new fixture, but the rows of a table inside one test share the same wire, tls
// and kept.
struct UpgradeFixture : ::testing::Test {
  MemoryDuplex wire = MakeMemoryDuplex();
  MemoryDuplex tls = MakeMemoryDuplex();
  std::shared_ptr<IStreamUpgrader> kept;

  StreamUpgradeSetup SetupFor(std::shared_ptr<ITransport> transport, uint8_t mode = 0) {
    // The hold and the answer stay unset here; the upgrade works without them, and tests that need
    // them add them to the returned setup.
    StreamUpgradeSetup setup;
    setup.mode = mode;
    setup.transport = std::move(transport);
    setup.host = "host.example";
    setup.keepUpgrader = [this](std::shared_ptr<IStreamUpgrader> upgrader) { kept = std::move(upgrader); };
    return setup;
  }
};

TEST_F(UpgradeFixture, SwapsToTheUpgradedStreamAndTakesItsFlushFlag) {
  auto transport = std::make_shared<MemoryTransport>(wire.local);
  // The values are the resulting stream, no failure, the flush flag set and no hook.
  auto upgrader = std::make_shared<FakeStreamUpgrader>(FakeStreamUpgrader::Behaviour{tls.local, nullptr, true, {}});
  auto installed = FakeStreamUpgrader::Install(upgrader);

  auto stream = UpgradeStreamInPlace(SetupFor(transport));
  EXPECT_EQ(stream, tls.local);
  EXPECT_EQ(upgrader->Given(), wire.local) << "the handshake runs over the transport's current stream";
  EXPECT_EQ(upgrader->Host(), "host.example");
  EXPECT_TRUE(transport->FlushAfterWrite());
  EXPECT_TRUE(kept) << "the upgrader is kept for the connection to release";
}

TEST_F(UpgradeFixture, OnlyAKindOneTransportIsPausedAndAlwaysUnpausedAfter) {
  struct Case {
    TransportKind kind;
    bool fails;
    // The expected pause calls in order: {true, false} is one pause followed by one unpause, and
    // an empty list means the transport was never paused or unpaused.
    std::vector<bool> history;
  };
  const Case cases[] = {
      {TransportKind::WebSocket, false, {true, false}},
      {TransportKind::WebSocket, true, {true, false}},
      {TransportKind::Kind3, false, {}},
      {TransportKind::Kind3, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << (c.fails ? " failing" : ""));
    auto transport = std::make_shared<MemoryTransport>(wire.local, c.kind);
    std::vector<bool> duringHandshake;
    FakeStreamUpgrader::Behaviour behaviour;
    behaviour.result = tls.local;
    if (c.fails) behaviour.failure = std::make_exception_ptr(IoError("handshake failed"));
    // Copies the history while the handshake is running. A copy of just {true} proves that the
    // pause came before the handshake and that the unpause had not happened yet.
    behaviour.during = [&](const std::shared_ptr<Stream>&) { duringHandshake = transport->PauseHistory(); };
    auto installed = FakeStreamUpgrader::Install(std::make_shared<FakeStreamUpgrader>(behaviour));

    if (c.fails) {
      EXPECT_THROW(UpgradeStreamInPlace(SetupFor(transport)), IoError);
      EXPECT_TRUE(kept) << "a failed upgrader is still released by Close";
    } else {
      EXPECT_EQ(UpgradeStreamInPlace(SetupFor(transport)), tls.local);
    }
    // The failing WebSocket row also expects {true, false}, so the unpause has to happen on the
    // exception path too.
    EXPECT_EQ(transport->PauseHistory(), c.history);
    if (c.kind == TransportKind::WebSocket) {
      EXPECT_EQ(duringHandshake, std::vector<bool>{true});
    }
  }
}

TEST_F(UpgradeFixture, RefusedWithClientException) {
  struct Case {
    const char* what;
    uint8_t mode;
    bool provider;
    bool upgraderMade;
  };
  const Case cases[] = {
      {"mode other than 0", 1, true, true},
      {"no provider", 0, false, false},
      {"provider makes none", 0, true, false},
      {"handshake gives no stream", 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto transport = std::make_shared<MemoryTransport>(wire.local);
    // A default Behaviour has no result stream, which is what the last row relies on; the other
    // rows are refused for their own reasons.
    auto upgrader = std::make_shared<FakeStreamUpgrader>(FakeStreamUpgrader::Behaviour{});
    std::unique_ptr<FakeStreamUpgrader::Installed> installed;
    // Three different states: a provider that returns the upgrader, a provider that returns none,
    // and no provider at all, for which the fallback is set to null.
    if (c.provider) installed = c.upgraderMade ? FakeStreamUpgrader::Install(upgrader) : FakeStreamUpgrader::InstallNone();
    else SetFallbackUpgraderProvider(nullptr);

    EXPECT_THROW(UpgradeStreamInPlace(SetupFor(transport, c.mode)), ClientException);
    if (c.mode != 0) {
      EXPECT_EQ(upgrader->Upgrades(), 0) << "no handshake";
    }
    // A refusal may come before the pause, which leaves the history empty, or after it, in which
    // case the last entry must be an unpause.
    EXPECT_TRUE(transport->PauseHistory().empty() || transport->PauseHistory().back() == false);
  }
}

// From the handshake until the writer has moved to the new stream, a pump
// send waits; a failed handshake lets it go at once.
TEST_F(UpgradeFixture, OtherSendsWaitUntilTheWriterHasMoved) {
  auto transport = std::make_shared<MemoryTransport>(wire.local, TransportKind::Kind3);
  auto hold = std::make_shared<SendHold>();
  std::mutex orderMutex;
  std::vector<std::string> order;
  auto note = [&](const char* what) {
    // The pump thread and the test thread both add notes, so the list needs the lock.
    std::lock_guard lock(orderMutex);
    order.push_back(what);
  };
  std::thread pump;
  std::atomic<bool> trying{false};
  FakeStreamUpgrader::Behaviour behaviour;
  behaviour.result = tls.local;
  behaviour.during = [&](const std::shared_ptr<Stream>&) {
    // The pump starts inside the handshake, when the hold must already be on, so its TakePass has
    // to wait.
    pump = std::thread([&] {
      trying = true;
      auto pass = hold->TakePass();
      note("send");
    });
    while (!trying) std::this_thread::yield();
    // The trying flag only says that the pump is about to call TakePass. The pause gives it time
    // to slip through if the hold did not work; with a working hold the order does not depend on
    // the length of the sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    note("handshake done");
  };
  auto installed = FakeStreamUpgrader::Install(std::make_shared<FakeStreamUpgrader>(behaviour));
  auto setup = SetupFor(transport);
  setup.hold = hold;
  UpgradeStreamInPlace(setup);
  EXPECT_TRUE(hold->Held()) << "held until the caller has moved the writer";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Noted before the release, since the pump could otherwise write "send" first.
  note("writer moved");
  hold->Release();
  pump.join();
  EXPECT_EQ(order, (std::vector<std::string>{"handshake done", "writer moved", "send"}));
}

TEST_F(UpgradeFixture, AFailedHandshakeReleasesTheHold) {
  auto transport = std::make_shared<MemoryTransport>(wire.local);
  auto hold = std::make_shared<SendHold>();
  FakeStreamUpgrader::Behaviour behaviour;
  behaviour.failure = std::make_exception_ptr(IoError("handshake failed"));
  // Shows that the hold was on during the handshake, so finding it off afterwards means it was
  // released and not that it was never taken.
  behaviour.during = [&](const std::shared_ptr<Stream>&) { EXPECT_TRUE(hold->Held()); };
  auto installed = FakeStreamUpgrader::Install(std::make_shared<FakeStreamUpgrader>(behaviour));
  auto setup = SetupFor(transport);
  setup.hold = hold;
  EXPECT_THROW(UpgradeStreamInPlace(setup), IoError);
  EXPECT_FALSE(hold->Held());
  auto pass = hold->TakePass();  // does not wait
}

// The answer that the handshake follows leaves with the other senders already
// held, so nothing of theirs comes between it and the handshake; it goes out
// in every mode, and a refused upgrade or a failed answer releases the hold.
TEST_F(UpgradeFixture, TheAnswerLeavesWithTheOtherSendersHeld) {
  struct Case {
    const char* what;
    uint8_t mode;
    bool answerFails;
    bool upgraded;
  };
  const Case cases[] = {
      {"upgraded", 0, false, true},
      {"mode other than 0", 1, false, false},
      {"the answer fails", 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto transport = std::make_shared<MemoryTransport>(wire.local, TransportKind::Kind3);
    auto hold = std::make_shared<SendHold>();
    // No lock is needed here, because this test starts no second thread.
    std::vector<std::string> order;
    FakeStreamUpgrader::Behaviour behaviour;
    behaviour.result = tls.local;
    behaviour.during = [&](const std::shared_ptr<Stream>&) { order.push_back("handshake"); };
    auto upgrader = std::make_shared<FakeStreamUpgrader>(behaviour);
    auto installed = FakeStreamUpgrader::Install(upgrader);
    auto setup = SetupFor(transport, c.mode);
    setup.hold = hold;
    setup.answer = [&] {
      // The hold is read at the moment the answer is sent, and the entry is added before the
      // possible throw, so a failing answer still leaves its trace.
      order.push_back(hold->Held() ? "answer, others held" : "answer, others free");
      if (c.answerFails) throw std::runtime_error("answer failed");
    };
    if (c.upgraded) {
      EXPECT_EQ(UpgradeStreamInPlace(setup), tls.local);
      EXPECT_EQ(order, (std::vector<std::string>{"answer, others held", "handshake"}));
      EXPECT_TRUE(hold->Held());
    } else {
      // The two failures come from different places, the mode rule and the callback's own
      // exception, so only the throw is checked and not its type.
      EXPECT_ANY_THROW(UpgradeStreamInPlace(setup));
      // In mode 1 the answer has gone out although no handshake follows, so the mode is refused
      // after the answer and before the upgrader is used.
      EXPECT_EQ(order, std::vector<std::string>{"answer, others held"});
      EXPECT_EQ(upgrader->Upgrades(), 0);
      EXPECT_FALSE(hold->Held()) << "a refused upgrade keeps nobody waiting";
    }
  }
}

// The thread that holds sends its answer, and a pump already inside a pass
// takes the sender's own pass without waiting for a hold that waits for it.
TEST(SendHoldTest, TheHolderAndAThreadInsideAPassGoOnWhileOthersWait) {
  SendHold hold;
  std::promise<void> inside;
  std::thread pump([&] {
    auto outer = hold.TakePass();
    // Signals that the outer pass is taken, so that the holder thread calls Hold only while a pass
    // is out.
    inside.set_value();
    while (!hold.Held()) std::this_thread::yield();
    // Held() is already true while Hold() still waits for the outer pass. If this nested call
    // waited too, the hold would wait for the outer pass, the outer pass for the nested one, and
    // the nested one for the hold, and nobody would go on.
    auto nested = hold.TakePass();
  });
  inside.get_future().wait();
  // The holder stays alive until the end: a later thread could otherwise get
  // its id and pass as the holder.
  std::promise<void> wentOn;
  std::promise<void> finish;
  std::thread holder([&] {
    hold.Hold();
    auto own = hold.TakePass();
    wentOn.set_value();
    finish.get_future().wait();
  });
  // The wait has a limit so that a deadlock shows up as a failed test and not as a hang.
  const bool holderWentOn = wentOn.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Lets the holder finish and joins it on every way out, including the early return of the ASSERT
  // below; destroying a thread that is still joinable would end the program. It is declared after
  // the promise and the thread it refers to, so it is destroyed before them.
  struct Finish {
    std::promise<void>& finish;
    std::thread& holder;
    ~Finish() {
      finish.set_value();
      holder.join();
    }
  } finishAtEnd{finish, holder};
  if (!holderWentOn) hold.Release();  // lets a stuck test end
  pump.join();
  // Placed after the pump's join, because returning earlier would destroy a joinable thread.
  ASSERT_TRUE(holderWentOn);

  std::atomic<bool> passed{false};
  std::thread other([&] {
    auto pass = hold.TakePass();
    passed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(passed.load()) << "any other thread still waits";
  // The holder still has its own pass at this point, and the other thread is admitted all the
  // same: passes do not exclude one another, only the hold does.
  hold.Release();
  other.join();
  EXPECT_TRUE(passed.load());
}

TEST(SendHoldTest, AWaitingPassEndsWhenItsTaskIsStopped) {
  SendHold hold;
  hold.Hold();
  std::stop_source stop;
  // The wait must be on another thread, since the holding thread is let through. The hold is never
  // released here, so the stop request is what ends the wait.
  std::thread waiter([&] { EXPECT_THROW((void)hold.TakePass(stop.get_token()), OperationCanceledError); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop.request_stop();
  waiter.join();
}

}  // namespace
}  // namespace korvi
