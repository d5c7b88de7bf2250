/*
 * Builds the help as a list of sections, with one small function making each section and
 * HelpDocument joining them in order. Tab titles, link parameter names, protocol keywords, ports,
 * file names and exit codes come from shared constants, so a change there shows up here. The
 * sentences around them are fixed text and must be edited by hand when the behaviour they describe
 * changes. Nothing is kept between calls; the data folder is looked up anew each time, and a fixed
 * path stands in when the lookup throws.
 */
#include "app/program/HelpDocument.h"

#include <fmt/format.h>

#include <exception>
#include <string>

#include "app/shell/launch/ShellTexts.h"
#include "app/program/AppRootTexts.h"
#include "app/program/ProgramTexts.h"
#include "foundation/logging/AppLogSinks.h"
#include "platform/appdata/AppDataFolder.h"
#include "platform/credentialstorage/CredentialStorage.h"
#include "platform/credentialstorage/CredentialStorageChoices.h"
#include "platform/userdefaults/UserDefaults.h"

namespace korvi {

namespace {

namespace text = program_text;
namespace shell = shell_text;
namespace tabs = app_root_text;

// The enum value is used directly as the index, so the order of AppTab must match the order of
// kTabTitles, and tab must be a real tab, not a count.
std::string Tab(tabs::AppTab tab) { return std::string(tabs::kTabTitles[std::size_t(tab)]); }

// Turns a failed folder lookup into text, so that one missing folder does not cost the reader the
// whole help.
std::string DataFolder() {
  try {
    return AppDataFolder().string();
  } catch (const std::exception&) {
    // This is the usual place written out for a reader, not a path to open: the tilde is not
    // expanded here.
    return "~/.local/share/korvi";
  }
}

HelpSection WhatItDoes() {
  return {"What Korvi does",
          {"Korvi shows the screen of a remote computer (a host) in this window and lets you work on it with "
           "your mouse and keyboard. It reaches the computer directly or through a gateway that stands in "
           "front of several computers, and it also plays back recordings of earlier sessions.",
           "The gateway's web consoles open in the window too, under " + Tab(tabs::kWebConsolesTab) + "."},
          {}};
}

// Tab titles are joined into the sentences through Tab, so renaming a tab keeps these directions
// right. Only the first paragraph goes through fmt::format; a brace added to the others would be
// printed as it stands.
HelpSection Connecting() {
  return {"Connecting to a computer",
          {fmt::format("Open a launch link: click a {0} link in your browser or on the gateway's web page, or run "
                       "\"korvi LINK\" in a terminal. A link that a running Korvi is handed opens in its window.",
                       text::kLinkStart),
           "Korvi connects, asks for your password if the link has none and none is stored, and asks before it "
           "trusts a certificate it does not know. The host's screen then shows under " + Tab(tabs::kSessionsTab) +
               ".",
           "Every computer you opened is listed under " + Tab(tabs::kHostsTab) +
               ", named by the computer, the host or gateway and your user name: choose a row to connect again. "
               "Recordings you played are listed under " + Tab(tabs::kRecordingsTab) + "."},
          {}};
}

HelpSection Keys() {
  HelpSection keys{"Keys",
                   {"While the host's screen has the keyboard, keys go to the host by their place on the "
                    "keyboard, whatever your layout. Take control with Control on the toolbar when the host "
                    "only shows its screen."},
                   {}};
  // Tabs count from 0 but the keys from 1, so tab 0 gets the row "Alt+1" and the last tab "Alt+"
  // followed by kTabCount. A tab added to the table gets its row without a change here.
  for (int tab = 0; tab < tabs::kTabCount; ++tab)
    keys.rows.emplace_back(fmt::format("Alt+{}", tab + 1), "show " + Tab(tabs::AppTab(tab)));
  // From here on the key names are literals, so a changed shortcut has to be changed in these rows
  // too.
  keys.rows.emplace_back("Ctrl+wheel, Ctrl+plus, Ctrl+minus", "zoom the host's screen in or out");
  keys.rows.emplace_back("Ctrl+0", "fit the host's screen to the window");
  keys.rows.emplace_back("Ctrl+1", "show the host's screen at its own size");
  keys.rows.emplace_back("Enter, Escape", "answer a question with its marked button, or cancel it");
  keys.rows.emplace_back("Tab, Shift+Tab", "move between the window's buttons and fields");
  keys.rows.emplace_back("Alt+underlined letter",
                         "in a question, the web-console form or settings: go to that field or press that button");
  return keys;
}

// The sample link is put together from the parameter names, with words in capitals where the
// reader's own values go. The table covers only the common parameters; ProgramHelpText describes
// further ones, such as the password and the sign-in text.
HelpSection LaunchLink() {
  HelpSection link{"The launch link",
                   {fmt::format("A launch link looks like {0}{1}=HOST&{2}=PROTOCOL&{3}=COMPUTER&{4}=USER. "
                                "Do not put a password in a link: links end up in browser histories and logs.",
                                text::kLinkStart, shell::kHostParam, shell::kProtocolParam, shell::kTargetParam,
                                shell::kUserNameParam)},
                   {}};
  link.rows.emplace_back(std::string(shell::kHostParam), "the host or gateway to connect to");
  // Only the first keyword of each family is shown to keep the row short, so keywords[0] should be
  // the one people are meant to type; ProgramHelpText lists them all.
  link.rows.emplace_back(std::string(shell::kProtocolParam),
                         fmt::format("{0} for WebSocket (port {1}), {2} for WebSocket over TLS (port {3}); another "
                                     "port after a '|'",
                                     shell::kPlainFamily.keywords[0], shell::kPlainFamily.defaultPort,
                                     shell::kSecureFamily.keywords[0], shell::kSecureFamily.defaultPort));
  link.rows.emplace_back(std::string(shell::kTargetParam), "the computer at the host or behind the gateway");
  link.rows.emplace_back(std::string(shell::kRecordingParam), "a recording to play back instead of a computer");
  link.rows.emplace_back(std::string(shell::kUserNameParam), "the user name to sign in with");
  link.rows.emplace_back(std::string(shell::kDisplayNameParam), "the name the lists show for the computer");
  return link;
}

// The folder is named once in the paragraph, and the rows hold names relative to it.
HelpSection Files() {
  HelpSection files{"Files", {"Korvi keeps its files in " + DataFolder() + "."}, {}};
  files.rows.emplace_back(std::string(UserDefaults::kStandardFileName),
                          "the settings: recent hosts, web consoles, general and logging settings, the window's size");
  // The slash is added for display, to mark this row as a folder among files.
  files.rows.emplace_back(std::string(app_log::kFolderName) + "/", "the log files");
  files.rows.emplace_back(std::string(CredentialStorage::kFileName),
                          fmt::format("stored passwords, only where no {0} answers; a file only you can read",
                                      credential_choice::kServiceNames));
  return files;
}

HelpSection ExitCodes() {
  HelpSection codes{"Exit codes", {"When Korvi ends, its exit code says how the run went."}, {}};
  // Rows keep the order of kExitCodes, the same table ProgramHelpText prints, so a new code
  // appears in both.
  for (const auto& row : text::kExitCodes) codes.rows.emplace_back(std::to_string(row.code), std::string(row.meaning));
  return codes;
}

}  // namespace

// The order here is the order of the returned sections; a new section is shown only once it is
// added to this list.
std::vector<HelpSection> HelpDocument() {
  return {WhatItDoes(), Connecting(), Keys(), LaunchLink(), Files(), ExitCodes()};
}

}  // namespace korvi
