// Every text of the app shell that is ours to choose, in one table: the
// launch link's parameter names and protocol keywords, the target prefix,
// the link's failure messages, the stored list's entry names, the key and
// log formats, the settings keys and labels, and the credential realm.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "transports/registry/ConnectDefaults.h"
#include "transports/registry/SchemeNames.h"
#include "foundation/settings/SharedSettingKeys.h"

namespace korvi::shell_text {

// Launch-link parameter names. Names are compared in lower case, so they are
// written in lower case.
constexpr std::string_view kHostParam = "host";
constexpr std::string_view kProtocolParam = "protocol";
constexpr std::string_view kTargetParam = "target";
constexpr std::string_view kDisplayNameParam = "displayname";
constexpr std::string_view kTargetSuffixParam = "targetsuffix";
constexpr std::string_view kRecordingParam = "recording";
constexpr std::string_view kUserNameParam = "username";
constexpr std::string_view kPasswordParam = "password";
constexpr std::string_view kLaunchFlagParam = "launchflag";
constexpr std::string_view kRecordingDisplayNameParam = "recordingname";
constexpr std::string_view kNoCredentialsParam = "nocredentials";
constexpr std::string_view kLaunchOptionParam = "launchoption";
constexpr std::string_view kLaunchTextParam = "launchtext";

// Protocol keywords: the scheme names of the transport kinds. The first
// keyword of a family is the name the session connects with.
struct ProtocolFamily {
  std::array<std::string_view, 3> keywords;
  std::size_t count;
  int32_t defaultPort;
};
// WebSocket over plain TCP (kind 1), plain TCP (kind 3) and the further plain name.
constexpr ProtocolFamily kPlainFamily{
    {scheme_name::kWebSocket, scheme_name::kTcp, connect_defaults::kPlainSchemeName}, 3, connect_defaults::kPlainPort};
// WebSocket over TLS (kind 2) and TLS (kind 4).
constexpr ProtocolFamily kSecureFamily{
    {scheme_name::kSecureWebSocket, scheme_name::kTls, ""}, 2, connect_defaults::kSecurePort};
// Kind 5: no transport and no sign-in, so a link may not ask for it.
constexpr std::string_view kReservedKeyword = scheme_name::kLocal;

// The target a target suffix makes: this prefix, then the suffix.
constexpr std::string_view kTargetPrefix = "hostid:";

// The launch link's failure messages; the unknown-protocol one shows the keyword ({0}).
constexpr std::string_view kHostMissing = "The link does not name a host.";
constexpr std::string_view kTargetMissing = "The link names neither a target nor a recording.";
constexpr std::string_view kProtocolMissing = "The link does not name a protocol.";
constexpr std::string_view kReservedProtocol = "The link asks for a protocol that cannot be opened from a link.";
constexpr std::string_view kUnknownProtocol = "The link's protocol \"{0}\" is not known.";
constexpr std::string_view kInvalidPort = "The link's port is not a number.";
// A text of the link that would be stored, shown or logged holds a line end,
// a terminal escape or another control character; {0} names the parameter.
constexpr std::string_view kControlCharacter = "The link's {0} holds a control character.";

// Stored host list: entry names (three shared with the link's parameters),
// kind texts and the recent list's settings key.
constexpr std::string_view kProtocolEntry = "protocol";
constexpr std::string_view kHostEntry = "host";
constexpr std::string_view kPortEntry = "port";
constexpr std::string_view kKindEntry = "kind";
constexpr std::string_view kTargetEntry = "target";
constexpr std::string_view kUserEntry = kUserNameParam;
constexpr std::string_view kDisplayEntry = kDisplayNameParam;
constexpr std::string_view kKeyEntry = "key";
constexpr std::string_view kLaunchTextEntry = "launchtext";
constexpr std::string_view kLastUseEntry = "lastuse";
constexpr std::string_view kLaunchOptionEntry = kLaunchOptionParam;
constexpr std::string_view kHostKindText = "host";
constexpr std::string_view kRecordingKindText = "recording";
constexpr std::string_view kRecentListKey = "RecentHosts";
// Dates in the stored list: UTC, to the second.
constexpr const char* kLastUseFormat = "%Y-%m-%dT%H:%M:%SZ";

// Session key: protocol, host, port, target and user name, each with '%' and
// '|' escaped so that no two sessions share a key.
constexpr std::string_view kKeyFormat = "{0}|{1}|{2}|{3}|{4}";
// A session in a log line: target, kind, host, protocol, port and user name,
// never the password or the launch text.
constexpr std::string_view kSessionLogFormat = "{0} ({1}) at {2} over {3}:{4} as '{5}'";
// A host as shown, and a stored port.
constexpr std::string_view kHostDisplayFormat = "{0}";

// General settings: keys, defaults and labels.
constexpr std::string_view kMaximumListSizeKey = "MaximumListSize";
constexpr std::string_view kManageVisualEffectsKey = "ManageVisualEffects";
constexpr std::string_view kSuppressHostInputKey = "SuppressHostInput";
constexpr std::string_view kBlankHostScreenKey = "BlankHostScreen";
constexpr std::string_view kFormsAuthAutoLogonKey = "FormsAuthAutoLogon";
constexpr std::string_view kDefaultMaximumListSize = "10";
constexpr std::string_view kListSizeFormat = "{0}";
constexpr std::string_view kListSizeLabelFormat = "{0} entries";
constexpr double kListSizeMinimum = 1;
constexpr double kListSizeMaximum = 50;
constexpr double kListSizeStep = 1;
constexpr std::string_view kVersionInfoKey = setting_key::kShortVersion;
constexpr std::string_view kVersionLabelFormat = "Version {0}";

// Stored credentials: the app's own realm and authentication method.
constexpr std::string_view kCredentialRealm = "Korvi gateway sign-in";
constexpr std::string_view kAuthenticationMethod = "KorviGatewayPassword";
// The credential page's count label.
constexpr std::string_view kCredentialCountFormat = "{0} stored";

// Help: the screen's interface file and the help page in the bundle.
constexpr std::string_view kHelpInterfaceName = "HelpScreen";
constexpr std::string_view kHelpDocumentPath = "Help/index.html";

}  // namespace korvi::shell_text
