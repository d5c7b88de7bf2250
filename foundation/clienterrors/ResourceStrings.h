// The network client library's texts: the status texts, the messages of its
// exceptions, the log line of CodedException and a few further texts. Every
// text is looked up by its fixed key in the library's own resources, in the
// culture override or, when none is set, the user-interface culture.
//
// A key the resources lack gives a readable placeholder that names the key,
// never an empty message.
//
// Threads: every member may be called from any thread.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text/TextTable.h"

namespace korvi {

// The resource keys, one per text.
namespace client_text_key {
// Status texts, one per key of StatusTextTable.
constexpr std::string_view kStatus0 = "Status.0";
constexpr std::string_view kStatus200 = "Status.200";
constexpr std::string_view kStatus400 = "Status.400";
constexpr std::string_view kStatus800 = "Status.800";
constexpr std::string_view kStatus999 = "Status.999";
constexpr std::string_view kStatus1000 = "Status.1000";
constexpr std::string_view kStatus1040 = "Status.1040";
constexpr std::string_view kStatus1080 = "Status.1080";
constexpr std::string_view kStatus1200 = "Status.1200";
constexpr std::string_view kStatus1400 = "Status.1400";
constexpr std::string_view kStatus1800 = "Status.1800";
constexpr std::string_view kStatus1999 = "Status.1999";
constexpr std::string_view kStatus2200 = "Status.2200";
constexpr std::string_view kStatus3000 = "Status.3000";
constexpr std::string_view kStatus3999 = "Status.3999";
constexpr std::string_view kStatus9200 = "Status.9200";
// Exception messages.
constexpr std::string_view kClientFailure = "Error.ClientFailure";
constexpr std::string_view kUnavailable = "Error.Unavailable";
constexpr std::string_view kFormattedFailure = "Error.FormattedFailure";
constexpr std::string_view kProtocol = "Error.Protocol";
constexpr std::string_view kOperation = "Error.Operation";
constexpr std::string_view kState = "Error.State";
constexpr std::string_view kConnectFailed = "Error.ConnectFailed";
constexpr std::string_view kAccessFailed = "Error.AccessFailed";
constexpr std::string_view kSilentFailure = "Error.SilentFailure";
constexpr std::string_view kWrappedFailure = "Error.WrappedFailure";
constexpr std::string_view kResultCodeText = "Error.ResultCodeText";
constexpr std::string_view kCodedFailure = "Error.CodedFailure";
// CodedException's log line: {0} the code in decimal, {1} the code's text.
constexpr std::string_view kCodedLogLine = "Log.CodedFailure";
// Further texts. The detail forms of the protocol, operation and state
// failures ({0} the detail), so that the form without a detail never shows a
// bare placeholder and the form with one never drops it.
constexpr std::string_view kProtocolDetail = "Error.ProtocolDetail";
constexpr std::string_view kOperationDetail = "Error.OperationDetail";
constexpr std::string_view kStateDetail = "Error.StateDetail";
// The text of a result code that has none of its own ({0} the code).
constexpr std::string_view kUnknownResultCode = "Error.UnknownResultCode";
}  // namespace client_text_key

class ResourceStrings {
 public:
  // Created on first use and kept for the life of the process.
  static const TextTable& ResourceManager();

  // The culture of the lookups; empty means the current user-interface culture.
  static std::string Culture();
  static void SetCulture(std::string culture);

  // The text of key; a readable placeholder naming the key when the resources
  // lack it.
  static std::string Text(std::string_view key);
  // The placeholder Text gives for a missing key.
  static std::string MissingText(std::string_view key);

  static std::string Status0() { return Text(client_text_key::kStatus0); }
  static std::string Status200() { return Text(client_text_key::kStatus200); }
  static std::string Status400() { return Text(client_text_key::kStatus400); }
  static std::string Status800() { return Text(client_text_key::kStatus800); }
  static std::string Status999() { return Text(client_text_key::kStatus999); }
  static std::string Status1000() { return Text(client_text_key::kStatus1000); }
  static std::string Status1040() { return Text(client_text_key::kStatus1040); }
  static std::string Status1080() { return Text(client_text_key::kStatus1080); }
  static std::string Status1200() { return Text(client_text_key::kStatus1200); }
  static std::string Status1400() { return Text(client_text_key::kStatus1400); }
  static std::string Status1800() { return Text(client_text_key::kStatus1800); }
  static std::string Status1999() { return Text(client_text_key::kStatus1999); }
  static std::string Status2200() { return Text(client_text_key::kStatus2200); }
  static std::string Status3000() { return Text(client_text_key::kStatus3000); }
  static std::string Status3999() { return Text(client_text_key::kStatus3999); }
  static std::string Status9200() { return Text(client_text_key::kStatus9200); }

  static std::string ClientFailure() { return Text(client_text_key::kClientFailure); }
  static std::string Unavailable() { return Text(client_text_key::kUnavailable); }
  static std::string FormattedFailure() { return Text(client_text_key::kFormattedFailure); }
  static std::string Protocol() { return Text(client_text_key::kProtocol); }
  static std::string Operation() { return Text(client_text_key::kOperation); }
  static std::string State() { return Text(client_text_key::kState); }
  static std::string ConnectFailed() { return Text(client_text_key::kConnectFailed); }
  static std::string AccessFailed() { return Text(client_text_key::kAccessFailed); }
  static std::string SilentFailure() { return Text(client_text_key::kSilentFailure); }
  static std::string WrappedFailure() { return Text(client_text_key::kWrappedFailure); }
  static std::string ResultCodeText() { return Text(client_text_key::kResultCodeText); }
  static std::string CodedFailure() { return Text(client_text_key::kCodedFailure); }
  static std::string CodedLogLine() { return Text(client_text_key::kCodedLogLine); }

  static std::string ProtocolDetail() { return Text(client_text_key::kProtocolDetail); }
  static std::string OperationDetail() { return Text(client_text_key::kOperationDetail); }
  static std::string StateDetail() { return Text(client_text_key::kStateDetail); }
  static std::string UnknownResultCode() { return Text(client_text_key::kUnknownResultCode); }
};

}  // namespace korvi
