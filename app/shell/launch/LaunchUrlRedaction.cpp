#include "app/shell/launch/LaunchUrlRedaction.h"

#include <array>
#include <vector>

#include "app/shell/helpers/AppHelpers.h"
#include "app/shell/launch/ShellTexts.h"
#include "foundation/text/AsciiCase.h"

namespace korvi {

namespace {

// The name as a reader might understand it: escapes decoded, lower case.
std::string NormalName(std::string_view name) {
  return ascii::ToLower(AppHelpers::PercentDecode(name));
}

bool IsSecret(std::string_view name) {
  static constexpr std::array kSecrets = {shell_text::kPasswordParam, shell_text::kLaunchTextParam};
  const std::string normal = NormalName(name);
  for (const auto secret : kSecrets)
    if (normal == secret) return true;
  return false;
}

// The user part of the first address in text that has one: where it starts
// (after "//") and where it ends (after its last '@'); npos when none has.
struct UserPart {
  std::size_t begin = std::string_view::npos;
  std::size_t end = std::string_view::npos;
};

UserPart FindUserPart(std::string_view text) {
  for (std::size_t slashes = text.find("//"); slashes != std::string_view::npos;
       slashes = text.find("//", slashes + 2)) {
    const std::size_t begin = slashes + 2;
    const std::size_t authorityEnd = text.find_first_of("/?#\\", begin);
    const std::string_view authority = text.substr(begin, authorityEnd - begin);
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) return {begin, begin + at + 1};
  }
  return {};
}

// The text with the user part of each address shown as removed.
std::string RedactUserParts(std::string_view text) {
  std::string out;
  for (;;) {
    const UserPart part = FindUserPart(text);
    if (part.begin == std::string_view::npos) break;
    out.append(text.substr(0, part.begin)).append(kRedactedValue).append("@");
    text.remove_prefix(part.end);
  }
  out.append(text);
  return out;
}

// A parameter's value as logged: its user parts removed, found under however
// many layers of escapes they hide (then shown decoded, as a reader reads it).
std::string RedactedValue(std::string_view value) {
  if (FindUserPart(value).begin != std::string_view::npos) return RedactUserParts(value);
  std::string decoded(value);
  for (int layer = 0; layer < kMaxEscapeLayers; ++layer) {
    decoded = AppHelpers::PercentDecode(decoded);
    if (FindUserPart(decoded).begin != std::string_view::npos) return RedactUserParts(decoded);
  }
  return std::string(value);
}

}  // namespace

std::string RedactLaunchUrl(std::string_view url) {
  const std::size_t mark = url.find('?');
  if (mark == std::string_view::npos) return RedactUserParts(url);
  std::string out = RedactUserParts(url.substr(0, mark + 1));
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
    } else if (eq != std::string_view::npos) {
      out.append(piece.substr(0, eq + 1)).append(RedactedValue(piece.substr(eq + 1)));
    } else {
      out.append(piece);
    }
    if (i + 1 < pieces.size()) out.push_back('&');
  }
  out.append(RedactUserParts(fragment));
  return out;
}

}  // namespace korvi
