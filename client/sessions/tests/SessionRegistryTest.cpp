// The session layer: set-up failures reported with the connect's id, settings
// texts that a caller cannot restructure, one outcome per session, the
// pending time-out and the cancel, and service notifiers with their aliases.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/clienterrors/ClientException.h"
#include "client/sessions/SessionRegistry.h"
#include "testsupport/ClientSessionTestKit.h"
#include "client/signin/ServiceNameCodes.h"
#include "foundation/core/KorviError.h"
#include "foundation/errors/ResultCodes.h"
#include "foundation/platform/IosPlatform.h"
#include "foundation/platform/PlatformFacts.h"
#include "foundation/settings/ConfigBackend.h"
#include "foundation/settings/ConfigStore.h"
#include "testsupport/EventRecorder.h"
#include "testsupport/RecordingLogSink.h"
#include "testsupport/TestHostSession.h"

namespace korvi {
namespace {

// The pointer must hold an exception, since rethrowing a null one is undefined. Rethrowing is the
// only way to reach the text, and a type outside std::exception passes through to the caller.
std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Every test gets a fresh registry over its own transport table, with the iOS platform facts and
// an empty settings backend installed process-wide. Kind 4 leads to the silent transport; tests
// that need a host that answers register kind 2 themselves.
class SessionRegistryTest : public ::testing::Test {
 protected:
  // The current facts are saved in the initializer list, before the body replaces them, so the
  // destructor can put them back.
  SessionRegistryTest() : previous_platform_(PlatformFacts::Current()) {
    PlatformFacts::SetCurrent(std::make_shared<IosPlatform>());
    ConfigStore::SetBackend(std::make_shared<NullConfigBackend>());
    transports_.RegisterTransport(4, silent_);
    // The registry is handed the address of transports_, so transports added later by a test are
    // seen by it too.
    registry_ = std::make_unique<SessionRegistry>(&transports_);
  }
  ~SessionRegistryTest() override {
    // Goes first, so that whatever the registry still has to close runs under the test's platform
    // facts and while transports_ is alive.
    registry_.reset();
    PlatformFacts::SetCurrent(previous_platform_);
  }

  // Begins a connect in which only the scheme and the extra text vary, and returns the session's
  // id. The set-up runs on its own task, so a test learns of failures from SessionFailed and not
  // from this call.
  std::string Connect(const std::string& scheme, const std::string& extra = "") {
    return registry_->BeginConnect(scheme, 443, "Console", "host.example", "", "", 3, 4, 0, nullptr, std::nullopt,
                                   false, true, std::nullopt, extra);
  }

