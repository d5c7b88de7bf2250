#include "app/shell/launch/LaunchUrlRedaction.h"

#include <array>
#include <cctype>

#include "app/shell/launch/ShellTexts.h"

namespace korvi {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The name as a reader might understand it: escapes decoded, lower case.
std::string NormalName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '%' && i + 2 < name.size()) {
      const int high = HexValue(name[i + 1]);
      const int low = HexValue(name[i + 2]);
      if (high >= 0 && low >= 0) {
        c = static_cast<char>(high * 16 + low);
        i += 2;
      }
    } else if (c == '+') {
      c = ' ';
    }
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

bool IsSecret(std::string_view name) {
  static constexpr std::array kSecrets = {shell_text::kPasswordParam, shell_text::kLaunchTextParam};
  const std::string normal = NormalName(name);
  for (const auto secret : kSecrets)
    if (normal == secret) return true;
  return false;
}

}  // namespace

std::string RedactLaunchUrl(std::string_view url) {
  const std::size_t mark = url.find('?');
  if (mark == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, mark + 1));
  std::string_view rest = url.substr(mark + 1);
  const std::size_t hash = rest.find('#');
  const std::string_view query = rest.substr(0, hash);
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : rest.substr(hash);
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    const std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos && IsSecret(piece.substr(0, eq))) {
      out.append(piece.substr(0, eq + 1)).append(kRedactedValue);
    } else {
      out.append(piece);
    }
    if (end < query.size()) out.push_back('&');
    start = end + 1;
  }
  out.append(fragment);
  return out;
}

}  // namespace korvi
