/*
 * Cuts a query into pieces at '&' and gathers them into a map of names and values. The cut comes
 * before any decoding, so an escaped "%26" inside a value does not split it.
 */
#include "foundation/text/QueryText.h"

#include "foundation/text/AsciiCase.h"
#include "foundation/text/PercentEscapes.h"

namespace korvi::query {

std::map<std::string, std::string> Parse(std::string_view query) {
  std::map<std::string, std::string> values;
  for (const std::string_view piece : Pieces(query)) {
    const std::size_t eq = piece.find('=');
    // Without '=', eq is npos and the whole piece is the name. With several, the first one splits:
    // "a=b=c" gives "b=c" as the value.
    const std::string_view name = piece.substr(0, eq);
    if (!name.empty()) {
      // Only the value is decoded; a name is lower-cased but keeps its escapes.
      values[ascii::ToLower(name)] = eq == std::string_view::npos ? std::string(kNoValuePlaceholder)
                                                                  : percent::DecodeFormValue(piece.substr(eq + 1));
    }
  }
  return values;
}

// The pieces are views into query, so its text must outlive them.
std::vector<std::string_view> Pieces(std::string_view query) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // start may equal the size, which yields the last empty piece: for "a&" the second round starts
  // at 2 and adds "".
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    pieces.push_back(query.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string ValueOrDefault(const std::map<std::string, std::string>& values, const std::string& key,
                           const std::string& fallback) {
  const auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}

}  // namespace korvi::query
