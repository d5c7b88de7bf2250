// The form in which the user adds a web console or edits a saved one, without
// a toolkit: name, protocol (secure or plain), address and port, checked as
// the user types; Save refuses an address or name already saved, then probes
// the URL the fields make with WebConsoleValidator (its certificate and
// sign-in questions go out as prompts) and, when it answers as a console,
// saves the entry with the version it reported. The native form binds to it;
// the rules are the same as the phone form's, which shares the field check
// and the URL. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/shell/webconsole/WebConsoleList.h"
#include "app/shell/webconsole/WebConsolePrompt.h"
#include "app/shell/webconsole/WebConsoleValidator.h"
#include "foundation/core/Event.h"

namespace korvi {

struct WebConsoleFormFields {
  std::string name;
  // kSecureScheme or kPlainScheme.
  int scheme = 0;
  std::string address;
  std::string port;
};

struct WebConsoleFieldCheck {
  bool nameValid = false;
  bool addressValid = false;
  bool portValid = false;
  // A field with text that does not pass, shown as wrong.
  bool addressWrong = false;
  bool portWrong = false;
  bool CanSave() const { return nameValid && addressValid && portValid; }
};

class WebConsoleFormPresenter final : private IWebConsoleProbePrompts {
 public:
  static constexpr int kSecureScheme = 0;
  static constexpr int kPlainScheme = 1;

  static WebConsoleFieldCheck Check(const WebConsoleFormFields& fields);
  // The console URL of the fields: the scheme's default port is left out, an
  // IPv6 address is put in brackets.
  static std::string ConsoleUrl(const WebConsoleFormFields& fields);
  // Scheme, address and port of a saved console's URL (the name left empty);
  // nothing for a text that is no URL.
  static std::optional<WebConsoleFormFields> FieldsOf(const std::string& url);

  // Adds a console (no index) or edits the saved one at editIndex.
  explicit WebConsoleFormPresenter(std::optional<int> editIndex = std::nullopt);
  ~WebConsoleFormPresenter() override;
  WebConsoleFormPresenter(const WebConsoleFormPresenter&) = delete;
  WebConsoleFormPresenter& operator=(const WebConsoleFormPresenter&) = delete;

  // Fields, check or the probe's state changed.
  Event<NoArgs> Changed;
  // A message for the user (a duplicate, an address that is no console, a
  // failed probe); the form stays open.
  Event<std::string> Alert;
  // A question of the probe.
  Event<WebConsolePrompt> Prompt;
  // The entry is saved: the form is done.
  Event<NoArgs> Saved;
  // The user left the form without saving.
  Event<NoArgs> Closed;

  const WebConsoleFormFields& Fields() const { return fields_; }
  WebConsoleFieldCheck Checked() const { return Check(fields_); }
  bool Editing() const { return edit_index_.has_value(); }
  // The URL of the console edited, as saved; empty when adding.
  const std::string& SavedUrl() const { return saved_url_; }
  bool Probing() const { return probing_; }
  // Whether the inputs and Save take input (not while the probe runs).
  bool InputsEnabled() const { return !Probing(); }
  bool SaveEnabled() const { return !Probing() && Checked().CanSave(); }

  void SetName(std::string name);
  void SetAddress(std::string address);
  void SetPort(std::string port);
  // Also puts the scheme's default port into the port field.
  void SetScheme(int scheme);

  void Save();
  // While the probe runs: stops it (the form stays); otherwise closes the form.
  void Cancel();

 private:
  void AskTrust(const std::string& host, int32_t port, std::function<void(bool)> answer) override;
  void AskCredential(const std::string& url, const std::optional<std::string>& prefill,
                     std::function<void(std::optional<UrlCredential>, bool keep)> answer) override;
  void OnProbeCompleted(const WebConsoleValidationEventArgs& result);

  WebConsoleList consoles_;
  std::optional<int> edit_index_;
  std::string saved_url_;
  WebConsoleFormFields fields_;
  // Kept after its end until the next probe: its Completed is raised from inside it.
  std::unique_ptr<WebConsoleValidator> validator_;
  bool probing_ = false;
  Subscription completed_;
  // Answers to prompts find the presenter gone once it is.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvi
