// Every text and number of the web-console view and its intercept that is
// ours to choose, in one table: the request marker, the registry key, the
// excluded requests, the authentication method names, the form fields and
// login paths, the scripts, the alert texts and the limits.
#pragma once

#include <string_view>

#include "foundation/settings/SharedSettingKeys.h"

// The request property that tells the intercept a request is handled
// already, and the value it holds (the probe marks its request the same way).
namespace korvi::korvi_http_protocol {
constexpr const char* kPropertyKey = "KorviHTTPProtocolHandled";
constexpr int kHandledMarker = 941;
}  // namespace korvi::korvi_http_protocol

namespace korvi::webview_text {

// Logger.
constexpr const char* kLoggerName = "Korvi.WebViewControl";

// Intercept: the registry key of a host and port, the protocol class's name,
// and the requests it never takes.
constexpr std::string_view kRegistryKeyFormat = "{0}:{1}";
constexpr const char* kProtocolClassName = "KorviHTTPProtocol";
// The app's own URL scheme: its links are launch links, never console pages.
constexpr std::string_view kAppUrlScheme = "korvi";
constexpr std::string_view kExcludedScheme = kAppUrlScheme;
constexpr std::string_view kExcludedText = "/favicon.ico";
// The platform's names of the authentication methods.
constexpr const char* kMethodHttpBasic = "NSURLAuthenticationMethodHTTPBasic";
constexpr const char* kMethodHttpDigest = "NSURLAuthenticationMethodHTTPDigest";
constexpr const char* kMethodNtlm = "NSURLAuthenticationMethodNTLM";
constexpr const char* kMethodServerTrust = "NSURLAuthenticationMethodServerTrust";
constexpr const char* kMethodHtmlForm = "NSURLAuthenticationMethodHTMLForm";
constexpr const char* kMethodOther = "NSURLAuthenticationMethodDefault";
constexpr std::string_view kBadAnswerMessage = "The answer to a challenge has an unexpected number of entries.";

// Helpers: the port error, the key-value list's separator, the tag opener.
constexpr std::string_view kNoDefaultPortMessage = "The URL's scheme has no default port.";
constexpr char kKeyValueSeparator = ';';
constexpr std::string_view kTagOpener = "<";

// View: the interface file, the consoles' generations, the form and the login pages.
constexpr const char* kInterfaceName = "KorviWebViewController";
constexpr int kModernConsoleVersion = 10;
constexpr int kOlderConsoleFallback = 9;
constexpr std::string_view kUserNameField = "username";
constexpr std::string_view kPasswordField = "password";
constexpr std::string_view kResetText = "/logoff";
constexpr std::string_view kModernLoginPath = "/console/login";
constexpr std::string_view kOlderLoginPath = "/login.aspx";
constexpr std::string_view kOlderLoginPathB = "/console/login.aspx";
constexpr std::string_view kNotLoginQueryKey = "changepassword";
constexpr std::string_view kLoginMarkerA = "id=\"username\"";
constexpr std::string_view kLoginMarkerB = "id=\"password\"";
// The user agent the app registered at launch.
constexpr const char* kUserAgentKey = setting_key::kUserAgent;
// Scripts: function bodies run with three arguments passed as data, never
// as script text: user and password (each percent-encoded) and host, the
// console's host in lower case; a page on any other host is left alone.
constexpr std::string_view kScriptArgUser = "user";
constexpr std::string_view kScriptArgPassword = "password";
constexpr std::string_view kScriptArgHost = "host";
// Put before each template.
constexpr std::string_view kFillOnHostOnly =
    "if(location.hostname.toLowerCase().replace(/^\\[|\\]$/g,'')!==host)return;";
constexpr std::string_view kModernFillScript =
    "var u=document.getElementById('username'),p=document.getElementById('password');"
    "if(u&&p){u.value=decodeURIComponent(user);p.value=decodeURIComponent(password);}";
constexpr std::string_view kModernSubmitScript =
    "var u=document.getElementById('username'),p=document.getElementById('password');"
    "if(u&&p){u.value=decodeURIComponent(user);p.value=decodeURIComponent(password);u.form.submit();}";
constexpr std::string_view kOlderFillScript =
    "var f=document.forms[0];if(f){f.username.value=decodeURIComponent(user);"
    "f.password.value=decodeURIComponent(password);}";
constexpr std::string_view kOlderSubmitScript =
    "var f=document.forms[0];if(f){f.username.value=decodeURIComponent(user);"
    "f.password.value=decodeURIComponent(password);f.submit();}";

// Bar items and alerts.
constexpr const char* kBackTitle = "Back";
constexpr const char* kCloseTitle = "Close";
constexpr const char* kErrorTitle = "Web console";
constexpr const char* kDismissTitle = "OK";
constexpr const char* kCancelTitle = "Cancel";
constexpr const char* kSignInTitle = "Sign in";
constexpr std::string_view kSignInFormat = "The web console at {0} asks you to sign in.";
// The sign-in asked again after the console refused what was given.
constexpr std::string_view kSignInFailedFormat =
    "The web console at {0} did not accept the user name or password. Try again.";
// The sign-in prompt's option to keep what the user types beyond this run.
constexpr const char* kKeepSignInCaption = "Keep the password for this console";
constexpr const char* kCertificateTitle = "Certificate";
constexpr const char* kAcceptTitle = "Continue";
constexpr std::string_view kRecoverableCertificateFormat =
    "The certificate of {0}:{1} is not trusted. Continue anyway?";
constexpr std::string_view kFatalCertificateFormat = "The certificate of {0}:{1} cannot be used (result {2}).";
constexpr std::string_view kFormSignInFormat = "Sign in to the web console at {0} with the saved user name?";
// Asked after a sign-in form was sent, before its password is kept.
constexpr const char* kSaveFormTitle = "Save password";
constexpr std::string_view kSaveFormFormat = "Save the password of {0} for the web console at {1}?";
constexpr const char* kSaveFormConfirm = "Save";
constexpr const char* kSaveFormDecline = "Not now";

}  // namespace korvi::webview_text
