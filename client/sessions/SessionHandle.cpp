/*
 * Builds a remote client for one session, starts it, and turns whichever deciding event comes
 * first into one raised outcome. Start and Execute both go through Open, which must run first
 * because it creates the client they then connect. Events flow back through the handlers that Open
 * attaches, and each outcome handler has to win Finish before it may raise Ready or Ended. Winning
 * also drops all the subscriptions, so a session that was ready and later disconnects raises
 * nothing more here.
 */
#include "client/sessions/SessionHandle.h"

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "client/sessions/SessionChoices.h"
#include "foundation/core/KorviError.h"
#include "foundation/errors/ErrorText.h"
#include "foundation/logging/LogModules.h"
#include "foundation/text/GuidText.h"

namespace korvi {
namespace {

using log_module::kClient;

}  // namespace

SessionHandle::SessionHandle(const Guid& id, std::shared_ptr<INegotiationSecurity> security, std::string settingsText,
                             TransportRegistry* registry)
    : log_(NetClientLog(), this),
      id_(id),
      security_(std::move(security)),
      settings_text_(std::move(settingsText)),
      registry_(registry) {
  // Reads the members, since the settingsText parameter has already been moved from.
  log_.Debug(kClient, "session {0} with settings {1}", GuidToText(id_), settings_text_);
}

// The handlers capture a raw this, and the client can outlive the handle because Ready hands out a
// shared pointer to it, so they are dropped before the members go.
SessionHandle::~SessionHandle() { Detach(); }

// Null until Open has stored the client; the returned copy keeps the client alive for the caller.
std::shared_ptr<RemoteClient> SessionHandle::Client() const {
  std::lock_guard lock(mutex_);
  return client_;
}

void SessionHandle::Open(bool serviceMode, bool proposeChannelOption, bool autoClose) {
  auto client =
      std::make_shared<RemoteClient>(serviceMode, security_, proposeChannelOption, autoClose, ConnectionOptions{},
                                     registry_);
  // Set before Open returns, so the settings are in place when the caller connects.
  client->SetCoreOptionC(Reference(settings_text_));
  std::vector<Subscription> subs;
  subs.push_back(client->StatusChanged.Subscribe(
      [this](const ConnectionStatusArgs& a) { log_.Debug(kClient, "session {0}: status {1}", GuidToText(id_), a.Value); }));
  subs.push_back(client->Notice4.Subscribe([this](const EmptyEventArgs&) {
    log_.Debug(kClient, "session {0} ready", GuidToText(id_));
    if (!Finish()) return;
    Ready.Raise(SessionReadyArgs{id_, Client()});
  }));
  // Shared by Failed and Error: if one failure raises both, each is logged but only the first
  // reaches Ended.
  const auto ended = [this](const ConnectionEventArgs& a) {
    log_.Info(kClient, "session {0} ended: {1}", GuidToText(id_), ErrorText(a.Error));
    if (!Finish()) return;
    Ended.Raise(SessionEndedArgs{id_, a.Error});
  };
  subs.push_back(client->Failed.Subscribe(ended));
  subs.push_back(client->Error.Subscribe(ended));
  // If Failed came first, its error stands and this general one is never raised.
  subs.push_back(client->Disconnected.Subscribe([this](const ConnectionClosedArgs&) {
    log_.Info(kClient, "session {0} disconnected", GuidToText(id_));
    if (!Finish()) return;
    Ended.Raise(SessionEndedArgs{
        id_, std::make_exception_ptr(ClientException(std::string(session_choice::kSessionDisconnected), true))});
  }));
  std::lock_guard lock(mutex_);
  client_ = std::move(client);
  subscriptions_ = std::move(subs);
}

// Test and set happen under one lock, so of two threads arriving with ready and failed, exactly
// one gets true. The subscriptions are moved out and cleared after the lock is released, so none
// is destroyed while mutex_ is held.
bool SessionHandle::Finish() {
  std::vector<Subscription> subs;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return false;
    finished_ = true;
    subs = std::move(subscriptions_);
  }
  subs.clear();
  return true;
}

// Leaves finished_ as it is and raises no outcome; the client stays held.
void SessionHandle::Detach() {
  std::vector<Subscription> subs;
  {
    std::lock_guard lock(mutex_);
    subs = std::move(subscriptions_);
  }
  subs.clear();
}

SessionConnectOperation::SessionConnectOperation(const Guid& id, std::shared_ptr<INegotiationSecurity> security,
                                                 std::string settingsText, TransportRegistry* registry)
    : SessionHandle(id, std::move(security), std::move(settingsText), registry) {
  log_.Debug(kClient, "connect operation {0}", GuidToText(id));
}

void SessionConnectOperation::Start(const std::string& scheme, int32_t port, const std::string& target,
                                    const std::string& host, const std::string& settings, const std::string& pending,
                                    uint8_t receiveChannel, uint8_t sendChannel, int32_t channelOption,
                                    std::shared_ptr<INegotiationCredentials> credentials,
                                    std::optional<PinnedCertificate> certificate, bool proposeChannelOption,
                                    bool autoClose, std::optional<Guid> identity) {
  Open(false, proposeChannelOption, autoClose);
  Client()->ConnectWithOptions(scheme, port, target, host, settings, pending, receiveChannel, sendChannel,
                               channelOption, std::move(credentials), std::move(certificate), identity);
}

SessionRequestOperation::SessionRequestOperation(const Guid& id, std::shared_ptr<IKindService> source,
                                                 Reference request, EndpointDescriptor descriptor,
                                                 std::shared_ptr<INegotiationSecurity> security,
                                                 std::string settingsText, TransportRegistry* registry)
    : SessionHandle(id, std::move(security), std::move(settingsText), registry),
      source_(std::move(source)),
      request_(std::move(request)),
      descriptor_(std::move(descriptor)) {
  log_.Debug(kClient, "request operation {0} from {1} with settings {2}", GuidToText(id), descriptor_.ToString(),
             SettingsText());
}

void SessionRequestOperation::Execute() {
  // The pointer form of any_cast gives null on a type mismatch instead of throwing; the second
  // test catches an empty shared pointer. Both come before Open, so a refused request creates no
  // client.
  const auto* transport = std::any_cast<std::shared_ptr<ITransport>>(&request_);
  if (!transport || !*transport) throw InvalidCastError(std::string(session_choice::kNotARemoteTransport));
  Open(true, true, true);
  Client()->ConnectFromDescriptor(*transport, descriptor_);
}

}  // namespace korvi
