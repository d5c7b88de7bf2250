// The loggers of the TLS library: one for the transport and the upgrade, one
// for the certificate policy, one for the platform trust evaluation.
#pragma once

#include "foundation/logging/Logger.h"

namespace korvi {

const Logger& TlsModuleLog();
const Logger& SecSslModuleLog();
const Logger& PlatformTrustLog();

namespace tls_log {
constexpr LogModule kTransport = log_module::kConnection;                                 // 0x100
constexpr LogModule kCertificates = log_module::kCertificates;                            // 0x1000
constexpr LogModule kTransportCertificates = log_module::kConnection | log_module::kCertificates;  // 0x1100
}  // namespace tls_log

}  // namespace korvi
