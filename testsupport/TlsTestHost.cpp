#include "testsupport/TlsTestHost.h"

#include "foundation/core/KorviError.h"
#include "testsupport/TlsTestServer.h"

namespace korvi::testing {
namespace {

// How often the accept task looks at its stop request.
constexpr std::chrono::milliseconds kAcceptPoll{200};

}  // namespace

TlsTestHost::TlsTestHost(const TestIdentity& identity, TestHostAccount account, SignInRoad road)
    : context_(MakeTlsServerContext(identity)), account_(std::move(account)), road_(road) {
  acceptor_ = std::jthread([this](std::stop_token stop) { AcceptLoop(stop); });
}

TlsTestHost::~TlsTestHost() {
  acceptor_.request_stop();
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::shared_ptr<SocketStream>> sockets;
  std::vector<std::jthread> handshakes;
  std::vector<std::unique_ptr<TestHostConnection>> hosts;
  {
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
      continue;
    } catch (const std::exception&) {
      return;
    }
    accepted_.fetch_add(1);
    std::lock_guard lock(mutex_);
    sockets_.push_back(socket);
    handshakes_.emplace_back([this, socket](std::stop_token s) { Serve(socket, s); });
  }
}

void TlsTestHost::Serve(std::shared_ptr<SocketStream> socket, std::stop_token stop) {
  try {
    auto tls = MakeTlsServerStream(context_.get(), socket);
    tls->Handshake(stop);
    auto host = std::make_unique<TestHostConnection>(tls, road_, account_);
    std::lock_guard lock(mutex_);
    if (plan_) host->ServeRemoteControl(*plan_);
    host->Start();
    hosts_.push_back(std::move(host));
    hosts_changed_.notify_all();
  } catch (const std::exception&) {
    failed_handshakes_.fetch_add(1);
    socket->Close();
  }
}

void TlsTestHost::ServeRemoteControl(RemoteControlPlan plan) {
  std::lock_guard lock(mutex_);
  plan_ = std::move(plan);
}

TestHostConnection* TlsTestHost::WaitForConnection(std::size_t index, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!hosts_changed_.wait_for(lock, timeout, [&] { return hosts_.size() > index; })) return nullptr;
  return hosts_[index].get();
}

}  // namespace korvi::testing