  testing::ScopedLogCapture capture_;
  testing::RemoteClientProviders providers_;
  std::shared_ptr<IPlatformFacts> previous_platform_;
  std::shared_ptr<testing::SilentTransportFactory> silent_ = std::make_shared<testing::SilentTransportFactory>();
  // Declared before registry_, because members are destroyed in reverse order and the registry
  // points at this table.
  TransportRegistry transports_;
  std::unique_ptr<SessionRegistry> registry_;
};

// A scheme nobody knows still yields an id at once; the refusal follows as an event that carries
// the same id.
TEST_F(SessionRegistryTest, AnUnknownSchemeFailsTheSessionWithItsId) {
  // Subscribed before the connect, since the failure may be raised before BeginConnect has
  // returned.
  EventRecorder<SessionFailedArgs> failed(registry_->SessionFailed);
  const std::string id = Connect("gopher");
  // The text form of a GUID: 32 hex digits and 4 hyphens make 36 characters.
  EXPECT_EQ(id.size(), 36u);
  ASSERT_TRUE(failed.WaitFor(1));
  EXPECT_EQ(failed.Raised()[0].SessionId, id);
  EXPECT_THROW(std::rethrow_exception(failed.Raised()[0].Error), ClientException);
  EXPECT_TRUE(registry_->PendingSessionIds().empty());
}

// Each extra text holds a character or placeholder that means something in the settings text, and
// each must be refused with a message that names the extra parameter.
TEST_F(SessionRegistryTest, ExtraTextCannotChangeTheSettingsStructure) {
  registry_->SetDefaultSettingsText("scheme=%scheme%;extra=%extra%");
  EventRecorder<SessionFailedArgs> failed(registry_->SessionFailed);
  // Put in unchecked, the first would turn the template into "scheme=tls;extra=a;b=c", which has a
  // third setting b. The second would itself be taken for a placeholder.
  const char* unsafe[] = {"a;b=c", "%scheme%", "line\nbreak", "x&y", "tab\there"};
  for (const char* extra : unsafe) Connect("tls", extra);
  // All five connects are begun before the wait, so the failures may come in any order; the loop
  // below therefore checks only their texts.
  ASSERT_TRUE(failed.WaitFor(std::size(unsafe)));
  for (const auto& f : failed.Raised())
    EXPECT_NE(MessageOf(f.Error).find(session_choice::kExtraParameter), std::string::npos) << MessageOf(f.Error);
  EXPECT_TRUE(registry_->PendingSessionIds().empty());
}

// The silent host takes the connection and never answers, so nothing but the time-out can end this
// session.
TEST_F(SessionRegistryTest, ASessionThatNeverEndsIsFailedByTheTimeOut) {
  // Set before the connect, so that the session is pending under the short limit of 200 ms.
  registry_->SetPendingTimeout(std::chrono::milliseconds(200));
  EventRecorder<SessionFailedArgs> failed(registry_->SessionFailed);
  const std::string id = Connect("tls");
  ASSERT_TRUE(failed.WaitFor(1));
  EXPECT_EQ(failed.Raised()[0].SessionId, id);
  EXPECT_NE(MessageOf(failed.Raised()[0].Error).find("did not become ready"), std::string::npos);
  EXPECT_TRUE(registry_->PendingSessionIds().empty());
}

TEST_F(SessionRegistryTest, APendingSessionCanBeCancelled) {
  EventRecorder<SessionFailedArgs> failed(registry_->SessionFailed);
  const std::string id = Connect("tls");
  // The set-up runs on a task of its own; wait until the session is pending.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The loop also leaves at the deadline; the cancel below then returns false and fails the test
  // instead of hanging it.
  while (registry_->PendingSessionIds().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_TRUE(registry_->CancelSession(id));
  ASSERT_TRUE(failed.WaitFor(1));
  EXPECT_EQ(failed.Raised()[0].SessionId, id);
  // The first cancel has already given the session its outcome, so a second one finds nothing to
  // end.
  EXPECT_FALSE(registry_->CancelSession(id));
  EXPECT_TRUE(registry_->PendingSessionIds().empty());
}

// Shows that a successful sign-in is not yet a started session: without the host's ready
// announcements it stays pending.
TEST_F(SessionRegistryTest, ASessionSignsInAtTheTestHostAndStaysPendingUntilCancelled) {
  auto hosts = std::make_shared<testing::MemoryHostFactory>(testing::TestHostAccount{}, testing::SignInRoad::KeyExchange);
  // Must be registered before the connect, which looks the transport up by its kind.
  transports_.RegisterTransport(2, hosts);
  EventRecorder<SessionFailedArgs> failed(registry_->SessionFailed);
  EventRecorder<SessionStartedArgs> started(registry_->SessionStarted);
  // The credential service signs in with the key exchange alone.
  const std::string id = registry_->BeginConnect("wss", 443, "CREDENTIALS", "host.example", "", "", 3, 4, 0, nullptr,
                                                 std::nullopt, false, true, std::nullopt, "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!hosts->LatestHost() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_NE(hosts->LatestHost(), nullptr);
  // The outcome is the host's own view of the sign-in, so it tells a refused sign-in apart from a
  // session that merely has not become ready.
  const auto outcome = hosts->LatestHost()->WaitForOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->SignedIn) << outcome->Failure;
  // Signed in but never announced ready: still pending, and the cancel ends it.
  EXPECT_EQ(registry_->PendingSessionIds(), std::vector<std::string>{id});
  ASSERT_TRUE(registry_->CancelSession(id));
  ASSERT_TRUE(failed.WaitFor(1));
  EXPECT_EQ(failed.Raised()[0].SessionId, id);
  EXPECT_NE(MessageOf(failed.Raised()[0].Error).find("cancelled"), std::string::npos);
  // The cancel gives a failure only; SessionStarted must not have been raised at any point.
  EXPECT_EQ(started.Count(), 0u);
}

// Follows one session through its whole life: sign-in, ready announcements, service notification,
// data from the host and an orderly disconnect.
TEST_F(SessionRegistryTest, ASessionTheTestHostAnnouncesReadyStartsAndCarriesData) {
  auto hosts = std::make_shared<testing::MemoryHostFactory>(testing::TestHostAccount{}, testing::SignInRoad::KeyExchange);
  transports_.RegisterTransport(2, hosts);
  // A service has to be known before it can be subscribed to; SubscribeService returns false
  // otherwise.
  registry_->AddService("CREDENTIALS");
  // With the scheme "wss" and the extra text "abc" this template becomes "scheme=wss;extra=abc",
  // the value checked on the client below.
  registry_->SetDefaultSettingsText("scheme=%scheme%;extra=%extra%");
  std::vector<std::string> notified;
  ASSERT_TRUE(registry_->SubscribeService(
      "CREDENTIALS", [&](const ValueChangedArgs& a) { notified.push_back(std::any_cast<std::string>(a.Sender)); }));
  EventRecorder<SessionStartedArgs> started(registry_->SessionStarted);
  EventRecorder<SessionFailedArgs> failed(registry_->SessionFailed);
  // Named because the connect and the host's later switch must use the same channel number.
  const uint8_t receiveChannel = 3;
  const std::string id = registry_->BeginConnect("wss", 443, "CREDENTIALS", "host.example", "", "", receiveChannel,
                                                 4, 0, nullptr, std::nullopt, false, true, std::nullopt, "abc");
  // One deadline of ten seconds is shared by all the polling loops of this test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!hosts->LatestHost() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  testing::TestHostConnection* host = hosts->LatestHost();
  ASSERT_NE(host, nullptr);
  const auto outcome = host->WaitForOutcome();
  ASSERT_TRUE(outcome && outcome->SignedIn);

  // The frames go out in the order the kit lists them, and only after the sign-in has succeeded.
  for (const auto& announcement : testing::SessionReadyAnnouncements()) host->SendFrame(announcement.frame);
  // If no start arrives, the message shows the session's failure when there was one.
  ASSERT_TRUE(started.WaitFor(1)) << (failed.Count() ? MessageOf(failed.Raised()[0].Error) : "no outcome");
  EXPECT_EQ(started.Raised()[0].SessionId, id);
  // Relies on the service handlers having run by the time SessionStarted is seen; exactly one call
  // is expected.
  EXPECT_EQ(notified, std::vector<std::string>{id});
  EXPECT_TRUE(registry_->PendingSessionIds().empty());
  const auto client = started.Raised()[0].Client;
  EXPECT_EQ(client->State(), RemoteClient::kReady);
  EXPECT_EQ(std::any_cast<std::string>(client->CoreOptionC()), "scheme=wss;extra=abc");

  // Once the connection is online the host moves to the session's channel and sends to it.
  while (client->Connection().State() != ConnectionState::Online && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_EQ(client->Connection().State(), ConnectionState::Online);
  // Comes before the send, so that the data travels on the channel the client receives on.
  host->SwitchToChannel(receiveChannel);
  const std::string text = "hello, session";
  host->SendChannelData(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  while (!client->ReceiveStream() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_NE(client->ReceiveStream(), nullptr);
  std::vector<uint8_t> buffer(text.size());
  std::size_t got = 0;
  // A read may return less than asked for: the 14 bytes can come as 5 and then 9, and got marks
  // where the next part goes.
  while (got < buffer.size()) {
    const std::size_t n = client->ReceiveStream()->Read(std::span(buffer).subspan(got));
    // A read of zero bytes means the stream has ended; without this check the loop would never
    // finish.
    ASSERT_GT(n, 0u);
    got += n;
  }
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), text);

  client->Disconnect(false);
  EXPECT_TRUE(host->WaitForEnd(std::chrono::seconds(10)));
  // A disconnect after the start is not a failure, so the session's single outcome remains the
  // start.
  EXPECT_EQ(failed.Count(), 0u);
}

// The host insists on NTLM and the connect carries no account, so the refusal has to come back as
// one failure with the host's code.
TEST_F(SessionRegistryTest, ARefusedSignInAtTheTestHostFailsTheSessionOnce) {
  auto hosts = std::make_shared<testing::MemoryHostFactory>(testing::TestHostAccount{}, testing::SignInRoad::Ntlm);
  transports_.RegisterTransport(2, hosts);
  EventRecorder<SessionFailedArgs> failed(registry_->SessionFailed);
  // No account is given, so the host's NTLM check refuses the sign-in.
  const std::string id = registry_->BeginConnect("wss", 443, "Console", "host.example", "", "", 3, 4, 0, nullptr,
                                                 std::nullopt, false, true, std::nullopt, "");
  ASSERT_TRUE(failed.WaitFor(1));
  EXPECT_EQ(failed.Raised()[0].SessionId, id);
  // Only a KorviError carries the result code; an error of another type escapes here and fails the
  // test.
  try {
    std::rethrow_exception(failed.Raised()[0].Error);
  } catch (const KorviError& e) {
    EXPECT_EQ(e.HResult(), testing::kHostRefusedCredentials) << e.what();
  }
  EXPECT_TRUE(registry_->PendingSessionIds().empty());
  // The registry's end closes everything; the session reported once.
  registry_.reset();
  // Destroying the registry must not report the session a second time.
  EXPECT_EQ(failed.Count(), 1u);
}

// The request is handed over with the plain number 42 as its reference, and the test expects one
// failure and no entry left pending.
TEST_F(SessionRegistryTest, ARequestWithoutTransportIsReported) {
  EventRecorder<SessionFailedArgs> failed(registry_->SessionFailed);
  // Only the kind matters here; the other methods are there to satisfy the interface.
  class Listener final : public IKindService {
   public:
    int32_t Start(int32_t) override { return 0; }
    int32_t Value() override { return 5; }
    int32_t Kind() override { return 4; }
    KindServiceRequest ReceiveRequest() override { throw IoError("no requests"); }
    Reference Stop() override { return {}; }
  };
  registry_->BeginRequest(std::make_shared<Listener>(), Reference(42),
                          EndpointDescriptor(EndpointAddress("peer", 1), TransportKind::Tls));
  ASSERT_TRUE(failed.WaitFor(1));
  EXPECT_TRUE(registry_->PendingSessionIds().empty());
}

// Drives a connect operation directly, without the registry, and raises the client's events by
// hand to fix their order.
TEST_F(SessionRegistryTest, AFailedAndThenDisconnectedSessionEndsOnce) {
  SessionConnectOperation handle(Guid{}, nullptr, "", &transports_);
  handle.Open(false, false, true);
  EventRecorder<SessionEndedArgs> ended(handle.Ended);
  EventRecorder<SessionReadyArgs> ready(handle.Ready);
  const auto client = handle.Client();
  // This first event decides the outcome. The disconnect and the notice after it must neither add
  // a second end nor turn the session ready.
  client->Failed.Raise(ConnectionEventArgs(std::make_exception_ptr(ClientException("boom", true))));
  client->Disconnected.Raise(ConnectionClosedArgs(0));
  client->Notice4.Raise(EmptyEventArgs{});
  EXPECT_EQ(ended.Count(), 1u);
  EXPECT_EQ(ready.Count(), 0u);
  // The text proves that the failure was kept and not overwritten by the later disconnect.
  EXPECT_EQ(MessageOf(ended.Raised()[0].Error), "boom");
}

// Registering a service also registers its alias, and both names lead to the same handlers.
TEST_F(SessionRegistryTest, AReadySessionReachesItsServiceHandlersAndAliases) {
  // Nothing is registered yet, so the subscription is refused.
  EXPECT_FALSE(registry_->SubscribeService("FileClient", [](const ValueChangedArgs&) {}));
  registry_->AddService("FileClient");
  EXPECT_TRUE(registry_->HasService(std::string(ServiceNameCodes::kFileClientAlias)));
  std::vector<std::string> seen;
  ASSERT_TRUE(registry_->SubscribeService(
      "FileClient", [&](const ValueChangedArgs& a) { seen.push_back(std::any_cast<std::string>(a.Sender)); }));
  EventRecorder<SessionStartedArgs> started(registry_->SessionStarted);

  // A client whose remote service is the alias reaches the same handler.
  auto client = std::make_shared<RemoteClient>(false, nullptr, false, false);
  // The connect is refused because of its scheme, but the client has taken the alias as its remote
  // service name by then; the handler check below depends on that.
  EXPECT_THROW(client->ConnectWithOptions("gopher", 1, std::string(ServiceNameCodes::kFileClientAlias), "h", "", "",
                                          3, 4, 0, nullptr),
               ClientException);
  Guid id;
  id.data1 = 7;
  // Called directly, so that the test needs no connection and the handler has run when the call
  // returns.
  registry_->OnSessionReady(id, client);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(started.Count(), 1u);
  EXPECT_EQ(started.Raised()[0].SessionId, seen[0]);

  // Removing the main name takes the alias with it.
  registry_->RemoveService("FileClient");
  EXPECT_FALSE(registry_->HasService(std::string(ServiceNameCodes::kFileClientAlias)));
  // After the removal only the general event still fires: seen stays at 1 while the started count
  // goes to 2.
  registry_->OnSessionReady(id, client);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(started.Count(), 2u);
}

// A listener whose requests never come; Stop ends its wait.
class IdleListener final : public IKindService {
 public:
  // Returns the argument plus one, so that a real start (10 gives 11) can be told from the fixed
  // 77 of Value.
  int32_t Start(int32_t argument) override {
    ++starts;
    return argument + 1;
  }
  int32_t Value() override { return 77; }
  int32_t Kind() override { return 4; }
  // Blocks its caller until Stop. The predicate covers both a stop that came before the wait and a
  // spurious wake-up.
  KindServiceRequest ReceiveRequest() override {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stopped_; });
    throw IoError("the listener stopped");
  }
  // The flag is set under the mutex, so a waiter cannot miss it between testing the predicate and
  // going to sleep.
  Reference Stop() override {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    wake_.notify_all();
    return Reference(std::string("stopped"));
  }
  // Atomic because it is changed and read without mutex_.
  std::atomic<int32_t> starts{0};

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
};

class IdleListenerFactory final : public IKindServiceFactory {
 public:
  // Hands out the same listener each time, so the test can look at the one the registry uses.
  std::shared_ptr<void> Create(int32_t) override { return listener; }
  std::shared_ptr<IdleListener> listener = std::make_shared<IdleListener>();
};

// The second start returns 77 and not 21, which shows that the running listener was asked for its
// value instead of being started again.
TEST_F(SessionRegistryTest, AKindListensOnceAndStops) {
  auto factory = std::make_shared<IdleListenerFactory>();
  transports_.RegisterKindService(4, factory);
  EXPECT_EQ(registry_->StartListening(4, 10), 11);
  EXPECT_EQ(registry_->StartListening(4, 20), 77);
  EXPECT_EQ(factory->listener->starts.load(), 1);
  EXPECT_EQ(registry_->GetListenerValue(4), 77);
  EXPECT_EQ(std::any_cast<std::string>(registry_->StopListening(4)), "stopped");
  EXPECT_FALSE(registry_->TryGetListener(4).has_value());
  // With the listener gone, another stop gives an empty reference instead of throwing.
  EXPECT_FALSE(registry_->StopListening(4).has_value());
}

// The fixture registers a transport for kind 4 but no kind service, and a transport alone does not
// allow listening.
TEST_F(SessionRegistryTest, StartingAKindWithoutProviderFailsAndRegistersNothing) {
  EXPECT_THROW(registry_->StartListening(4, 0), ClientException);
  EXPECT_FALSE(registry_->TryGetListener(4).has_value());
  // Zero stands for "no listener" here.
  EXPECT_EQ(registry_->GetListenerValue(4), 0);
}

TEST_F(SessionRegistryTest, ResetInstanceGivesANewRegistry) {
  const auto first = SessionRegistry::Instance();
  EXPECT_EQ(SessionRegistry::Instance(), first);
  SessionRegistry::ResetInstance();
  EXPECT_NE(SessionRegistry::Instance(), first);
  // Drops the instance created by the check above, so that it does not live on into other tests.
  SessionRegistry::ResetInstance();
}

}  // namespace
}  // namespace korvi
