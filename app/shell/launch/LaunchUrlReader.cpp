// SessionList::ParseLaunchUrl: a launch link's query read into a session of
// the recent list. The link comes from outside the app: its password and
// launch text only ever reach the session's fields in memory, never a log
// line or the settings.
#include <fmt/format.h>

#include <string>
#include <utility>

#include "app/shell/helpers/AppHelpers.h"
#include "app/shell/launch/LaunchUrlError.h"
#include "app/shell/launch/ShellTexts.h"
#include "app/shell/sessions/SessionList.h"
#include "app/shell/ShellLog.h"
#include "foundation/logging/LogModules.h"
#include "foundation/text/AsciiCase.h"
#include "foundation/text/EscapedText.h"

namespace korvi {

namespace {

namespace text = shell_text;

std::string Param(const std::map<std::string, std::string>& query, std::string_view name) {
  return AppHelpers::GetValueOrDefault(query, std::string(name), "");
}

// A parameter whose value is used as text: given without '=' it has none, so
// the parser's placeholder never becomes a host, a name or a password.
std::string TextParam(const std::map<std::string, std::string>& query, std::string_view name) {
  std::string value = Param(query, name);
  if (value == AppHelpers::kNoValuePlaceholder) value.clear();
  return value;
}

std::string TrimLower(std::string_view value) {
  const char* space = " \t\r\n\v\f";
  const std::size_t first = value.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  const std::size_t last = value.find_last_not_of(space);
  return ascii::ToLower(value.substr(first, last - first + 1));
}

const text::ProtocolFamily* FamilyOf(const std::string& keyword) {
  for (const text::ProtocolFamily* family : {&text::kPlainFamily, &text::kSecureFamily})
    for (std::size_t i = 0; i < family->count; ++i)
      if (keyword == family->keywords[i]) return family;
  return nullptr;
}

// The host without a port. A bracketed IPv6 literal keeps its brackets and
// loses only what follows them; an unbracketed text with several ':' is an
// IPv6 literal without a port and is kept whole.
std::string HostWithoutPort(const std::string& host) {
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close != std::string::npos) return host.substr(0, close + 1);
  }
  const std::size_t colon = host.find(':');
  if (colon == std::string::npos) return host;
  if (host.find(':', colon + 1) != std::string::npos && host.front() != '[') return host;
  return host.substr(0, colon);
}

std::string_view QueryOf(std::string_view url) {
  const std::size_t mark = url.find('?');
  if (mark == std::string_view::npos) return {};
  std::string_view query = url.substr(mark + 1);
  return query.substr(0, query.find('#'));
}

}  // namespace

std::shared_ptr<HostSession> SessionList::ParseLaunchUrl(std::string_view url) {
  const auto query = AppHelpers::ParseQueryString(QueryOf(url));
  std::string host = TextParam(query, text::kHostParam);
  const std::string protocol = Param(query, text::kProtocolParam);
  std::string target = TextParam(query, text::kTargetParam);
  const std::string display = TextParam(query, text::kDisplayNameParam);
  const std::string suffix = TextParam(query, text::kTargetSuffixParam);
  const std::string recording = TextParam(query, text::kRecordingParam);
  std::string user = TextParam(query, text::kUserNameParam);
  std::string password = TextParam(query, text::kPasswordParam);
  const std::string launchFlag = Param(query, text::kLaunchFlagParam);
  const std::string recordingDisplay = TextParam(query, text::kRecordingDisplayNameParam);
  const std::string noCredentials = Param(query, text::kNoCredentialsParam);
  const std::string launchOption = Param(query, text::kLaunchOptionParam);
  const std::string launchText = TextParam(query, text::kLaunchTextParam);

  // What is stored, shown and logged of the link is one line of plain text:
  // a link whose text would end a line or drive a terminal is refused whole.
  const std::pair<std::string_view, const std::string*> shownTexts[] = {
      {text::kHostParam, &host},
      {text::kTargetParam, &target},
      {text::kTargetSuffixParam, &suffix},
      {text::kRecordingParam, &recording},
      {text::kUserNameParam, &user},
      {text::kDisplayNameParam, &display},
      {text::kRecordingDisplayNameParam, &recordingDisplay},
  };
  for (const auto& [name, value] : shownTexts) {
    if (ContainsControlCharacter(*value)) throw LaunchUrlError(fmt::format(fmt::runtime(text::kControlCharacter), name));
  }
  if (!suffix.empty()) target = std::string(text::kTargetPrefix) + suffix;
  if (host.empty()) throw LaunchUrlError(std::string(text::kHostMissing));
  if (recording.empty() && target.empty()) throw LaunchUrlError(std::string(text::kTargetMissing));
  if (protocol.empty()) throw LaunchUrlError(std::string(text::kProtocolMissing));

  const std::size_t bar = protocol.find('|');
  const std::string keyword = TrimLower(std::string_view(protocol).substr(0, bar));
  if (keyword == text::kReservedKeyword) throw LaunchUrlError(std::string(text::kReservedProtocol));
  const text::ProtocolFamily* family = FamilyOf(keyword);
  if (family == nullptr) throw LaunchUrlError(fmt::format(fmt::runtime(text::kUnknownProtocol), keyword));

  int32_t port = family->defaultPort;
  if (bar != std::string::npos) {
    // Spaces around the number are allowed, as around the keyword.
    const auto parsed = ParseInt32(TrimLower(std::string_view(protocol).substr(bar + 1)));
    // Only a real TCP port is taken.
    if (!parsed || *parsed < 1 || *parsed > 65535) throw LaunchUrlError(std::string(text::kInvalidPort));
    port = *parsed;
  }

  host = HostWithoutPort(host);
  if (host.empty()) throw LaunchUrlError(std::string(text::kHostMissing));

  const HostSessionKind kind = target.empty() ? HostSessionKind::Recording : HostSessionKind::Host;
  const std::string& sessionTarget = target.empty() ? recording : target;
  const std::string& sessionDisplay = kind == HostSessionKind::Host ? display : recordingDisplay;
  if (!noCredentials.empty()) {
    user.clear();
    password.clear();
  }

  auto session = GetOrAdd(std::string(family->keywords[0]), host, port, kind, sessionTarget, user, password,
                          sessionDisplay, launchOption, launchText);
  if (!launchFlag.empty()) session->SetLaunchFlag(true);
  ShellLog().Info(log_module::kApp, "Launch link opens {0}", session->ToString());
  return session;
}

}  // namespace korvi
