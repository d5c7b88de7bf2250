/*
 * Composes the terminal texts: the full help, the short reminder of the link's form and the
 * version line. ProgramHelpText appends its parts to one string in printing order: command line,
 * link parameters, files, exit codes. Parameter rows go through AddParameter, which sets the
 * column, while the other tables carry their widths in their format strings. The functions only
 * return text, with line ends included, so the caller chooses the stream and adds no newline.
 */
#include "app/program/ProgramHelp.h"

#include <fmt/format.h>

#include <exception>
#include <filesystem>

#include "app/shell/launch/ShellTexts.h"
#include "app/program/ProgramTexts.h"
#include "app/shell/webconsole/WebConsoleTexts.h"
#include "foundation/logging/AppLogSinks.h"
#include "foundation/settings/ConfigStore.h"
#include "platform/appdata/AppDataFolder.h"
#include "platform/credentialstorage/CredentialStorage.h"
#include "platform/credentialstorage/CredentialStorageChoices.h"
#include "platform/userdefaults/UserDefaults.h"

namespace korvi {

namespace {

namespace text = program_text;
namespace shell = shell_text;

// The keywords of a protocol family, "a, b or c".
std::string Keywords(const shell::ProtocolFamily& family) {
  std::string out;
  for (std::size_t i = 0; i < family.count; ++i) {
    // The separator goes before each keyword but the first, and the last one gets " or ". With
    // three keywords, i = 1 adds ", b" and i = 2 adds " or c", giving "a, b or c"; two give "a or
    // b", one stands alone and none gives an empty string.
    if (i > 0) out += i + 1 == family.count ? " or " : ", ";
    out += family.keywords[i];
  }
  return out;
}

// The application-data folder as this user's run would use it; the help is
// still printed where there is none.
std::string DataFolderText() {
  try {
    return AppDataFolder().string();
  } catch (const std::exception&) {
    // Names the variable and the default place, since there is no actual path to show.
    return "$XDG_DATA_HOME/korvi (~/.local/share/korvi)";
  }
}

// Two spaces and a name padded to 15 put the meaning at column 17, counted from 0. An empty name
// leaves 17 blanks, which is how a long meaning continues on the next line. A longer name is not
// cut but pushes its meaning to the right, and one of 15 or more leaves no gap.
void AddParameter(std::string& out, std::string_view name, const std::string& meaning) {
  out += fmt::format("  {:<15}{}\n", name, meaning);
}

}  // namespace

// The numbered placeholders let the form and the example share the same parameter names, so the
// two lines always agree. Square brackets mark the parts that may be left out.
std::string LaunchLinkFormText() {
  return fmt::format(
      "a launch link looks like\n"
      "  {0}{1}=HOST&{2}=PROTOCOL[|PORT]&{3}=TARGET[&{4}=NAME]\n"
      "  e.g. {0}{1}=gw.example.com&{2}={5}&{3}=PC01&{4}=ann\n"
      "'korvi --help' lists every parameter.\n",
      text::kLinkStart, shell::kHostParam, shell::kProtocolParam, shell::kTargetParam, shell::kUserNameParam,
      shell::kSecureFamily.keywords[0]);
}

std::string ProgramVersionText() {
  return fmt::format("{} {}\n", text::kProgramName, ConfigStore::Version().ToString());
}

std::string ProgramHelpText() {
  std::string out;
  // The descriptions start at column 21 by spaces counted by hand: "--stay" takes 2 + 6 + 13,
  // "--headless" 2 + 10 + 9. Renaming an option to another length means recounting its spaces and
  // those of the continuation lines.
  out += fmt::format(
      "korvi opens a remote computer (a host) or a recording from a launch link, connects to it directly or\n"
      "through a gateway, signs in and shows the host's screen. With a display (DISPLAY or WAYLAND_DISPLAY)\n"
      "it opens a window; without one, or with {0}, it writes the host's screen to a PNG file once the\n"
      "screen has settled, disconnects cleanly and ends.\n"
      "\n"
      "{1}\n"
      "\n"
      "  LAUNCH-LINK        the host or recording to open (see below); without one korvi prints the recent\n"
      "                     hosts and ends\n"
      "  {2} FILE.png  where the screen is written (default {3})\n"
      "  {4}             keep a headless session open after the screen is written, until the host ends it\n"
      "                     or SIGINT/SIGTERM does; the screen is written again each time it settles and at\n"
      "                     the end\n"
      "  {0}         run without a window even where a display is present\n"
      "  {5}             print this help and end\n"
      "  {6}          print the version and end\n"
      "SIGINT (Ctrl-C) or SIGTERM disconnects cleanly and ends the program.\n",
      text::kHeadlessOption, text::kUsage, text::kOutputOption, text::kDefaultOutput, text::kStayOption,
      text::kHelpOption, text::kVersionOption);

  out += fmt::format(
      "\nThe launch link: {0}NAME=VALUE&NAME=VALUE...\n"
      "Names are matched in any letter case; values are percent-encoded ('+' is a space).\n",
      text::kLinkStart);
  AddParameter(out, shell::kHostParam, "the host or gateway to connect to (required); a ':PORT' after it is dropped");
  // This meaning ends in a comma because the sentence runs on in the next row, which has an empty
  // name; the two must stay together and in this order.
  AddParameter(out, shell::kProtocolParam,
               fmt::format("how to connect (required): {0} for WebSocket over TCP (port {1}),",
                           Keywords(shell::kPlainFamily), shell::kPlainFamily.defaultPort));
  AddParameter(out, "",
               fmt::format("{0} for WebSocket over TLS (port {1}); another port after a '|': {2}|PORT, {3}|PORT",
                           Keywords(shell::kSecureFamily), shell::kSecureFamily.defaultPort,
                           shell::kPlainFamily.keywords[0], shell::kSecureFamily.keywords[0]));
  AddParameter(out, shell::kTargetParam, "the computer to open at the host or behind the gateway");
  // The text shows the prefix itself, so it follows kTargetPrefix if that changes.
  AddParameter(out, shell::kTargetSuffixParam,
               fmt::format("the target becomes '{0}' and this value (in place of {1})", shell::kTargetPrefix,
                           shell::kTargetParam));
  AddParameter(out, shell::kRecordingParam,
               fmt::format("a recording to play back, when there is no {0}; a {0} or a recording is required",
                           shell::kTargetParam));
  AddParameter(out, shell::kDisplayNameParam, "the name the lists show for the host");
  AddParameter(out, shell::kRecordingDisplayNameParam, "the name the lists show for the recording");
  AddParameter(out, shell::kUserNameParam, "the user name to sign in with");
  // One sentence group spread over three rows, broken by hand to keep the lines short; the rows
  // below with empty names belong to this parameter.
  AddParameter(out, shell::kPasswordParam,
               "the password to sign in with. Do not put a password in a link: links end up in browser and");
  AddParameter(out, "",
               "shell histories and in other programs' logs. Without one korvi uses the password it stored");
  AddParameter(out, "", "for the host, or asks for it in the window and can store it.");
  AddParameter(out, shell::kNoCredentialsParam, "any value: sign in with no user name and password from the link");
  AddParameter(out, shell::kLaunchTextParam, "a sign-in text used in place of the user name and password");
  // As a worked case, 12 is 8 + 4, so the value used without this parameter has the bit that
  // allows the host commands, while 4 would not.
  AddParameter(out, shell::kLaunchOptionParam,
               "a non-zero number kept with the host (12 without one); its bit of value 8 allows the host commands");
  AddParameter(out, shell::kLaunchFlagParam, "any value: do not ask the host for input control at the start");
  AddParameter(out, webconsole_text::kConsoleParam,
               "the address of the gateway's web console, added to the list of web consoles");

  const std::filesystem::path data(DataFolderText());
  // Names are padded to 20 after two spaces, so the descriptions begin at column 22. Placeholder 4
  // is an empty string: padded the same way, it indents the continuation lines to that column.
  out += fmt::format(
      "\nFiles (in {0}):\n"
      "  {1:<20}settings: the recent hosts, the web consoles, the general and logging settings\n"
      "  {2:<20}rolling log files, written through to the system log\n"
      "  {3:<20}stored passwords, only where no secret service answers (korvi then says so once):\n"
      "  {4:<20}a file only you can read, never the settings or the logs. Otherwise passwords are\n"
      "  {4:<20}kept in {5} under {6},\n"
      "  {4:<20}and those found in this file move there\n",
      data.string(), UserDefaults::kStandardFileName, std::string(app_log::kFolderName) + "/",
      CredentialStorage::kFileName, "", credential_choice::kServiceNames, credential_choice::kSchemaName);

  out += "\nExit codes:\n";
  // The code is printed without padding, so the meanings line up only while the codes have equally
  // many digits.
  for (const auto& row : text::kExitCodes) out += fmt::format("  {}  {}\n", row.code, row.meaning);
  return out;
}

}  // namespace korvi
