/*
 * Compares, replaces and hashes UTF-8 texts without regard to letter case. Characters turns a text
 * into folded code points that remember their byte ranges, and the public operations work on those
 * lists, so equality and hash rest on the same folding. Replacement matches on the folded values
 * but copies the unmatched parts from the original bytes, which keeps their case.
 */
#include "foundation/text/StringHelpers.h"

#include <cwctype>
#include <vector>

#include "foundation/text/Utf8.h"

namespace korvi {
namespace {

// A byte that does not start a valid UTF-8 sequence stands for itself, as a
// value outside Unicode so that it never equals a real character.
constexpr char32_t kStrayByteBase = 0x110000;

struct Character {
  char32_t folded;
  std::size_t begin;  // byte range in the text
  std::size_t end;
};

char32_t Fold(char32_t c) {
  if (c >= kStrayByteBase) return c;
  return static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
}

std::vector<Character> Characters(std::string_view text) {
  std::vector<Character> out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t value = 0;
    std::size_t length = utf8::Decode(text, at, value);
    if (length == 0) {
      // Byte 0xFF becomes 0x1100FF, so it matches another stray 0xFF but never the character
      // U+00FF.
      value = kStrayByteBase + static_cast<unsigned char>(text[at]);
      length = 1;
    }
    out.push_back({Fold(value), at, at + length});
    at += length;
  }
  return out;
}

bool MatchesAt(const std::vector<Character>& text, std::size_t at, const std::vector<Character>& search) {
  // at must not exceed text.size(), or the unsigned subtraction would wrap round and let the loop
  // read past the end.
  if (text.size() - at < search.size()) return false;
  for (std::size_t i = 0; i < search.size(); ++i)
    if (text[at + i].folded != search[i].folded) return false;
  return true;
}

}  // namespace

bool StringHelpers::EqualsIgnoreCase(std::optional<std::string_view> a, std::optional<std::string_view> b) {
  if (!a || !b) return !a && !b;
  const auto left = Characters(*a);
  const auto right = Characters(*b);
  // MatchesAt tests only a prefix, so without this check "Korvi" would equal "Korv".
  if (left.size() != right.size()) return false;
  return MatchesAt(left, 0, right);
}

std::string StringHelpers::ReplaceIgnoreCase(std::string_view text, std::string_view search,
                                             std::string_view replacement) {
  const auto characters = Characters(text);
  const auto pattern = Characters(search);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < characters.size();) {
    if (MatchesAt(characters, i, pattern)) {
      out.append(replacement);
      // An empty pattern matches everywhere, so the current character must still be copied and i
      // moved by one, or the loop would never end.
      if (!pattern.empty()) {
        i += pattern.size();
        continue;
      }
    }
    out.append(text.substr(characters[i].begin, characters[i].end - characters[i].begin));
    ++i;
  }
  if (pattern.empty()) out.append(replacement);
  return out;
}

std::size_t IgnoreCaseTextComparer::operator()(std::string_view text) const {
  // FNV-1a over the folded characters.
  std::size_t hash = 14695981039346656037ull;
  for (const Character& c : Characters(text)) {
    hash ^= c.folded;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace korvi
