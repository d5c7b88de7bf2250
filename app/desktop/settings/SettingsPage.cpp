/*
 * Builds all the sections up front and puts them in one stack, with a sidebar that switches
 * between them. The stack maps just the visible child, so work a section ties to its map signal
 * waits until the user opens it. Null stores in the parts are passed on to the sections as they
 * are.
 */
#include "app/desktop/settings/SettingsPage.h"

#include <string>

#include "app/desktop/settings/SettingsPageTexts.h"
#include "app/desktop/settings/SettingsSections.h"
#include "app/shell/settings/SettingsTexts.h"

namespace korvi::gtk {

namespace text = settings_text;

GtkWidget* MakeSettingsPage(const SettingsPageParts& parts) {
  GtkWidget* stack = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(stack), GTK_STACK_TRANSITION_TYPE_NONE);
  gtk_widget_set_hexpand(stack, TRUE);
  gtk_widget_set_vexpand(stack, TRUE);
  GtkWidget* sections[] = {
      GeneralSection(parts.settings),
      DebugLoggingSection(),
      StoredCredentialsSection(parts.storage, parts.sessions),
      HelpSection(parts.makeHelp),
      AboutSection(),
  };
  // These checks compare counts, not order: a section moved in the array without its name and
  // title would compile and appear under the wrong ones.
  static_assert(std::size(sections) == settings_page::kSectionNames.size());
  static_assert(text::kPageCount + 1 == settings_page::kSectionNames.size(), "the settings pages, then About");
  for (std::size_t i = 0; i < std::size(sections); ++i) {
    const std::string_view title = i < text::kPageTitles.size() ? text::kPageTitles[i] : text::kAboutPageTitle;
    // The name is the key for choosing a child from code, the title is what the sidebar shows. The
    // first child added, General, is the one visible at the start.
    gtk_stack_add_titled(GTK_STACK(stack), sections[i], std::string(settings_page::kSectionNames[i]).c_str(),
                         std::string(title).c_str());
  }

  GtkWidget* sidebar = gtk_stack_sidebar_new();
  gtk_stack_sidebar_set_stack(GTK_STACK_SIDEBAR(sidebar), GTK_STACK(stack));
  gtk_widget_set_vexpand(sidebar, TRUE);
  gtk_accessible_update_property(GTK_ACCESSIBLE(sidebar), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 std::string(text::kAreaTitle).c_str(), -1);

  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_append(GTK_BOX(page), sidebar);
  gtk_box_append(GTK_BOX(page), gtk_separator_new(GTK_ORIENTATION_VERTICAL));
  gtk_box_append(GTK_BOX(page), stack);
  return page;
}

}  // namespace korvi::gtk
