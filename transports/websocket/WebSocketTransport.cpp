/*
 * Connects a WebSocket directly or through an HTTP relay, hands out its stream and closes it.
 * Connect may be used once: it tries a route through ConnectOnce, waits for the relay lookup after
 * the first failure, and then works through the relays found. The route that succeeds is
 * remembered per target for the whole process. Disconnect may come from another thread, and sync_
 * guards the state, the current connector and the connection it competes for. Slow work such as
 * aborting or closing is done after the lock is released, on objects taken out under it.
 */
#include "transports/websocket/WebSocketTransport.h"

#include <arpa/inet.h>

#include <map>

#include "foundation/core/KorviError.h"
#include "foundation/logging/LogModules.h"
#include "transports/websocket/WebSocketExceptions.h"

namespace korvi {
namespace {

constexpr LogModule kLog{0x100};

// The URL formats of the targets, by kind; an IPv6 address goes in brackets.
constexpr const char* kPlainTargetScheme = "ws://";
constexpr const char* kSecureTargetScheme = "wss://";

// The certificate may come as a bare value or as an optional. An empty any, or one holding another
// type, gives no pinned certificate.
std::optional<PinnedCertificate> PinnedFrom(const std::any& value) {
  if (const auto* pinned = std::any_cast<PinnedCertificate>(&value)) return *pinned;
  if (const auto* optional = std::any_cast<std::optional<PinnedCertificate>>(&value)) return *optional;
  return std::nullopt;
}

// An exception_ptr does not reveal its type, so the cause is thrown again and caught to test it.
// Cause() must hold an exception, because rethrowing a null pointer is undefined. A cause outside
// std::exception counts as no match.
bool IsCause(const ConnectorFailureException& failure, bool (*test)(const std::exception&)) {
  try {
    std::rethrow_exception(failure.Cause());
  } catch (const std::exception& cause) {
    return test(cause);
  } catch (...) {
    return false;
  }
}

bool IsCertificateRejection(const std::exception& e) { return dynamic_cast<const PinnedCertificateException*>(&e); }

// The mutex and the map are shared by all transports in the process. As function-local statics
// they are ready on first use, whatever the order of static initialisation.
std::mutex& RememberedMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, RelayEndpoint>& RememberedMap() {
  static std::map<std::string, RelayEndpoint> map;
  return map;
}

}  // namespace

std::optional<RelayEndpoint> RememberedRelays::Get(const std::string& targetUri) {
  std::lock_guard lock(RememberedMutex());
  auto found = RememberedMap().find(targetUri);
  if (found == RememberedMap().end()) return std::nullopt;
  // Returned as a copy, so the caller holds no reference into the map once the lock is released.
  return found->second;
}

void RememberedRelays::Report(const std::string& targetUri, std::optional<RelayEndpoint> relay) {
  std::lock_guard lock(RememberedMutex());
  if (relay) {
    RememberedMap()[targetUri] = *relay;
  } else {
    // Reporting no relay forgets the target's entry, and the next Connect to it starts with a
    // direct attempt.
    RememberedMap().erase(targetUri);
  }
}

namespace {

// The installed platform's relay lookup; none while no platform is installed.
std::shared_ptr<ISystemRelayLookup> PlatformRelayLookup() {
  // A platform that throws is treated like one without a lookup, so creating a transport does not
  // fail because of it.
  try {
    const std::shared_ptr<IPlatformFacts> facts = PlatformFacts::Current();
    return facts ? facts->RelayLookup() : nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

WebSocketTransport::WebSocketTransport() : WebSocketTransport(PlatformRelayLookup()) {}

WebSocketTransport::WebSocketTransport(std::shared_ptr<ISystemRelayLookup> relayLookup)
    : relay_lookup_(std::move(relayLookup)), log_(WebSocketLog(), this) {
  log_.Info(kLog, "WebSocket transport created");
}

WebSocketTransport::~WebSocketTransport() { Dispose(); }

void WebSocketTransport::Dispose() {
  if (disposed_.exchange(true)) return;
  std::shared_ptr<WebSocketStream> stream;
  ConnectionParts parts;
  {
    std::lock_guard lock(sync_);
    // The parts are taken under the lock and closed outside it, so a slow close does not block
    // threads that need sync_.
    parts = std::move(parts_);
    parts_ = ConnectionParts{};
  }
  // With no stream and a reason other than 0, no close frame is sent; the TLS and TCP layers are
  // closed directly.
  ClosePartsOf(nullptr, std::move(parts), 1);
}

std::string WebSocketTransport::BuildTargetUri(int32_t kind, const std::string& host, int32_t port) {
  in6_addr v6{};
  const std::string hostText = inet_pton(AF_INET6, host.c_str(), &v6) == 1 ? "[" + host + "]" : host;
  if (kind == 1) return kPlainTargetScheme + hostText + ":" + std::to_string(port);
  if (kind == 2) return kSecureTargetScheme + hostText + ":" + std::to_string(port);
  throw InvalidArgumentError("The WebSocket transport serves kinds 1 and 2 only.");
}

// Tries routes until one connects. The first is the remembered relay or, without one, the direct
// route; after its first failure the lookup is awaited and the same route is tried again, then
// each relay in order. With two relays and no success that makes four attempts, and the cause of
// the last one is thrown.
TransportConnectResult WebSocketTransport::Connect(TransportKind kind, const std::string& host, int32_t port,
                                                   const std::any& pinned,
                                                   const std::function<void(int32_t)>& progress,
                                                   std::stop_token stop) {
  if (disposed_) throw ObjectClosedError("WebSocketTransport");
  const int32_t kindValue = static_cast<int32_t>(kind);
  if (kindValue != 1 && kindValue != 2)
    throw InvalidArgumentError("The WebSocket transport cannot connect kind " + std::to_string(kindValue) + ".");
  // Refused before it reaches a log line, a request or a relay.
  CheckHostName(host);
  log_.Info(kLog, "connect kind {0} to {1}:{2}", kindValue, host, port);
  {
    std::lock_guard lock(sync_);
    // A transport serves a single connection. A Disconnect before Connect also moves the state
    // away from idle, so the connect is refused here.
    if (state_ != kIdle) throw ClientException("The WebSocket transport has already been used.", true);
    state_ = kConnecting;
  }
  try {
    kind_ = kindValue;
    host_ = host;
    port_ = port;
    pinned_ = PinnedFrom(pinned);
    target_uri_ = BuildTargetUri(kindValue, host, port);
    log_.Info(kLog, "target {0}", target_uri_);

    std::optional<RelayEndpoint> candidate = RememberedRelays::Get(target_uri_);
    // Started before the first attempt, so the lookup can run alongside it and the wait after a
    // failure is shorter.
    StartRelayLookup();
    std::optional<std::vector<RelayEndpoint>> relays;
    bool lookupAnswered = false;
    std::size_t index = 0;
    for (;;) {
      try {
        WebSocketConnectResult result = ConnectOnce(candidate, progress, stop);
        TransportConnectDetails details;
        details.Info = result.Info;
        details.Certificate = result.Certificate;
        return TransportConnectResult{std::move(details), static_cast<TransportKind>(kindValue),
                                      TransportDeadline{result.DeadlineEnd, connect_timeout_}};
      } catch (const ConnectorFailureException& failure) {
        // A rejected certificate is final: no other route is tried, and the caller receives the
        // certificate exception itself instead of the connector's wrapper.
        if (IsCause(failure, IsCertificateRejection)) std::rethrow_exception(failure.Cause());
        // A close or the caller's stop ends the connect here: no other route
        // is tried and the relay lookup is not awaited.
        if (Aborted(stop)) {
          std::lock_guard lock(sync_);
          state_ = kClosedAfterConnect;
          throw StateException();
        }
        if (!lookupAnswered) {
          lookupAnswered = true;
          relays = AwaitRelayLookup(stop);
          // No answer or an empty list leaves no other route, so the error of the only attempt
          // made is reported.
          if (!relays) std::rethrow_exception(last_error_);
          continue;  // the same route once more, now that the lookup has answered
        }
        // All relays have been tried. relays has a value here, because the first failure either
        // filled it or ended the connect.
        if (index >= relays->size()) std::rethrow_exception(last_error_);
        candidate = (*relays)[index++];
      }
    }
  } catch (const std::exception& e) {
    log_.Warning(kLog, "connect failed: {0}", e.what());
    std::lock_guard lock(sync_);
    state_ = kFailed;
    throw;
  }
}

WebSocketConnectResult WebSocketTransport::ConnectOnce(std::optional<RelayEndpoint> relay,
                                                       const std::function<void(int32_t)>& progress,
                                                       std::stop_token stop) {
  if (relay) {
    log_.Info(kLog, "attempt through the relay {0}:{1}", relay->Host, relay->Port);
    if (progress) progress(kStatusConnectingViaRelay);
  }
  log_.Info(kLog, "attempt kind {0} to {1}:{2}", kind_.load(), host_, port_);
  std::shared_ptr<WebSocketConnector> connector;
  {
    // The close flag is checked and the connector published under one lock. A Disconnect therefore
    // either comes first and is seen here, or comes later and finds connector_ to abort.
    std::lock_guard lock(sync_);
    if (close_requested_) {
      state_ = kClosedAfterConnect;
      throw StateException();
    }
    connector = std::make_shared<WebSocketConnector>(kind_.load(), host_, port_, accept_any_.load(), pinned_, relay);
    connector->SetTrustAnchors(anchors_);
    connector->SetConnectTimeout(connect_timeout_);
    connector_ = connector;
  }
  // Runs on success and on every throw. It takes the connector out under the lock, so a later
  // Disconnect no longer finds it, and disposes it after the lock is released.
  struct Release {
    WebSocketTransport* self;
    ~Release() {
      std::shared_ptr<WebSocketConnector> taken;
      {
        std::lock_guard lock(self->sync_);
        taken = std::move(self->connector_);
      }
      if (taken) taken->Dispose();
    }
  } release{this};
  WebSocketConnectResult result;
  try {
    result = connector->Connect(stop);
  } catch (const ConnectorFailureException& failure) {
    log_.Info(kLog, "attempt failed: {0}", failure.what());
    // The cause is kept without its wrapper, since this is what Connect rethrows when the routes
    // run out.
    last_error_ = failure.Cause();
    certificate_record_ = failure.Certificate();
    // An attempt the user's own close or stop ended says nothing about the
    // route, so the relay remembered for the target stays.
    if (!Aborted(stop)) {
      // A rejected certificate shows that the route itself reached a server, so its relay stays
      // remembered. Any other failure forgets the entry, and the next connect does not start with
      // a relay that did not work.
      RememberedRelays::Report(target_uri_,
                               IsCause(failure, IsCertificateRejection) ? failure.Relay() : std::nullopt);
    }
    throw;
  }
  log_.Info(kLog, "connected to {0}:{1}, route {2}", result.Info.Endpoint.Address, result.Info.Endpoint.Port,
            result.Info.Route);
  certificate_record_ = result.Certificate;
  RememberedRelays::Report(target_uri_, result.Relay);
  trusted_ = result.Parts.CertificateTrusted;
  {
    // Stream, parts and state change together under the lock, so Disconnect sees either a connect
    // still in progress or a complete connection that it can close.
    std::lock_guard lock(sync_);
    if (!close_requested_) {
      stream_ = result.Stream;
      parts_ = result.Parts;
      state_ = kConnected;
      return result;
    }
    state_ = kClosedAfterConnect;
  }
  // A close came while the attempt finished: the connection is not kept.
  ClosePartsOf(nullptr, result.Parts, 1);
  throw StateException();
}

// Takes sync_ itself, so callers ask before they lock it.
bool WebSocketTransport::Aborted(std::stop_token stop) {
  if (stop.stop_requested()) return true;
  std::lock_guard lock(sync_);
  return close_requested_;
}

void WebSocketTransport::StartRelayLookup() {
  // The callback holds its own reference to this state and none to the transport, so an answer
  // that arrives after the connect or the transport has ended still writes to live memory.
  auto state = std::make_shared<LookupState>();
  lookup_ = state;
  if (!relay_lookup_) {
    // Without a lookup the state is done with no relays, so AwaitRelayLookup returns at once with
    // no value.
    state->done = true;
    return;
  }
  // The answer may come as the return value or later through the callback. A returned list needs
  // no notification, because the wait starts only after this method has returned and checks done
  // first.
  std::optional<std::vector<RelayEndpoint>> now =
      relay_lookup_->GetRelays(target_uri_, [state](ISystemRelayLookup*, std::vector<RelayEndpoint> relays) {
        std::lock_guard lock(state->mutex);
        if (state->done) return;  // a second answer is ignored
        state->relays = std::move(relays);
        state->done = true;
        state->answered.notify_all();
      });
  if (now) {
    std::lock_guard lock(state->mutex);
    state->relays = std::move(now);
    state->done = true;
  }
}

std::optional<std::vector<RelayEndpoint>> WebSocketTransport::AwaitRelayLookup(std::stop_token stop) {
  const std::shared_ptr<LookupState> state = lookup_;
  std::unique_lock lock(state->mutex);
  // A lookup that never answers must not hold the connect: it gets the connect time-out.
  state->answered.wait_for(lock, stop, connect_timeout_, [&] { return state->done; });
  if (!state->done) log_.Warning(kLog, "the relay lookup did not answer in time");
  // No answer, a stopped wait and an empty list all give no value, so a list that is returned has
  // at least one relay.
  if (!state->relays || state->relays->empty()) return std::nullopt;
  log_.Info(kLog, "{0} relays found", state->relays->size());
  return state->relays;
}

void WebSocketTransport::Disconnect(uint8_t reason) {
  if (disposed_) throw ObjectClosedError("WebSocketTransport");
  std::shared_ptr<WebSocketConnector> connector;
  std::shared_ptr<WebSocketStream> stream;
  ConnectionParts parts;
  {
    std::lock_guard lock(sync_);
    log_.Info(kLog, "disconnect in state {0}", state_);
    // Set in every state. During a connect this is what stops the next attempt, or discards a
    // connection that completes just now.
    close_requested_ = true;
    switch (state_) {
      case kIdle:
        state_ = kClosedUnconnected;
        return;
      case kConnecting:
        // The state stays at connecting, because the connecting thread settles it. connector_ is
        // null between two attempts; the next ConnectOnce then sees close_requested_.
        connector = connector_;
        break;
      case kConnected:
        state_ = kClosedAfterConnect;
        // Moving leaves stream_ null, so a second Disconnect finds nothing to close and
        // FlushAfterWrite turns false.
        stream = std::move(stream_);
        parts = std::move(parts_);
        parts_ = ConnectionParts{};
        break;
      default:
        return;
    }
  }
  // The abort runs without sync_, which the connecting thread needs to release its connector and
  // to check for the close.
  if (connector) {
    try {
      connector->AbortConnect();
    } catch (const std::exception& e) {
      log_.Info(kLog, "abort: {0}", e.what());
    }
  }
  ClosePartsOf(std::move(stream), std::move(parts), reason);
}

// Closes from the top layer down, since the close frame needs TLS and TCP still open. Only reason
// 0 sends that frame. Each step catches its own failure, so an error in one layer does not leave
// those below it open.
void WebSocketTransport::ClosePartsOf(std::shared_ptr<WebSocketStream> stream, ConnectionParts parts,
                                      uint8_t reason) {
  if (stream && reason == 0) {
    try {
      stream->Close();
    } catch (const std::exception& e) {
      log_.Info(kLog, "closing the WebSocket stream: {0}", e.what());
    }
  }
  auto guarded = [this](auto&& close) {
    try {
      close();
    } catch (const std::exception& e) {
      log_.Info(kLog, "closing the connection: {0}", e.what());
    }
  };
  if (parts.TlsStream) guarded([&] { parts.TlsStream->Close(); });
  if (parts.TcpStream) guarded([&] { parts.TcpStream->Close(); });
  if (parts.Tcp) guarded([&] { parts.Tcp->Shutdown(); });
}

std::shared_ptr<Stream> WebSocketTransport::GetStream() {
  if (disposed_) throw ObjectClosedError("WebSocketTransport");
  std::lock_guard lock(sync_);
  if (state_ == kClosedAfterConnect || state_ == kClosedUnconnected) throw StateException();
  // Before a successful connect, and after a failed one, this is a null pointer; only the closed
  // states throw.
  return stream_;
}

bool WebSocketTransport::IsConnected() {
  if (disposed_) throw ObjectClosedError("WebSocketTransport");
  std::lock_guard lock(sync_);
  return state_ == kConnected;
}

int32_t WebSocketTransport::CurrentState() {
  // Unlike IsConnected, this also answers after Dispose.
  std::lock_guard lock(sync_);
  return state_;
}

bool WebSocketTransport::FlushAfterWrite() const {
  // A connected WebSocket always needs the engine's flushes: its stream keeps
  // what is written until a flush sends it as a frame, so a message the
  // engine does not flush would never leave (the sign-in's channel open, say).
  auto* self = const_cast<WebSocketTransport*>(this);
  std::lock_guard lock(self->sync_);
  return stream_ != nullptr;
}

void WebSocketTransport::SetFlushAfterWrite(bool value) {
  std::lock_guard lock(sync_);
  // The setting belongs to the stream. Without one the value is dropped and is not applied to a
  // later connection.
  if (stream_) stream_->SetFlushEveryWrite(value);
}

std::shared_ptr<ITransport> WebSocketTransportFactory::Create(int32_t) {
  return std::make_shared<WebSocketTransport>();
}

void WebSocketTransportFactory::RegisterWebSocketTransport() {
  // One factory serves both kinds, because the transport learns whether it is plain or secure only
  // from the kind passed to Connect.
  auto factory = std::make_shared<WebSocketTransportFactory>();
  TransportRegistry::Default().RegisterTransport(1, factory);
  TransportRegistry::Default().RegisterTransport(2, factory);
}

}  // namespace korvi
