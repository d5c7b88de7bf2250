// Every choice the session layer makes for itself, in one place: the texts it
// shows or logs as fixed wording, the parameter names of the settings text,
// which of the remote client's notices means "ready", and the bounds on how
// long a session may take to become ready.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace korvi::session_choice {

// The text form of an address and of a descriptor: first the host (or the
// kind's name), then the port (or the address). The bar form is the one
// EndpointAddress::Parse reads back.
constexpr std::string_view kEndpointFormat = "{0}|{1}";
constexpr std::string_view kLabeledNumberFormat = "{0}: {1}";
// The host name of a session whose information names no address.
constexpr std::string_view kDefaultHostName = "(unknown host)";

// Fixed texts of the remote client.
constexpr std::string_view kNoSecurityObject = "No security object is available for the remote client.";
constexpr std::string_view kNoOptionProvider = "No option provider is set for remote clients.";
constexpr std::string_view kUnsupportedService = "The service {0} is not offered here.";
constexpr std::string_view kChannelOptionMismatch = "the peer confirmed channel option {0}, which was not proposed";
constexpr std::string_view kSecurityGiven = "given";
constexpr std::string_view kSecurityNotGiven = "not given";
constexpr std::string_view kNotARemoteTransport = "The request of a session carries no transport.";
constexpr std::string_view kTooFewTripleValues = "SendTriple needs at least four values, got {0}";
// The code and text of the notice that answers an established session when
// AnswerNotices is set.
constexpr int32_t kAnswerNoticeCode = 0x40000001;

// Fixed texts of the session layer.
constexpr std::string_view kSessionDisconnected = "The session's connection ended before the session was ready.";
constexpr std::string_view kSessionTimedOut = "The session did not become ready within {0} ms.";
constexpr std::string_view kSessionCanceled = "The session was cancelled.";
constexpr std::string_view kUnsafeParameter =
    "The session parameter {0} holds a character that the settings text does not allow.";

// The four parameter names of a session's settings text.
constexpr std::string_view kSchemeParameter = "scheme";
constexpr std::string_view kPlatformParameter = "platform";
constexpr std::string_view kListenerValueParameter = "listenerValue";
constexpr std::string_view kExtraParameter = "extra";

// Characters no substituted value may hold: the placeholder delimiter (a value
// holding one could bring in a later placeholder), the usual key-value and
// list separators, and line ends. Control characters are refused as well.
constexpr std::string_view kSettingsSeparators = "%;&=|,\r\n";

// A session that neither becomes ready nor ends within this time is failed
// and its connection closed. It covers the transport's own connect time-out
// (15 s), the sign-in and the peer's announcements with room to spare.
constexpr std::chrono::milliseconds kPendingSessionTimeout{120000};

}  // namespace korvi::session_choice
