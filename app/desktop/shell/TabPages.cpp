#include "app/desktop/shell/TabPages.h"

#include <string>

#include "app/desktop/shell/HelpPage.h"
#include "app/desktop/session/SessionScreenHost.h"
#include "app/desktop/shell/SessionListPage.h"
#include "app/desktop/settings/SettingsPage.h"
#include "app/desktop/webconsole/WebConsolesPage.h"
#include "app/shell/settings/AppSettings.h"

namespace korvi::gtk {

namespace text = app_root_text;

namespace {

constexpr std::array<TabPage, text::kTabCount> kTabPages = {{
    // The session lists: native rows naming computer, host and user; a
    // session's screen opened from them shows as the session's native page.
    {text::kHostsTab, "hosts", &MakeSessionListPage},
    {text::kSessionsTab, "sessions", &MakeSessionListPage},
    {text::kRecordingsTab, "recordings", &MakeSessionListPage},
    // Web consoles: the native list, entry form and console page; a link of
    // the app's scheme on a console's page goes to the app's web consoles
    // screen, which starts its session and puts the session's screen on the
    // tab's stack, shown as the session's native page while it is there.
    {text::kWebConsolesTab, "webconsoles",
     [](const TabPageContext& context, text::AppTab tab) {
       WebConsolesPage::Elsewhere screen;
       const auto* tabs = context.root.tabs ? &context.root.tabs->ViewControllers() : nullptr;
       auto* stack = tabs && std::size_t(tab) < tabs->size()
                         ? dynamic_cast<ui::NavigationController*>((*tabs)[std::size_t(tab)].get())
                         : nullptr;
       if (stack != nullptr) {
         screen.widget = MakeSessionScreenHost(SessionParts(context), stack);
         screen.shown = [stack] { return ShowsSessionScreen(stack); };
       }
       return WebConsolesPage::Make(context.root.web_consoles.get(),
                                    [] { return AppSettings::Instance().FormsAuthAutoLogon(); }, std::move(screen));
     }},
    // Settings: the native preferences page over the settings' presenters.
    {text::kSettingsTab, "settings",
     [](const TabPageContext&, text::AppTab) {
       SettingsPageParts parts;
       // Its Help section shows the program's help page.
       parts.makeHelp = &MakeHelpPage;
       return MakeSettingsPage(parts);
     }},
}};

constexpr bool InTabOrder() {
  for (std::size_t i = 0; i < kTabPages.size(); ++i)
    if (kTabPages[i].tab != static_cast<text::AppTab>(i)) return false;
  return true;
}
static_assert(InTabOrder(), "page i shows the UI layer's tab i");

}  // namespace

SessionScreenParts SessionParts(const TabPageContext& context) {
  SessionScreenParts parts;
  parts.bridge = &context.window.Bridge();
  parts.uiWindow = context.window.UiWindow();
  parts.makeHelp = &MakeHelpPage;
  return parts;
}

const std::array<TabPage, text::kTabCount>& TabPages() { return kTabPages; }

void AddTabPages(const TabPageContext& context) {
  for (const TabPage& page : kTabPages) {
    context.window.AddPage(std::string(page.name), std::string(text::kTabTitles[std::size_t(page.tab)]),
                           page.make(context, page.tab));
  }
}

}  // namespace korvi::gtk
