/*
 * Holds the client's texts in a neutral and a German table and looks them up by key. All members
 * of ResourceStrings work on the one TextTable that Table() creates on first use, so a culture set
 * through SetCulture applies to every caller in the process. Text returns a copy of the entry, or
 * the MissingText placeholder when the lookup finds none.
 */
#include "foundation/clienterrors/ResourceStrings.h"

#include <fmt/format.h>

#include <utility>

namespace korvi {
namespace {

using Entries = TextTable::Entries;

// The resources' base name, which names them in logs and tests.
constexpr std::string_view kBaseName = "Korvi.NetClient.Strings";

// Has an entry for every key in client_text_key; a new key needs one here, or Text can only answer
// with the placeholder.
Entries NeutralTable() {
  namespace k = client_text_key;
  // Placeholders must match what the callers pass: the detail patterns get one string, while
  // kUnknownResultCode gets an unsigned number, so that 08X works and gives "Result code
  // 0xC004C001." for that code. The space ending kResultCodeText separates it from the code's text
  // that follows.
  return {
      {std::string(k::kStatus0), "Ready"},
      {std::string(k::kStatus200), "Connecting to the server"},
      {std::string(k::kStatus400), "Waiting for the server"},
      {std::string(k::kStatus800), "Negotiating security"},
      {std::string(k::kStatus999), "Secure connection established"},
      {std::string(k::kStatus1000), "Starting the connection"},
      {std::string(k::kStatus1040), "Resolving the host name"},
      {std::string(k::kStatus1080), "Opening the network connection"},
      {std::string(k::kStatus1200), "Signing in"},
      {std::string(k::kStatus1400), "Checking the sign-in"},
      {std::string(k::kStatus1800), "Opening the session"},
      {std::string(k::kStatus1999), "Session opened"},
      {std::string(k::kStatus2200), "Disconnecting"},
      {std::string(k::kStatus3000), "Disconnected"},
      {std::string(k::kStatus3999), "Connection failed"},
      {std::string(k::kStatus9200), "Connecting through the relay"},
      {std::string(k::kClientFailure), "The client failed."},
      {std::string(k::kUnavailable), "The service is not available."},
      {std::string(k::kFormattedFailure), "The operation failed: {0}"},
      {std::string(k::kProtocol), "The peer broke the protocol."},
      {std::string(k::kOperation), "The operation is not valid."},
      {std::string(k::kState), "The connection is not in a state for this."},
      {std::string(k::kConnectFailed), "The connection could not be made."},
      {std::string(k::kAccessFailed), "Access failed."},
      {std::string(k::kSilentFailure), "The operation was abandoned."},
      {std::string(k::kWrappedFailure), "An inner operation failed."},
      {std::string(k::kResultCodeText), "The operation failed. "},
      {std::string(k::kCodedFailure), "The operation failed with a result code."},
      {std::string(k::kCodedLogLine), "Result code {0}: {1}"},
      {std::string(k::kProtocolDetail), "The peer broke the protocol: {0}"},
      {std::string(k::kOperationDetail), "The operation is not valid: {0}"},
      {std::string(k::kStateDetail), "The connection is not in a state for this: {0}"},
      {std::string(k::kUnknownResultCode), "Result code 0x{0:08X}."},
  };
}

// Covers seven of the keys: six status texts and one error message.
Entries GermanTable() {
  namespace k = client_text_key;
  return {
      {std::string(k::kStatus0), "Bereit"},
      {std::string(k::kStatus200), "Verbindung zum Server wird hergestellt"},
      {std::string(k::kStatus1000), "Verbindung wird gestartet"},
      {std::string(k::kStatus1200), "Anmeldung"},
      {std::string(k::kStatus3000), "Getrennt"},
      {std::string(k::kStatus3999), "Verbindung fehlgeschlagen"},
      {std::string(k::kClientFailure), "Der Client ist fehlgeschlagen."},
  };
}

TextTable& Table() {
  // A function-local static is initialized once even when threads race for the first call, and it
  // is ready for callers that run during static initialization.
  static TextTable table{std::string(kBaseName), NeutralTable(), {{"de", GermanTable()}}};
  return table;
}

}  // namespace

const TextTable& ResourceStrings::ResourceManager() { return Table(); }

std::string ResourceStrings::Culture() { return Table().Culture(); }

// Affects later lookups only: messages of existing exceptions and the texts StatusTextTable has
// already stored stay as they are.
void ResourceStrings::SetCulture(std::string culture) { Table().SetCulture(std::move(culture)); }

std::string ResourceStrings::MissingText(std::string_view key) {
  // The key "Status.5" gives "(missing text Status.5)". The library's keys contain no braces, so
  // the result can also stand in for a fmt pattern without a format error.
  return fmt::format("(missing text {0})", key);
}

std::string ResourceStrings::Text(std::string_view key) {
  if (auto text = Table().Text(key)) return *std::move(text);
  return MissingText(key);
}

}  // namespace korvi
