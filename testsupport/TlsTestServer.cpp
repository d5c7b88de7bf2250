/*
 * Provides TLS servers on loopback for tests, built on OpenSSL. A worker thread per connection
 * does the handshake and then, as the options say, echoes the client's bytes, acknowledges them by
 * amount or sends one fixed HTTP response. The context and stream factories also serve callers
 * that put TLS on a stream of their own. A separate listener does the reverse: it never accepts
 * and keeps its queue full, so further connects stay unanswered. To stop, the server shuts its
 * sockets down to wake blocked threads and joins those threads before it closes the listening
 * descriptor.
 */
#include "testsupport/TlsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "transports/tls/NoSignalSocketBio.h"

namespace korvi {
namespace {

// Binds to port 0, so the system picks a free port; getsockname reads it back and port receives it
// in host byte order. The caller owns the returned descriptor.
int ListenOnLoopback(int backlog, int32_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("test listener socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    throw std::runtime_error("test listener bind or listen failed");
  }
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

SslCtxPtr MakeTlsServerContext(const TestIdentity& identity, const std::vector<X509*>& chain) {
  SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
  if (!context) throw std::runtime_error("test server context failed");
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  // A client that drops its connection without a TLS close notice then reads as a normal end of
  // data, not as a protocol error.
  SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Level 0 lifts OpenSSL's minimum key sizes and algorithm limits, so test identities and DH
  // groups below the default level are accepted.
  SSL_CTX_set_security_level(context.get(), 0);
  if (SSL_CTX_use_certificate(context.get(), identity.certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context.get(), identity.key.get()) != 1)
    throw std::runtime_error("test server certificate or key refused");
  for (X509* extra : chain) {
    // The context takes over one reference to each extra certificate and frees it later. The added
    // reference keeps the caller's own pointer valid.
    X509_up_ref(extra);
    SSL_CTX_add_extra_chain_cert(context.get(), extra);
  }
  return context;
}

std::shared_ptr<TlsBioStream> MakeTlsServerStream(SSL_CTX* context, std::shared_ptr<Stream> inner) {
  SslPtr session(SSL_new(context));
  if (!session) throw std::runtime_error("test server session failed");
  // Makes this the server side; no handshake happens here, the caller starts it on the stream.
  SSL_set_accept_state(session.get());
  return std::make_shared<TlsBioStream>(std::move(session), std::move(inner));
}

namespace {

// The 1024-bit MODP group of RFC 2409 with generator 2, as DH parameters.
EVP_PKEY* WeakDhParameters() {
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> p(BN_get_rfc2409_prime_1024(nullptr), BN_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> g(BN_new(), BN_free);
  // The builder refers to p and g until the parameters are made from it, so both numbers have to
  // live past that call.
  if (!build || !p || !g || !BN_set_word(g.get(), 2) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_FFC_P, p.get()) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_FFC_G, g.get()))
    throw std::runtime_error("weak DH parameters failed");
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr),
                                                                    EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  // EVP_PKEY_KEY_PARAMETERS builds a key object with the group alone and no key pair. The caller
  // owns the result.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEY_PARAMETERS, params.get()) <= 0)
    throw std::runtime_error("weak DH parameters failed");
  return key;
}

}  // namespace

// Members are initialised in declaration order, so context_ must be declared before options_: it
// reads options.chain, which the move then takes away.
TlsTestServer::TlsTestServer(const TestIdentity& identity, Options options)
    : context_(MakeTlsServerContext(identity, options.chain)), options_(std::move(options)) {
  if (options_.weakDhOnly) {
    if (SSL_CTX_set_cipher_list(context_.get(), "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:@SECLEVEL=0") != 1)
      throw std::runtime_error("the DHE cipher list was refused");
    // The cipher list above governs TLS 1.2 and below only. Without this cap a client could agree
    // on TLS 1.3, whose suites are set separately, and avoid the DHE suites.
    SSL_CTX_set_max_proto_version(context_.get(), TLS1_2_VERSION);
    // Automatic parameters are turned off so that the group set next is the one used. On success
    // the context owns that key.
    SSL_CTX_set_dh_auto(context_.get(), 0);
    if (SSL_CTX_set0_tmp_dh_pkey(context_.get(), WeakDhParameters()) != 1)
      throw std::runtime_error("the weak DH group was refused");
  }
  // The socket listens and port_ is set before the thread starts, so clients can connect as soon
  // as the constructor returns.
  listen_fd_ = ListenOnLoopback(64, port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TlsTestServer::~TlsTestServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the shutdowns, so no connection slips through: one already listed
    // is shut down here, one accepted later is closed by AcceptLoop. Shutdown only wakes the
    // worker; closing the descriptor stays the worker's job.
    stopping_ = true;
    for (int fd : connections_) shutdown(fd, SHUT_RDWR);
  }
  // On Linux this makes a blocked accept4 return with an error, which ends the accept loop.
  shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // The accept thread has ended, so no worker can be added any more. The joins happen outside
    // the lock because each worker takes it on its way out.
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
  close(listen_fd_);
}

int32_t TlsTestServer::Handshakes() const {
  std::lock_guard lock(mutex_);
  return handshakes_;
}

int32_t TlsTestServer::FailedHandshakes() const {
  std::lock_guard lock(mutex_);
  return failed_handshakes_;
}

void TlsTestServer::AcceptLoop() {
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // These two concern a single call or a single client, so accepting goes on. Other errors,
      // including the one caused by the destructor's shutdown, end the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard lock(mutex_);
    if (stopping_) {
      close(fd);
      return;
    }
    connections_.push_back(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void TlsTestServer::Serve(int fd) {
  int one = 1;
  // Sends small writes such as the one-byte acknowledgements at once, without Nagle's delay.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SslPtr session(SSL_new(context_.get()));
  AttachNoSignalSocket(session.get(), fd);
  const bool accepted = SSL_accept(session.get()) == 1;
  {
    // Counted as soon as the handshake is decided, so a test can read the counters while the
    // connection is still in use.
    std::lock_guard lock(mutex_);
    (accepted ? handshakes_ : failed_handshakes_)++;
  }
  if (accepted) {
    std::vector<uint8_t> buffer(65536);
    std::size_t sinceAck = 0;
    std::string head;
    for (;;) {
      const int count = SSL_read(session.get(), buffer.data(), static_cast<int>(buffer.size()));
      if (count <= 0) break;
      if (!options_.httpResponse.empty()) {
        head.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(count));
        // The blank line may be split over two reads, so the search covers everything gathered so
        // far. A head that reaches 65536 bytes without one is answered anyway.
        if (head.find("\r\n\r\n") == std::string::npos && head.size() < buffer.size()) continue;
        SSL_write(session.get(), options_.httpResponse.data(), static_cast<int>(options_.httpResponse.size()));
        break;
      }
      if (options_.ackEvery == 0) {
        if (SSL_write(session.get(), buffer.data(), count) <= 0) break;
        continue;
      }
      sinceAck += static_cast<std::size_t>(count);
      bool failed = false;
      // One byte goes out for each full ackEvery bytes, and the rest carries over. With ackEvery
      // 1000, reads of 700 and 1500 bytes give no acknowledgement, then two, and leave 200.
      while (sinceAck >= options_.ackEvery) {
        sinceAck -= options_.ackEvery;
        const uint8_t ack = 1;
        if (SSL_write(session.get(), &ack, 1) <= 0) failed = true;
      }
      if (failed) break;
    }
    SSL_shutdown(session.get());
  }
  // Removing the descriptor from the list and closing it happen under one lock. Otherwise the
  // system could reuse the number while it is still listed, and the destructor would shut down an
  // unrelated socket.
  std::lock_guard lock(mutex_);
  std::erase(connections_, fd);
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

UnansweredListener::UnansweredListener() {
  // A backlog of 0 keeps the queue as short as the system allows, and nothing here accepts, so a
  // few connects fill it.
  listen_fd_ = ListenOnLoopback(0, port_);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port_));
  // Connect until one stays unanswered: from then on the queue is full.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    fillers_.push_back(fd);
    // The socket is non-blocking, so a connect that is not finished at once returns -1, and the
    // poll below tells whether it gets an answer.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
    pollfd entry{fd, POLLOUT, 0};
    // A loopback connect that is answered completes at once; one left for a
    // whole second was dropped for a full queue.
    if (poll(&entry, 1, 1000) == 0) return;
  }
  throw std::runtime_error("the test listener's queue could not be filled");
}

UnansweredListener::~UnansweredListener() {
  // The fillers, the unanswered one included, are held open until here.
  for (int fd : fillers_) close(fd);
  close(listen_fd_);
}

}  // namespace korvi
