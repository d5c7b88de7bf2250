#include "foundation/text/StringHelpers.h"

#include <cwctype>
#include <vector>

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

// Length and value of the UTF-8 sequence at text[at], or 0 when it is not a
// valid, shortest-form sequence.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& value) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    value = lead;
    return 1;
  }
  std::size_t length;
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

char32_t Fold(char32_t c) {
  if (c >= kStrayByteBase) return c;
  return static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
}

std::vector<Character> Characters(std::string_view text) {
  std::vector<Character> out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t value = 0;
    std::size_t length = DecodeUtf8(text, at, value);
    if (length == 0) {
      value = kStrayByteBase + static_cast<unsigned char>(text[at]);
      length = 1;
    }
    out.push_back({Fold(value), at, at + length});
    at += length;
  }
  return out;
}

bool MatchesAt(const std::vector<Character>& text, std::size_t at, const std::vector<Character>& search) {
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
