#include <string>

#include "app/desktop/settings/PreferenceRows.h"
#include "app/desktop/settings/SettingsPageTexts.h"
#include "app/desktop/settings/SettingsSections.h"
#include "app/program/ProgramHelp.h"

namespace korvi::gtk {

namespace {

// Text the user may want to copy (a command line, a link's form): selectable,
// in the monospace font its columns were written for.
GtkWidget* PlainText(const std::string& body) {
  GtkWidget* label = ProseLabel(body);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_widget_add_css_class(label, "monospace");
  return label;
}

}  // namespace

GtkWidget* HelpSection(const std::function<GtkWidget*()>& makeHelp) {
  if (makeHelp) {
    if (GtkWidget* made = makeHelp()) return made;
  }
  GtkWidget* content = nullptr;
  GtkWidget* section = ScrolledSection(&content);
  gtk_box_append(GTK_BOX(content), GroupHeading(settings_page::kHelpHeading));
  gtk_box_append(GTK_BOX(content), PlainText(ProgramHelpText()));
  return section;
}

GtkWidget* AboutSection() {
  GtkWidget* content = nullptr;
  GtkWidget* section = ScrolledSection(&content);
  gtk_box_append(GTK_BOX(content), PlainText(ProgramVersionText()));
  return section;
}

}  // namespace korvi::gtk
