// Our own texts and choices of the web consoles' native page: its captions,
// the accessible names of its icon buttons, the icons, and the form's
// spacing. The list's title, the form's field names and messages are the
// shell's (WebConsoleTexts.h); read by the page and its tests alike.
#pragma once

namespace korvi::webconsole_page {

// The list.
constexpr const char* kAddName = "Add web console";
constexpr const char* kEditNameFormat = "Edit {0}";
constexpr const char* kDeleteNameFormat = "Delete {0}";
constexpr const char* kEmptyText = "No web consoles yet. Add one with the + button.";
constexpr const char* kAddIcon = "list-add-symbolic";
constexpr const char* kEditIcon = "document-edit-symbolic";
constexpr const char* kDeleteIcon = "user-trash-symbolic";

// An open console's bar.
constexpr const char* kBackName = "Back to the web consoles";
constexpr const char* kReloadName = "Reload";
constexpr const char* kStopName = "Stop loading";
constexpr const char* kBackIcon = "go-previous-symbolic";
constexpr const char* kReloadIcon = "view-refresh-symbolic";
constexpr const char* kStopIcon = "process-stop-symbolic";

// The entry form (its buttons say the shell's Cancel, Save and Stop).
constexpr const char* kAddTitle = "Add web console";
constexpr const char* kEditTitle = "Edit web console";
// The captions; their mnemonics are chosen with the buttons' (MnemonicLetters).
constexpr const char* kNameLabel = "Name";
constexpr const char* kProtocolLabel = "Protocol";
constexpr const char* kAddressLabel = "Address";
constexpr const char* kPortLabel = "Port";
// The style class of a field whose text does not pass.
constexpr const char* kWrongStyle = "error";
// The entries show about this many characters.
constexpr int kEntryWidthChars = 28;

// The names of the page's two stack pages.
constexpr const char* kListPage = "list";
constexpr const char* kConsolePage = "console";

// Spacing of the page and the form.
constexpr int kMargin = 18;
constexpr int kSpacing = 12;
constexpr int kRowPadding = 6;

}  // namespace korvi::webconsole_page
