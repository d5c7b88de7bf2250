/*
 * Holds the common library's texts in one table for the whole process, built from a neutral set
 * and a German one. Named texts go through Text and follow the culture set by SetCulture, for all
 * callers at once. Result texts are read through ResourceTable by callers that pass a culture of
 * their own.
 */
#include "foundation/errors/ComStrings.h"

#include <string>
#include <utility>

namespace korvi {
namespace {

using Entries = TextTable::Entries;

// Result texts are keyed by "RC_" and the code in eight upper-case hex digits.
Entries NeutralTable() {
  // ResultCodeMessage builds its key from the code, so kAccessDenied, 0x80070005, is looked up as
  // RC_80070005. A new result code needs an entry spelled that way to have a text.
  return {
      {"RC_C004C000", "The client failed."},
      {"RC_C004C001", "The network is not available."},
      {"RC_C004C002", "The sign-in data is malformed."},
      {"RC_C004C005", "The connection has ended."},
      {"RC_C004C009", "The sign-in was rejected."},
      {"RC_C004C01A", "The received data is malformed."},
      {"RC_C004C01C", "The connection failed."},
      {"RC_C004C02D", "The server sent no certificate."},
      {"RC_C004C02E", "The server certificate does not match the host name."},
      {"RC_C004C02F", "The server certificate chain is not trusted."},
      {"RC_C004C030", "The server certificate was rejected."},
      {"RC_C004C04D", "The host could not be reached."},
      {"RC_C004C04E", "The address is already in use."},
      {"RC_C004C050", "The connection was refused."},
      {"RC_C004C05C", "Channel data arrived with no channel to take it."},
      {"RC_C004C05E", "The sign-in could not be read."},
      {"RC_C004C060", "The server's answer is malformed."},
      {"RC_C004C066", "The requested sign-in method cannot be used."},
      {"RC_C004C06A", "The gateway refused the connection."},
      {"RC_C004C06B", "The gateway is not available."},
      {"RC_C004C06E", "The connection failed while signing in."},
      {"RC_C004C070", "The host refused the sign-in channel."},
      {"RC_80004005", "An unspecified error occurred."},
      {"RC_80070005", "Access is denied."},
      {"ResultTextFallback", "Unknown error."},
      {"Yes", "Yes"},
      {"No", "No"},
      {"Cancel", "Cancel"},
  };
}

// Covers only some of the neutral keys; each key here must be spelled as in the neutral table,
// since both are looked up by the same name.
Entries GermanTable() {
  return {
      {"RC_C004C005", "Die Verbindung wurde beendet."},
      {"RC_C004C01C", "Die Verbindung ist fehlgeschlagen."},
      {"RC_80070005", "Zugriff verweigert."},
      {"ResultTextFallback", "Unbekannter Fehler."},
      {"Yes", "Ja"},
      {"No", "Nein"},
      {"Cancel", "Abbrechen"},
  };
}

// The resources' base name, which names them in logs and tests.
constexpr std::string_view kBaseName = "Korvi.Common.Strings";

// The static is built by the first caller, even when several threads arrive together, and so does
// not depend on the order in which other globals are set up. It is not const because SetCulture
// changes it.
TextTable& Table() {
  static TextTable table{std::string(kBaseName), NeutralTable(), {{"de", GermanTable()}}};
  return table;
}

}  // namespace

// Const, so that outside this class the culture can be changed only through SetCulture.
const TextTable& ComStrings::ResourceTable() { return Table(); }

std::string ComStrings::Culture() { return Table().Culture(); }

void ComStrings::SetCulture(std::string culture) { Table().SetCulture(std::move(culture)); }

std::optional<std::string> ComStrings::Text(std::string_view name) { return Table().Text(name); }

}  // namespace korvi
