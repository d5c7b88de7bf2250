/*
 * Makes the plain GTK widgets that sections are assembled from and returns them without keeping
 * any state. A caller gets a scrolled section and its content box, appends headings and lists to
 * the box, and fills each list through PreferenceRow. All text goes through labels that wrap,
 * which is what lets the section do without sideways scrolling.
 */
#include "app/desktop/settings/PreferenceRows.h"

#include <string>

#include "app/desktop/settings/SettingsPageTexts.h"

namespace korvi::gtk {

namespace text = settings_page;

GtkWidget* ScrolledSection(GtkWidget** content) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, text::kGroupSpacing);
  gtk_widget_set_margin_start(box, text::kPageMargin);
  gtk_widget_set_margin_end(box, text::kPageMargin);
  gtk_widget_set_margin_top(box, text::kPageMargin);
  gtk_widget_set_margin_bottom(box, text::kPageMargin);
  GtkWidget* scrolled = gtk_scrolled_window_new();
  // Never sideways: the rows wrap their captions to the width there is.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  // A box cannot scroll by itself, so GTK puts a viewport between the two; the box's parent is
  // that viewport, not the scrolled window.
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), box);
  gtk_widget_set_hexpand(scrolled, TRUE);
  gtk_widget_set_vexpand(scrolled, TRUE);
  *content = box;
  return scrolled;
}

GtkWidget* GroupHeading(std::string_view heading) {
  // A heading to assistive technology too; the role is fixed when a widget is made.
  GtkWidget* label = GTK_WIDGET(g_object_new(GTK_TYPE_LABEL, "label", std::string(heading).c_str(), "accessible-role",
                                             GTK_ACCESSIBLE_ROLE_HEADING, nullptr));
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_widget_add_css_class(label, "heading");
  return label;
}

GtkWidget* ProseLabel(std::string_view prose) {
  // A string_view need not end in a null character, hence the copy. The label takes the text
  // literally: markup and underscores show as they are.
  GtkWidget* label = gtk_label_new(std::string(prose).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  // Breaks between words first and inside a word when it does not fit, so a long host name without
  // spaces cannot force the row wider.
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  return label;
}

GtkWidget* RowList() {
  GtkWidget* list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
  gtk_widget_add_css_class(list, "boxed-list");
  gtk_widget_add_css_class(list, "frame");
  return list;
}

GtkWidget* PreferenceRow(GtkWidget* list, std::string_view caption, std::string_view description,
                         GtkWidget* control, MnemonicLetters* letters) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, text::kRowSpacing);
  // Multiplied before dividing: 8 * 3 / 2 is 12 pixels, while 8 * (3 / 2) would stay at 8.
  gtk_widget_set_margin_start(row, text::kRowMargin * 3 / 2);
  gtk_widget_set_margin_end(row, text::kRowMargin * 3 / 2);
  gtk_widget_set_margin_top(row, text::kRowMargin);
  gtk_widget_set_margin_bottom(row, text::kRowMargin);

  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  // The texts take all spare width, which pushes the control to the row's end.
  gtk_widget_set_hexpand(texts, TRUE);
  gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
  GtkWidget* title = ProseLabel(caption);
  gtk_box_append(GTK_BOX(texts), title);
  if (!description.empty()) {
    GtkWidget* under = ProseLabel(description);
    gtk_widget_add_css_class(under, "dim-label");
    gtk_widget_add_css_class(under, "caption");
    gtk_box_append(GTK_BOX(texts), under);
  }
  gtk_box_append(GTK_BOX(row), texts);
  if (control) {
    gtk_widget_set_valign(control, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(row), control);
    if (letters != nullptr) {
      SetMnemonicCaption(title, *letters, caption, control);
    } else {
      const std::string name(caption);
      // Without letters the caption is not tied to the control, so its text is set as the
      // accessible name; the -1 ends the argument list.
      gtk_accessible_update_property(GTK_ACCESSIBLE(control), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
    }
    if (!description.empty()) {
      const std::string about(description);
      gtk_accessible_update_property(GTK_ACCESSIBLE(control), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, about.c_str(), -1);
    }
  }
  // The list wraps the box in a GtkListBoxRow of its own. The returned box is therefore a
  // grandchild of the list, and with a null list it has no parent yet.
  if (list) gtk_list_box_append(GTK_LIST_BOX(list), row);
  return row;
}

}  // namespace korvi::gtk
