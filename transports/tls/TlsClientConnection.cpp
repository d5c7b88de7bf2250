/*
 * Takes a host name to a working TLS stream and turns the failures on the way into the errors the
 * caller expects. ConnectTls checks the state and the kind, then ConnectSteps resolves the name,
 * connects the socket, builds the session with its certificate check and runs the handshake, all
 * under one deadline. The socket and stream are published under sync_ before the handshake, so
 * Disconnect or Dispose can end one that is still waiting. A connection serves until its first
 * Disconnect; after that, connecting again throws StateException.
 */
#include "transports/tls/TlsClientConnection.h"

#include <fmt/format.h>

#include "foundation/clienterrors/ClientException.h"
#include "transports/tls/ConnectDeadline.h"
#include "transports/tls/SocketErrors.h"
#include "transports/tls/TlsModuleLog.h"

namespace korvi {
namespace {

constexpr LogModule kLog = tls_log::kTransport;

// The any may hold the certificate itself or an optional of it, and any_cast matches exact types
// only, so both are tried. An empty any or another type counts as no pin.
std::optional<PinnedCertificate> PinnedFrom(const std::any& value) {
  if (const auto* pinned = std::any_cast<PinnedCertificate>(&value)) return *pinned;
  if (const auto* optional = std::any_cast<std::optional<PinnedCertificate>>(&value)) return *optional;
  return std::nullopt;
}

}  // namespace

TlsClientConnection::TlsClientConnection() : log_(TlsModuleLog(), this) {
  log_.Debug(kLog, "TLS transport created");
}

TlsClientConnection::~TlsClientConnection() { Dispose(); }

void TlsClientConnection::Dispose() {
  if (disposed_.exchange(true)) return;
  std::shared_ptr<TlsSocketStream> stream;
  std::shared_ptr<SocketHandle> socket;
  {
    // The pointers are moved out under the lock and closed after it is released, so closing never
    // runs with sync_ held.
    std::lock_guard lock(sync_);
    stream = std::move(stream_);
    socket = std::move(socket_);
  }
  // The stream goes first, because its closing alert can no longer be sent once the socket is shut
  // down. Disconnect keeps the same order.
  if (stream) stream->Close();
  if (socket) socket->Shutdown();
}

void TlsClientConnection::ThrowIfDisposed() const {
  if (disposed_.load()) throw ObjectClosedError("the TLS transport is disposed");
}

TransportConnectResult TlsClientConnection::Connect(TransportKind kind, const std::string& host, int32_t port,
                                                    const std::any& pinned, const std::function<void(int32_t)>&,
                                                    std::stop_token stop) {
  return ConnectTls(kind, host, port, PinnedFrom(pinned), stop);
}

TransportConnectResult TlsClientConnection::ConnectTls(TransportKind kind, const std::string& host, int32_t port,
                                                       std::optional<PinnedCertificate> pinned, std::stop_token stop) {
  ThrowIfDisposed();
  {
    // An early refusal only; Disconnect can still come during the lookup or the TCP connect, so
    // ConnectSteps tests closed_ again before it publishes the stream.
    std::lock_guard lock(sync_);
    if (closed_) throw StateException();
  }
  log_.Info(kLog, "connect: kind {0}, host {1}, port {2}", static_cast<int32_t>(kind), host, port);
  host_ = host;
  pinned_ = std::move(pinned);
  // Thrown outside the try below, so a wrong kind reaches the caller as InvalidArgumentError and
  // not as a ClientException.
  if (kind != TransportKind::Tls)
    throw InvalidArgumentError(fmt::format("transport kind {0} is not served by the TLS transport",
                                           static_cast<int32_t>(kind)));
  // Timeouts and socket errors get their own codes, and other exceptions become a general
  // ClientException. ClientException and cancellation pass unchanged, so a code already chosen is
  // kept and a caller's stop does not look like a failed connect.
  try {
    return ConnectSteps(host, port, stop);
  } catch (const TimeoutError& error) {
    log_.Warning(kLog, "connect failed: {0}", error.what());
    throw ClientException(fmt::format(connect_text::kHostDidNotAnswer, host, connect_timeout_.count()),
                          kConnectTimeoutCode, true);
  } catch (const SocketError& error) {
    log_.Warning(kLog, "connect failed: {0}", error.what());
    throw ClientException(error.what(), MapSocketError(error.Number()), true);
  } catch (const ClientException&) {
    throw;
  } catch (const OperationCanceledError&) {
    throw;
  } catch (const std::exception& error) {
    log_.Warning(kLog, "connect failed: {0}", error.what());
    throw ClientException(error.what(), true);
  }
}

TransportConnectResult TlsClientConnection::ConnectSteps(const std::string& host, int32_t port, std::stop_token stop) {
  // One deadline from here to the end of the handshake; past it, or at the
  // caller's stop, the socket is shut down and whichever step waits ends.
  ConnectDeadline deadline(connect_timeout_, stop);
  // This token fires for the deadline as well as for the caller's stop. A cancelled step therefore
  // has to ask deadline.Expired() to tell a timeout from a real cancellation.
  const std::stop_token steps = deadline.Token();
  const auto timedOut = [&] {
    log_.Warning(kLog, "the host {0} did not answer within {1} ms", host, connect_timeout_.count());
    return deadline.TimeoutFailure(host);
  };
  const auto nameTimedOut = [&] {
    log_.Warning(kLog, "the name {0} was not resolved within {1} ms", host, connect_timeout_.count());
    return deadline.NameTimeoutFailure(host);
  };
  std::vector<ResolvedAddress> addresses;
  try {
    addresses = ResolveHost(host, port, deadline.Remaining(), steps);
  } catch (const TimeoutError&) {
    throw nameTimedOut();
  } catch (const OperationCanceledError&) {
    if (deadline.Expired()) throw nameTimedOut();
    throw;
  }
  std::shared_ptr<SocketHandle> socket;
  try {
    socket = ConnectTcp(addresses, deadline.Remaining(), steps);
  } catch (const TimeoutError&) {
    throw timedOut();
  } catch (const OperationCanceledError&) {
    if (deadline.Expired()) throw timedOut();
    throw;
  }
  if (!socket->IsConnected()) {
    log_.Warning(kLog, "{0}", tls_text::kNotConnected);
    throw ClientException(tls_text::kNotConnected, true);
  }

  auto check = std::make_unique<ServerCertificateCheck>(
      ServerCertificatePolicy{accept_any_.load(), pinned_, host, anchors_}, log_);
  SslCtxPtr context = SharedTlsClientContext();
  SslPtr session = MakeTlsClientSession(context.get(), host, *check);
  // The records of the handshake and of the engine's small messages are read
  // a socket read at a time, not a header and a body each.
  SSL_set_read_ahead(session.get(), 1);
  auto stream = std::make_shared<TlsSocketStream>(std::move(session), socket);
  // Moving the unique_ptr into check_ does not move the object, so this pointer stays good for
  // reading the verdict after the handshake.
  ServerCertificateCheck* checkSeen = check.get();
  {
    std::lock_guard lock(sync_);
    // Disconnect came while the socket was being connected. Nothing has been published, so the
    // local stream and socket are released as the exception leaves.
    if (closed_) throw StateException();
    check_ = std::move(check);
    context_ = std::move(context);
    socket_ = socket;
    stream_ = stream;
  }

  try {
    // A stop or the deadline ends the socket, so a handshake waiting on the server returns at once.
    std::stop_callback onStop(steps, [&socket] { socket->Shutdown(); });
    // onStop is unregistered when this block ends, so a stop that comes after the handshake no
    // longer shuts the socket through it. Its destructor waits for a callback running on another
    // thread, which keeps the captured reference valid.
    stream->Handshake(steps);
  } catch (const std::exception& error) {
    trusted_.store(checkSeen->Trusted());
    // The order of these tests matters. A deadline or stop shuts the socket down, and the
    // handshake may then report an ordinary socket error, so both causes are ruled out first.
    // Cancellation and errors other than IoError pass on as they are; an IoError is reported
    // together with what the certificate check saw.
    if (deadline.Expired()) throw timedOut();
    if (stop.stop_requested()) throw OperationCanceledError();
    if (dynamic_cast<const OperationCanceledError*>(&error)) throw;
    if (!dynamic_cast<const IoError*>(&error)) throw;
    log_.Warning(kLog, "TLS handshake failed: {0}", error.what());
    ThrowHandshakeFailure(*checkSeen, error);
  }
  trusted_.store(checkSeen->Trusted());

  TransportConnectDetails details;
  details.Info = CreateConnectInfo(*socket);
  details.Certificate = checkSeen->Record();
  log_.Info(kLog, "connected to {0}:{1}", details.Info.Endpoint.Address, details.Info.Endpoint.Port);
  // The end of the same deadline goes back with the result, together with the full limit it was
  // made from.
  return TransportConnectResult{std::move(details), TransportKind::Tls,
                                TransportDeadline{deadline.End(), connect_timeout_}};
}

void TlsClientConnection::Disconnect(uint8_t) {
  ThrowIfDisposed();
  std::shared_ptr<TlsSocketStream> stream;
  std::shared_ptr<SocketHandle> socket;
  {
    std::lock_guard lock(sync_);
    if (closed_) throw StateException();
    // Set before anything is closed, so a second Disconnect, GetStream or IsConnected running at
    // the same time already gets StateException. The pointers are copied, not moved; the members
    // keep them until Dispose.
    closed_ = true;
    stream = stream_;
    socket = socket_;
  }
  try {
    if (stream) stream->Close();
    if (socket) socket->Shutdown();
  } catch (const std::exception& error) {
    // Only logged: the connection counts as closed whether or not the peer could be told.
    log_.Warning(kLog, "disconnect: {0}", error.what());
  }
}

std::shared_ptr<Stream> TlsClientConnection::GetStream() {
  ThrowIfDisposed();
  std::lock_guard lock(sync_);
  if (closed_) throw StateException();
  return stream_;
}

bool TlsClientConnection::IsConnected() {
  ThrowIfDisposed();
  std::lock_guard lock(sync_);
  if (closed_) throw StateException();
  return socket_ && socket_->IsConnected();
}

// Tests neither closed_ nor disposed_, so the record can still be read after a disconnect; empty
// until a connect has created a check.
std::optional<PinnedCertificate> TlsClientConnection::CertificateRecord() const {
  std::lock_guard lock(sync_);
  return check_ ? check_->Record() : std::nullopt;
}

TransportConnectInfo TlsClientConnection::CreateConnectInfo(const SocketHandle& socket) {
  TransportConnectInfo info;
  // The peer may already be gone by now; the connect still succeeds, with a placeholder address
  // and port 0.
  if (!RemoteEndpoint(socket.Fd(), info.Endpoint.Address, info.Endpoint.Port)) {
    info.Endpoint.Address = tls_text::kDefaultAddress;
    info.Endpoint.Port = 0;
  }
  info.Route = 3;
  return info;
}

std::shared_ptr<ITransport> TlsTransportFactory::Create(int32_t kind) {
  // Null tells the caller that this factory does not serve the kind; ConnectTls throws for the
  // same mismatch.
  if (kind != static_cast<int32_t>(TransportKind::Tls)) return nullptr;
  return std::make_shared<TlsClientConnection>();
}

void TlsTransportFactory::RegisterTlsTransport() {
  TransportRegistry::Default().RegisterTransport(static_cast<int32_t>(TransportKind::Tls),
                                                 std::make_shared<TlsTransportFactory>());
}

}  // namespace korvi
