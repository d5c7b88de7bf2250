#include "foundation/errors/ComStrings.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "foundation/text/LocalizedText.h"

namespace korvi {
namespace {

using Table = LocalizedTable;

// Result texts are keyed by "RC_" and the code in eight upper-case hex digits.
const Table& NeutralTable() {
  static const Table table = {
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
  return table;
}

const Table& GermanTable() {
  static const Table table = {
      {"RC_C004C005", "Die Verbindung wurde beendet."},
      {"RC_C004C01C", "Die Verbindung ist fehlgeschlagen."},
      {"RC_80070005", "Zugriff verweigert."},
      {"ResultTextFallback", "Unbekannter Fehler."},
      {"Yes", "Ja"},
      {"No", "Nein"},
      {"Cancel", "Abbrechen"},
  };
  return table;
}

const Table* TableFor(std::string_view culture) {
  if (culture.substr(0, 2) == "de") return &GermanTable();
  return nullptr;
}

CultureChoice& ChosenCulture() {
  static CultureChoice choice;
  return choice;
}

}  // namespace

std::string ComStrings::Culture() { return ChosenCulture().Get(); }

void ComStrings::SetCulture(std::string culture) { ChosenCulture().Set(std::move(culture)); }

std::string ComStrings::CurrentUiCulture() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value && std::string_view(value) != "C" && std::string_view(value) != "POSIX") {
      std::string_view v(value);
      return std::string(v.substr(0, v.find_first_of("_.@")));
    }
  }
  return "en";
}

std::optional<std::string> ComStrings::Lookup(std::string_view key, std::string_view culture) {
  return LookupLocalized(NeutralTable(), TableFor(culture), key);
}

std::optional<std::string> ComStrings::Text(std::string_view name) {
  std::string culture = Culture();
  if (culture.empty()) culture = CurrentUiCulture();
  return Lookup(name, culture);
}

}  // namespace korvi
