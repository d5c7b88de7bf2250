/*
 * Translates between scheme text and transport kind numbers. Parsing lowers the text and searches
 * a list ordered by kind; the reverse lookup indexes a separate list that starts with "none".
 */
#include "transports/registry/SchemeNames.h"

#include <stdexcept>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/text/AsciiCase.h"

namespace korvi {

std::string ToSchemeCase(std::string_view text) { return ascii::ToLower(text); }

const std::array<std::string, 5>& SchemeNames::Names() {
  static const std::array<std::string, 5> names = {
      std::string(scheme_name::kNone), std::string(scheme_name::kWebSocket),
      std::string(scheme_name::kSecureWebSocket), std::string(scheme_name::kTcp), std::string(scheme_name::kTls)};
  return names;
}

int32_t SchemeNames::ParseScheme(std::string_view scheme) {
  const std::string lower = ToSchemeCase(scheme);
  // Position plus one is the kind: "WSS" becomes "wss", sits at position 1 and gives 2. "none" is
  // absent, so it throws.
  const std::string_view byKind[] = {scheme_name::kWebSocket, scheme_name::kSecureWebSocket, scheme_name::kTcp,
                                     scheme_name::kTls, scheme_name::kLocal};
  for (int32_t kind = 1; kind <= 5; ++kind) {
    if (lower == byKind[kind - 1]) return kind;
  }
  throw OperationException();
}

const std::string& SchemeNames::NameOf(int32_t index) {
  // The negative test must precede the cast, which would turn -1 into a huge index.
  if (index < 0 || index >= static_cast<int32_t>(Names().size()))
    throw std::out_of_range("scheme name index " + std::to_string(index) + " is outside 0..4");
  return Names()[static_cast<std::size_t>(index)];
}

}  // namespace korvi
