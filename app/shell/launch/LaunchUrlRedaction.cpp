#include "app/shell/launch/LaunchUrlRedaction.h"

#include <array>
#include <cctype>
#include <vector>

#include "app/shell/helpers/AppHelpers.h"
#include "app/shell/launch/ShellTexts.h"

namespace korvi {

namespace {

// The name as a reader might understand it: escapes decoded, lower case.
std::string NormalName(std::string_view name) {
  std::string out = AppHelpers::PercentDecode(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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
  const std::vector<std::string_view> pieces = AppHelpers::QueryPieces(query);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    const std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos && IsSecret(piece.substr(0, eq))) {
      out.append(piece.substr(0, eq + 1)).append(kRedactedValue);
    } else {
      out.append(piece);
    }
    if (i + 1 < pieces.size()) out.push_back('&');
  }
  out.append(fragment);
  return out;
}

}  // namespace korvi
