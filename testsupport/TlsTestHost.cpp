/*
 * Accepts loopback clients and gives each its own task, which stacks the layers its transport
 * needs on the socket, puts a TestHostConnection on top and publishes it in hosts_. Waiting
 * callers are woken through connection_served_ and find a host by index, which counts connections
 * in the order their handshakes finished, not the order they were accepted. The plan and the
 * observers are read when a connection's host is built, so later changes do not reach hosts
 * already running.
 */
#include "testsupport/TlsTestHost.h"

#include "foundation/core/KorviError.h"
#include "testsupport/TlsTestServer.h"
#include "testsupport/WebSocketServerSide.h"

namespace korvi::testing {
namespace {

// How often the accept task looks at its stop request.
constexpr std::chrono::milliseconds kAcceptPoll{200};
// A connection's tasks: its handshake, its frame reader and its sign-in.
constexpr std::size_t kThreadsPerConnection = 3;

}  // namespace

TlsTestHost::TlsTestHost(const TestIdentity& identity, TestHostAccount account, SignInRoad road,
                         HostTransport transport, uint16_t port)
    : context_(MakeTlsServerContext(identity)),
      account_(std::move(account)),
      road_(road),
      transport_(transport),
      listener_(port) {
  // Started last, because the loop uses the listener, the mutex and the lists at once.
  acceptor_ = std::jthread([this](std::stop_token stop) { AcceptLoop(stop); });
}

TlsTestHost::~TlsTestHost() {
  acceptor_.request_stop();
  // With the accept task gone, no new socket or handshake task can appear after the lists are
  // taken below.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::shared_ptr<SocketStream>> sockets;
  std::vector<PooledThread> handshakes;
  std::vector<std::unique_ptr<TestHostConnection>> hosts;
  {
    // The lists are moved out under the lock but joined without it: Serve needs mutex_ to finish,
    // so joining while holding it would deadlock.
    std::lock_guard lock(mutex_);
    sockets = std::move(sockets_);
    handshakes = std::move(handshakes_);
  }
  for (auto& socket : sockets) socket->Close();
  for (auto& t : handshakes) {
    t.request_stop();
    if (t.joinable()) t.join();
  }
  {
    // Taken only now, since a handshake task may have added its host right up to its join.
    std::lock_guard lock(mutex_);
    hosts = std::move(hosts_);
  }
  hosts.clear();
}

void TlsTestHost::AcceptLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::shared_ptr<SocketStream> socket;
    try {
      socket = listener_.Accept(kAcceptPoll);
    } catch (const TimeoutError&) {
      // No client came within kAcceptPoll. Going round again is what lets the loop see a stop
      // request, so the destructor may wait about 200 ms here.
      continue;
    } catch (const std::exception&) {
      // Any other accept error ends accepting for good; connections already made go on.
      return;
    }
    // Counted before the handshakes, so failed connections are included.
    accepted_.fetch_add(1);
    {
      std::lock_guard lock(mutex_);
      sockets_.push_back(socket);
      handshakes_.emplace_back([this, socket](std::stop_token s) { Serve(socket, s); });
    }
    // The connection's reader and sign-in task find their threads made when
    // its handshake ends; the next connection's handshake finds its own.
    PooledThread::Prestart(kThreadsPerConnection);
  }
}

void TlsTestHost::Serve(std::shared_ptr<SocketStream> socket, std::stop_token stop) {
  const HostTransportEntry& entry = EntryOf(transport_);
  try {
    // Each layer wraps the one before: wss gives socket, TLS, WebSocket, while ws leaves out TLS.
    // The socket itself stays at hand for the failure path to close.
    std::shared_ptr<Stream> stream = socket;
    if (entry.tls) {
      auto tls = MakeTlsServerStream(context_.get(), socket);
      tls->Handshake(stop);
      stream = tls;
    }
    if (entry.webSocket) {
      auto webSocket = std::make_shared<WebSocketServerSide>(stream);
      webSocket->Accept(stop);
      stream = webSocket;
    }
    auto host = std::make_unique<TestHostConnection>(stream, road_, account_);
    // Held until the host is in the list, so the size captured as the index is the slot it will
    // take: with two hosts present the observers get 2, and the host becomes hosts_[2].
    std::lock_guard lock(mutex_);
    if (plan_) host->ServeRemoteControl(*plan_);
    if (input_observer_) {
      host->OnInput([observer = input_observer_, index = hosts_.size()](const ReceivedInput& message) {
        observer(index, message);
      });
    }
    if (client_text_observer_) {
      host->OnClientText([observer = client_text_observer_, index = hosts_.size()](ClientTextKind kind,
                                                                                   const std::string& text) {
        observer(index, kind, text);
      });
    }
    // Follows the plan and the observers, so they are in place for the first message.
    host->Start();
    hosts_.push_back(std::move(host));
    connection_served_.notify_all();
  } catch (const std::exception&) {
    failed_handshakes_.fetch_add(1);
    socket->Close();
    // Unwinding has already released the lock taken in the try block, so locking again cannot
    // deadlock.
    std::lock_guard lock(mutex_);
    // Recorded only while no host has been served; it wakes WaitForFirstSession, which would
    // otherwise sit out its whole time-out.
    if (hosts_.empty()) first_failed_ = true;
    connection_served_.notify_all();
  }
}

void TlsTestHost::ServeRemoteControl(RemoteControlPlan plan) {
  std::lock_guard lock(mutex_);
  plan_ = std::move(plan);
}

void TlsTestHost::OnInput(InputObserver observer) {
  std::lock_guard lock(mutex_);
  input_observer_ = std::move(observer);
}

void TlsTestHost::OnClientText(ClientTextObserver observer) {
  std::lock_guard lock(mutex_);
  client_text_observer_ = std::move(observer);
}

TestHostConnection* TlsTestHost::WaitForConnection(std::size_t index, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Index 0 needs one host, index 1 needs two. The returned pointer stays good when the vector
  // grows, because the vector holds owning pointers and not the hosts themselves.
  if (!connection_served_.wait_for(lock, timeout, [&] { return hosts_.size() > index; })) return nullptr;
  return hosts_[index].get();
}

TlsTestHost::FirstSession TlsTestHost::WaitForFirstSession(std::chrono::milliseconds timeout, std::stop_token stop) {
  // One deadline covers all the waits below: if 2 of 5 seconds go on the connection, 3 are left
  // for the outcome and the end together.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  TestHostConnection* first = nullptr;
  {
    std::unique_lock lock(mutex_);
    if (!connection_served_.wait_until(lock, stop, deadline, [this] { return first_failed_ || !hosts_.empty(); }))
      return {};
    // After a failed first handshake there may still be no host. If a later connection has been
    // served by now, it is taken as the first.
    if (hosts_.empty()) return {};
    first = hosts_.front().get();
  }
  // The hosts live until the destructor, so the first one stays valid here.
  FirstSession session;
  session.Served = true;
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  // Once the deadline has passed the difference is negative; it is raised to zero, so the waits
  // get no negative time-out.
  const auto outcome = first->WaitForOutcome(std::max(left(), std::chrono::milliseconds(0)));
  session.SignedIn = outcome && outcome->SignedIn;
  session.Ended = first->WaitForEnd(std::max(left(), std::chrono::milliseconds(0)), stop);
  session.OpenedSession = first->OpenedSession();
  return session;
}

}  // namespace korvi::testing
