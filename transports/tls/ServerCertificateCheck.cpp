#include "transports/tls/ServerCertificateCheck.h"

#include <arpa/inet.h>

#include <fmt/format.h>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/core/KorviError.h"
#include "foundation/errors/ResultCodes.h"
#include "transports/tls/CertificateChain.h"
#include "transports/tls/CertificatePolicyValidator.h"
#include "transports/tls/CertificateText.h"
#include "transports/tls/ConnectLimits.h"
#include "transports/tls/PolicyErrors.h"
#include "transports/tls/TlsModuleLog.h"

namespace korvi {

ServerCertificateCheck::ServerCertificateCheck(ServerCertificatePolicy policy, const OwnerLogger& log)
    : policy_(std::move(policy)), log_(log) {}

bool ServerCertificateCheck::Judge(X509_STORE_CTX* context) {
  {
    std::lock_guard lock(mutex_);
    record_.reset();
    rejected_ = false;
  }
  const std::shared_ptr<const TrustAnchors> anchors = policy_.anchors ? policy_.anchors : TrustAnchors::System();
  X509* leaf = X509_STORE_CTX_get0_cert(context);
  std::shared_ptr<const CertificateChain> chain;
  int32_t flags = policy_errors::kNone;
  if (!leaf) {
    flags |= policy_errors::kNoCertificate;
  } else {
    auto verified = std::make_shared<CertificateChain>(
        VerifyServerChain(leaf, X509_STORE_CTX_get0_untrusted(context), *anchors, context));
    if (!verified->Statuses.empty()) flags |= policy_errors::kChainErrors;
    if (!CertificateMatchesHost(leaf, policy_.host)) flags |= policy_errors::kNameMismatch;
    chain = std::move(verified);
  }

  CertificatePolicyValidator validator(policy_.acceptAny, policy_.pinned, policy_.host, anchors);
  CertificatePolicyValidator::Record judged;
  const bool accepted = validator.Validate(ShareCertificate(leaf), chain, flags, judged);
  // Whether the user's yes could make a difference: the same judgement with
  // a pin of this very certificate, as the next connect would make it.
  bool pinAdmits = false;
  if (!accepted && leaf) {
    PinnedCertificate pin;
    pin.Details = DetailsOf(leaf);
    pin.Mode = PinMode::MatchHash;
    CertificatePolicyValidator withPin(false, std::move(pin), policy_.host, anchors);
    CertificatePolicyValidator::Record ignored;
    pinAdmits = withPin.Validate(ShareCertificate(leaf), chain, flags, ignored);
  }
  log_.Debug(tls_log::kTransportCertificates, "certificate check: {0}; {1}", PolicyErrorsText(flags),
             DescribeCertificate(leaf));

  if (judged) {
    log_.Debug(tls_log::kTransportCertificates, "remaining: {0}", PolicyErrorsText(judged->RemainingErrors()));
    PinnedCertificate record;
    if (judged->Certificate()) record.Details = DetailsOf(judged->Certificate().get());
    record.Mode = PinMode::None;
    record.ResultCode = PolicyErrorsToCode(judged->RemainingErrors());
    record.PinAdmits = pinAdmits;
    std::lock_guard lock(mutex_);
    record_ = std::move(record);
    trusted_ = accepted && judged->RemainingErrors() == 0;
  }
  if (!accepted) {
    log_.Warning(tls_log::kTransport, "server certificate rejected: {0}", DescribeCertificate(leaf));
    std::lock_guard lock(mutex_);
    rejected_ = true;
  }
  return accepted;
}

std::optional<PinnedCertificate> ServerCertificateCheck::Record() const {
  std::lock_guard lock(mutex_);
  return record_;
}

bool ServerCertificateCheck::Trusted() const {
  std::lock_guard lock(mutex_);
  return trusted_;
}

bool ServerCertificateCheck::Rejected() const {
  std::lock_guard lock(mutex_);
  return rejected_;
}

void ThrowHandshakeFailure(const ServerCertificateCheck& check, const std::exception& error) {
  if (check.Rejected()) {
    if (std::optional<PinnedCertificate> record = check.Record()) throw PinnedCertificateException(*record);
  }
  throw ClientException(fmt::format(connect_text::kHandshakeFailed, error.what()), result_code::kConnectionFailed, true);
}

namespace {

// The slot of each client session that names its certificate check.
int CheckIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

SSL_CTX* BuildTlsClientContext() {
  SslCtxPtr context(SSL_CTX_new(TLS_client_method()));
  if (!context) throw KorviError(TakeOpenSslError("the TLS context could not be created"));
  if (CheckIndex() < 0) throw KorviError(TakeOpenSslError("the TLS session slot could not be reserved"));
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION);
  // The protocol above frames its own messages, so a peer that drops the
  // connection without the closing alert simply ends the stream.
  SSL_CTX_set_options(context.get(), SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // No session of one connection is ever resumed by another: each handshake
  // is a full one, and its certificate is judged every time. Nor is a ticket
  // asked for: the hello carries no session-ticket extension, and a server
  // has nothing to hand out for a resumption that never comes.
  SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(context.get(), SSL_OP_NO_TICKET);
  // The check replaces OpenSSL's own chain verification; a false verdict ends
  // the handshake, and so does a session without a check.
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(
      context.get(),
      [](X509_STORE_CTX* store, void*) -> int {
        try {
          auto* session =
              static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
          auto* check = session ? static_cast<ServerCertificateCheck*>(SSL_get_ex_data(session, CheckIndex()))
                                : nullptr;
          if (check && check->Judge(store)) return 1;
          X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
          return 0;
        } catch (...) {
          X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
          return 0;
        }
      },
      nullptr);
  return context.release();
}

}  // namespace

SslCtxPtr SharedTlsClientContext() {
  // Building a context costs more than a whole handshake on loopback, and
  // every client connection's context is the same: it holds no key, no
  // session and no verdict of its own (each session carries its check).
  static SSL_CTX* const shared = BuildTlsClientContext();
  if (SSL_CTX_up_ref(shared) != 1) throw KorviError(TakeOpenSslError("the TLS context could not be shared"));
  return SslCtxPtr(shared);
}

SslPtr MakeTlsClientSession(SSL_CTX* context, const std::string& host, ServerCertificateCheck& check) {
  SslPtr session(SSL_new(context));
  if (!session) throw KorviError(TakeOpenSslError("the TLS session could not be created"));
  if (SSL_set_ex_data(session.get(), CheckIndex(), &check) != 1)
    throw KorviError(TakeOpenSslError("the TLS session could not take its certificate check"));
  unsigned char address[16];
  const bool isIp = inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
  if (!isIp && !host.empty()) SSL_set_tlsext_host_name(session.get(), host.c_str());
  SSL_set_connect_state(session.get());
  return session;
}

}  // namespace korvi
