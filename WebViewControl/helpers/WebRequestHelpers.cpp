/*
 * Takes URLs, queries, key-value lists and page text apart by plain scanning, and writes queries
 * and Basic headers. The functions keep no state between calls. GetPort underlies
 * ProtectionSpaceFor, and ParseKeyValueList cuts a list into items that TryParseKeyValue judges
 * one by one. Malformed list items and unclosed tags are passed over quietly, while a port that
 * cannot be determined throws.
 */
#include "WebViewControl/helpers/WebRequestHelpers.h"

#include <charconv>

#include "WebViewControl/helpers/WebViewTexts.h"
#include "foundation/text/AsciiCase.h"
#include "foundation/text/PercentEscapes.h"
#include "foundation/text/QueryText.h"
#include "platform/http/HttpUrl.h"
#include "platform/urlloading/HttpBasicAuthorization.h"

namespace korvi {

namespace text = webview_text;

int32_t WebRequestHelpers::GetPort(const std::optional<std::string>& urlText) {
  if (!urlText) return 0;
  const auto url = HttpUrl::Parse(*urlText);
  if (!url || url->host.empty()) return 0;
  // The authority as written: after "scheme://", any user part, then the host.
  const std::string& absolute = url->absolute;
  const auto start = absolute.find("://");
  if (start == std::string::npos) return 0;
  std::size_t at = start + 3;
  // With no path, query or fragment, find_first_of gives npos, which min turns into the end of the
  // text.
  const std::size_t authorityEnd = std::min(absolute.find_first_of("/?#", at), absolute.size());
  if (const auto user = absolute.rfind('@', authorityEnd); user != std::string::npos && user >= at) at = user + 1;
  // Needs url->host to be exactly as long as the host written in the address; a difference would
  // miss the colon.
  at += url->host.size();
  if (at < absolute.size() && absolute[at] == ':') {
    // The number runs to the path, query or fragment, whichever comes first.
    const std::size_t end = std::min(absolute.find_first_of("/?#", at + 1), absolute.size());
    int32_t port = 0;
    const char* first = absolute.data() + at + 1;
    const char* last = absolute.data() + end;
    const auto [ptr, error] = std::from_chars(first, last, port);
    // The whole stretch must be digits of a number up to 65535. An empty one or "80x" reaches the
    // throw below instead of falling back to the scheme's port.
    if (error == std::errc() && ptr == last && port >= 0 && port <= 65535) return port;
    throw WebRequestError(std::string(text::kNoDefaultPortMessage));
  }
  if (url->scheme == "http") return 80;
  if (url->scheme == "https") return 443;
  throw WebRequestError(std::string(text::kNoDefaultPortMessage));
}

std::optional<ProtectionSpace> WebRequestHelpers::ProtectionSpaceFor(const std::string& urlText) {
  const auto url = HttpUrl::Parse(urlText);
  if (!url || (url->scheme != "http" && url->scheme != "https")) return std::nullopt;
  ProtectionSpace space;
  space.host = url->host;
  space.port = GetPort(urlText);
  space.protocol = url->scheme;
  // A login form names no realm, so the host stands in for it.
  space.realm = url->host;
  space.authenticationMethod = text::kMethodHtmlForm;
  return space;
}

std::map<std::string, std::string> WebRequestHelpers::ParseQueryString(const std::string& query) {
  // The shell's reader of launch-link queries follows the same rules.
  return query::Parse(query);
}

std::string WebRequestHelpers::EscapeUriComponent(const std::string& raw) {
  return percent::Encode(raw);
}

std::string WebRequestHelpers::BuildQueryString(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // Once a pair is written the text holds at least its "=", so an empty text marks the first
    // pair even when names and values are empty.
    if (!out.empty()) out += '&';
    out += EscapeUriComponent(key) + "=" + EscapeUriComponent(value);
  }
  return out;
}

bool WebRequestHelpers::TryParseKeyValue(const std::string& item, std::string& key, std::string& value) {
  // Cleared before any check, so a caller never sees old contents after a false return.
  key.clear();
  value.clear();
  if (item.empty()) return false;
  // name = value, or name = "value": a name of letters, digits, "_", "." and
  // "-"; a value without quotes; blanks around each part.
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  auto isNameChar = [](char c) {
    return ascii::IsLetterOrDigit(c) || c == '_' || c == '.' || c == '-';
  };
  std::size_t at = 0;
  const std::size_t size = item.size();
  while (at < size && isBlank(item[at])) ++at;
  const std::size_t nameStart = at;
  while (at < size && isNameChar(item[at])) ++at;
  if (at == nameStart) return false;
  const std::string name = item.substr(nameStart, at - nameStart);
  while (at < size && isBlank(item[at])) ++at;
  if (at >= size || item[at] != '=') return false;
  ++at;
  while (at < size && isBlank(item[at])) ++at;
  std::size_t end = size;
  while (end > at && isBlank(item[end - 1])) --end;
  // The end > at tests keep a single quote from being removed twice: for x=" the first line moves
  // at up to end, the second does nothing, and the value is empty.
  if (end > at && item[at] == '"') ++at;
  if (end > at && item[end - 1] == '"') --end;
  const std::string found = item.substr(at, end - at);
  // A quote still left is inside the value, as in x=a"b, and fails the item.
  if (found.find('"') != std::string::npos) return false;
  key = name;
  value = found;
  return true;
}

std::map<std::string, std::string> WebRequestHelpers::ParseKeyValueList(const std::string& list) {
  std::map<std::string, std::string> values;
  std::size_t start = 0;
  // The <= lets the empty piece after a final separator, or an empty list, go through once;
  // TryParseKeyValue refuses it, and start then passes the size and ends the loop.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(text::kKeyValueSeparator, start), list.size());
    std::string key;
    std::string value;
    // Names are folded to lower case, so "A=1; a=3" leaves one entry, a with 3.
    if (TryParseKeyValue(list.substr(start, end - start), key, value)) values[ascii::ToLower(key)] = value;
    start = end + 1;
  }
  return values;
}

std::vector<std::string> WebRequestHelpers::ExtractTags(const std::string& page, const std::string& tagName) {
  std::vector<std::string> tags;
  const std::string opener = std::string(text::kTagOpener) + tagName;
  std::size_t from = 0;
  for (;;) {
    const auto open = page.find(opener, from);
    if (open == std::string::npos) break;
    const auto close = page.find('>', open + opener.size());
    // Without a closing ">" here there is none further on either, so the search ends.
    if (close == std::string::npos) break;
    tags.push_back(page.substr(open, close - open + 1));
    from = close + 1;
  }
  return tags;
}

std::string BuildBasicAuthorizationHeader(const UrlCredential& credential) {
  return HttpBasicAuthorization(credential.user, credential.password);
}

}  // namespace korvi
