/*
 * Turns the form's fields into a console URL and back, and carries a save from field check to
 * stored entry. Save tests the fields and looks for duplicates in a freshly read list, then starts
 * a validator; OnProbeCompleted writes the entry only when the result is Valid. While probing_ is
 * set, Save does nothing and Cancel stops the probe instead of closing the form. The validator's
 * questions arrive through AskTrust and AskCredential and leave as Prompt events.
 */
#include "app/shell/webconsole/WebConsoleFormPresenter.h"

#include <fmt/format.h>

#include "WebViewControl/helpers/WebViewTexts.h"
#include "app/shell/sessions/SessionList.h"
#include "app/shell/webconsole/WebConsoleTexts.h"
#include "platform/http/HostNameSyntax.h"
#include "platform/http/HttpUrl.h"

namespace korvi {
namespace text = webconsole_text;
namespace {

// The result points into the caller's characters, so it must not outlive them; text of nothing but
// blanks gives an empty view.
std::string_view Trimmed(std::string_view value) {
  const auto first = value.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = value.find_last_not_of(" \t\r\n");
  return value.substr(first, last - first + 1);
}

std::string_view DefaultPort(int scheme) {
  return scheme == WebConsoleFormPresenter::kSecureScheme ? text::kPortTextA : text::kPortTextB;
}

}  // namespace

WebConsoleFieldCheck WebConsoleFormPresenter::Check(const WebConsoleFormFields& fields) {
  WebConsoleFieldCheck check;
  check.nameValid = !Trimmed(fields.name).empty();
  // An empty field is neither valid nor wrong: it blocks saving without being marked. So "" leaves
  // both flags false, while "70000" sets portWrong.
  if (!Trimmed(fields.port).empty()) {
    const auto port = ParseInt32(fields.port);
    check.portValid = port && *port >= 1 && *port <= 65535;
    check.portWrong = !check.portValid;
  }
  if (!Trimmed(fields.address).empty()) {
    check.addressValid = IsValidHostName(fields.address);
    check.addressWrong = !check.addressValid;
  }
  return check;
}

std::string WebConsoleFormPresenter::ConsoleUrl(const WebConsoleFormFields& fields) {
  const bool secure = fields.scheme == kSecureScheme;
  const std::string_view scheme = secure ? text::kSchemeA : text::kSchemeB;
  // An IPv6 address goes into a URL in brackets, so its colons are not
  // taken for the port's.
  std::string address = fields.address;
  // For example "fe80::1" becomes "[fe80::1]", while an address that already starts with a bracket
  // stays as it is.
  if (address.find(':') != std::string::npos && !address.starts_with('[')) address = "[" + address + "]";
  // Leaving out the default port gives one spelling per console, which the duplicate search needs
  // because it compares whole URLs as text.
  if (fields.port == DefaultPort(fields.scheme)) return fmt::format("{}://{}", scheme, address);
  return fmt::format("{}://{}:{}", scheme, address, fields.port);
}

std::optional<WebConsoleFormFields> WebConsoleFormPresenter::FieldsOf(const std::string& url) {
  const auto parsed = HttpUrl::Parse(url);
  if (!parsed) return std::nullopt;
  WebConsoleFormFields fields;
  const bool secure = parsed->scheme == text::kSchemeA;
  fields.scheme = secure ? kSecureScheme : kPlainScheme;
  // A negative port means the URL names none. The scheme's default is filled in then, which
  // ConsoleUrl drops again; with any other scheme the port stays empty and Check does not pass it.
  if (parsed->port >= 0) {
    fields.port = std::to_string(parsed->port);
  } else if (secure || parsed->scheme == text::kSchemeB) {
    fields.port = std::string(DefaultPort(fields.scheme));
  }
  fields.address = parsed->host;
  return fields;
}

WebConsoleFormPresenter::WebConsoleFormPresenter(std::optional<int> editIndex) : edit_index_(editIndex) {
  fields_.scheme = kSecureScheme;
  fields_.port = std::string(text::kPortTextA);
  // The defaults set above remain when adding, and also when the saved URL cannot be parsed.
  if (!edit_index_) return;
  if (const auto entry = consoles_.TryGetAt(*edit_index_)) {
    saved_url_ = entry->Url;
    if (auto fields = FieldsOf(entry->Url)) fields_ = std::move(*fields);
    // Set after the move, since FieldsOf leaves the name empty and would wipe it.
    fields_.name = entry->Name;
  }
}

WebConsoleFormPresenter::~WebConsoleFormPresenter() {
  *alive_ = false;
  // Both links are cut before the members are destroyed, so the validator cannot call back into a
  // presenter that is going away.
  completed_.Close();
  if (validator_) validator_->SetPrompts(nullptr);
}

void WebConsoleFormPresenter::SetName(std::string name) {
  fields_.name = std::move(name);
  Changed.Raise(NoArgs{});
}

void WebConsoleFormPresenter::SetAddress(std::string address) {
  fields_.address = std::move(address);
  Changed.Raise(NoArgs{});
}

void WebConsoleFormPresenter::SetPort(std::string port) {
  fields_.port = std::move(port);
  Changed.Raise(NoArgs{});
}

void WebConsoleFormPresenter::SetScheme(int scheme) {
  // Any value other than kSecureScheme counts as plain.
  fields_.scheme = scheme == kSecureScheme ? kSecureScheme : kPlainScheme;
  fields_.port = std::string(DefaultPort(fields_.scheme));
  Changed.Raise(NoArgs{});
}

void WebConsoleFormPresenter::Save() {
  if (probing_ || !Checked().CanSave()) return;
  // Consoles saved elsewhere since the form opened must count in the duplicate checks.
  consoles_.Reload();
  const std::string url = ConsoleUrl(fields_);
  const int index = consoles_.IndexOfUrl(url);
  // An edited console may keep its own URL: editing index 2, a match at 2 passes and a match at 0
  // is refused.
  if (index != -1 && !(edit_index_ && index == *edit_index_)) {
    Alert.Raise(std::string(text::kDuplicateUrl));
    return;
  }
  // Adding under the name of another saved console would overwrite it.
  if (!edit_index_ && consoles_.TryGetByName(fields_.name).has_value()) {
    Alert.Raise(std::string(text::kDuplicateName));
    return;
  }
  completed_.Close();
  validator_ = std::make_unique<WebConsoleValidator>(url);
  validator_->SetPrompts(this);
  completed_ = validator_->Completed.Subscribe([this](const WebConsoleValidationEventArgs& a) { OnProbeCompleted(a); });
  // Set before Start, so that a completion raised inside Start is not overwritten by a late true.
  probing_ = true;
  Changed.Raise(NoArgs{});
  validator_->Start();
}

void WebConsoleFormPresenter::Cancel() {
  if (probing_) {
    // probing_ stays set here; OnProbeCompleted clears it when the result comes in.
    if (validator_) validator_->Cancel();
    return;
  }
  Closed.Raise(NoArgs{});
}

void WebConsoleFormPresenter::OnProbeCompleted(const WebConsoleValidationEventArgs& result) {
  probing_ = false;
  Changed.Raise(NoArgs{});
  switch (result.Status) {
    case WebConsoleValidationStatus::Cancelled:
      return;
    case WebConsoleValidationStatus::Valid: {
      // Built again from the fields, so it equals the probed URL only if the inputs stayed
      // disabled during the probe.
      const std::string url = ConsoleUrl(fields_);
      if (edit_index_) consoles_.UpdateAt(*edit_index_, fields_.name, url, result.Version);
      else consoles_.AddOrUpdate(fields_.name, url, result.Version);
      Saved.Raise(NoArgs{});
      return;
    }
    case WebConsoleValidationStatus::Error:
      Alert.Raise(fmt::format(fmt::runtime(std::string(text::kProbeErrorFormat)), result.Message));
      return;
    default:
      Alert.Raise(std::string(text::kNotAConsole));
      return;
  }
}

void WebConsoleFormPresenter::AskTrust(const std::string& host, int32_t port, std::function<void(bool)> answer) {
  WebConsolePrompt prompt;
  prompt.title = webview_text::kCertificateTitle;
  prompt.message = fmt::format(fmt::runtime(std::string(webview_text::kRecoverableCertificateFormat)), host, port);
  prompt.cancel = webview_text::kCancelTitle;
  prompt.buttons = {webview_text::kAcceptTitle};
  // The weak pointer lets a prompt outlive the presenter: a late answer is dropped. Button 0 is a
  // refusal, any other accepts.
  prompt.answer = [alive = std::weak_ptr<bool>(alive_), answer = std::move(answer)](const WebConsolePromptAnswer& a) {
    if (alive.lock()) answer(a.button != 0);
  };
  Prompt.Raise(prompt);
}

void WebConsoleFormPresenter::AskCredential(const std::string& url, const std::optional<std::string>& prefill,
                                            std::function<void(std::optional<UrlCredential>, bool keep)> answer) {
  WebConsolePrompt prompt;
  prompt.title = webview_text::kSignInTitle;
  prompt.message = fmt::format(fmt::runtime(std::string(webview_text::kSignInFormat)), url);
  prompt.cancel = webview_text::kCancelTitle;
  prompt.buttons = {webview_text::kDismissTitle};
  prompt.credentials = true;
  if (prefill) prompt.user = *prefill;
  prompt.answer = [alive = std::weak_ptr<bool>(alive_), answer = std::move(answer)](const WebConsolePromptAnswer& a) {
    if (!alive.lock()) return;
    const std::string user(Trimmed(a.user));
    // Cancelling and a blank user name both count as giving no credential. The user name is
    // trimmed, but the password is passed on as typed, since blanks may belong to it.
    if (a.button == 0 || user.empty()) return answer(std::nullopt, false);
    answer(UrlCredential{user, a.password, CredentialPersistence::ForSession}, a.keep);
  };
  Prompt.Raise(prompt);
}

}  // namespace korvi
