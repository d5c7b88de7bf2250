// Arbitrary bytes as a launch link: it is read into a session or refused with
// a launch-link error, never a crash; an accepted link gives a real port, a
// host and one of the two protocol names, and its password never shows in the
// session's log text nor in the link as it is logged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/shell/helpers/AppHelpers.h"
#include "app/shell/launch/LaunchUrlError.h"
#include "app/shell/launch/LaunchUrlRedaction.h"
#include "app/shell/launch/ShellTexts.h"
#include "app/shell/sessions/SessionList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvi;
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)AppHelpers::ParseQueryString(text);

  static const std::string kMarker = "PWMARK";
  // The logged link: the password's value is gone wherever the query holds
  // it (a '#' before it makes it part of the fragment, which is never read).
  const std::string logged = RedactLaunchUrl("korvi://open?" + text + "&password=" + kMarker);
  if (text.find('#') == std::string::npos && text.find(kMarker) == std::string::npos &&
      logged.find(kMarker) != std::string::npos)
    std::abort();

  SessionList list(std::nullopt);
  try {
    const auto session = list.ParseLaunchUrl("korvi://open?" + text + "&password=" + kMarker);
    if (session->Port() < 1 || session->Port() > 65535) std::abort();
    if (session->Host().empty()) std::abort();
    if (session->Protocol() != shell_text::kPlainFamily.keywords[0] &&
        session->Protocol() != shell_text::kSecureFamily.keywords[0])
      std::abort();
    if (text.find(kMarker) == std::string::npos && session->ToString().find(kMarker) != std::string::npos)
      std::abort();
  } catch (const LaunchUrlError&) {
  }
  return 0;
}
