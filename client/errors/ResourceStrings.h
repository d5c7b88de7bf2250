// The network client library's texts: status texts, exception messages and
// the few other texts it shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvi {

namespace client_text {
constexpr std::string_view kClientFailure = "The client failed.";                       // A
constexpr std::string_view kUnavailable = "The service is not available.";             // B
constexpr std::string_view kFormattedFailure = "The operation failed: {0}";             // C
constexpr std::string_view kProtocol = "The peer broke the protocol.";                  // D
constexpr std::string_view kProtocolDetail = "The peer broke the protocol: {0}";        // D with detail
constexpr std::string_view kOperation = "The operation is not valid.";                  // E
constexpr std::string_view kOperationDetail = "The operation is not valid: {0}";        // E with detail
constexpr std::string_view kState = "The connection is not in a state for this.";       // F
constexpr std::string_view kStateDetail = "The connection is not in a state for this: {0}";
constexpr std::string_view kConnectFailed = "The connection could not be made.";        // G
constexpr std::string_view kAccessFailed = "Access failed.";                            // H
constexpr std::string_view kSilentFailure = "The operation was abandoned.";             // I
constexpr std::string_view kWrappedFailure = "An inner operation failed.";              // J
constexpr std::string_view kResultCodeText = "The operation failed. ";                  // ResultCodeTextException
constexpr std::string_view kCodedFailure = "The operation failed with a result code.";  // CodedException
constexpr std::string_view kCodedLogLine = "Result code {0}: {1}";                      // CodedException's log line
}  // namespace client_text

// The text shown for a connection status code; empty for codes without one.
std::string StatusText(int32_t code);

}  // namespace korvi
