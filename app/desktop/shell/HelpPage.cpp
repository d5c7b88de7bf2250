/*
 * Builds a scrolling column of labels from the help document, in the document's order. Each
 * section gives a heading, its paragraphs and, when it has rows, a two-column grid. One helper
 * makes all the labels, so they wrap and align alike.
 */
#include "app/desktop/shell/HelpPage.h"

#include "app/program/HelpDocument.h"

namespace korvi::gtk {

namespace {

// Between sections, and around the page's text.
constexpr int kSectionGap = 18;
constexpr int kMargin = 24;

GtkWidget* Text(const std::string& text, const char* cssClass) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  // Breaks between words where it can, and inside a word that is wider than the line, so a long
  // word can't force the page wider.
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_yalign(GTK_LABEL(label), 0);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  // Selectable labels take the focus; the page is read, not filled in.
  gtk_widget_set_focusable(label, FALSE);
  if (cssClass) gtk_widget_add_css_class(label, cssClass);
  return label;
}

}  // namespace

GtkWidget* MakeHelpPage() {
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_margin_start(column, kMargin);
  gtk_widget_set_margin_end(column, kMargin);
  gtk_widget_set_margin_top(column, kMargin);
  gtk_widget_set_margin_bottom(column, kMargin);
  bool first = true;
  for (const HelpSection& section : HelpDocument()) {
    GtkWidget* heading = Text(section.heading, "title-4");
    gtk_accessible_update_property(GTK_ACCESSIBLE(heading), GTK_ACCESSIBLE_PROPERTY_LEVEL, 2, -1);
    // The first heading has the column's top margin alone; for later ones this gap adds to the
    // box's spacing of 6, which makes 24 above them.
    if (!first) gtk_widget_set_margin_top(heading, kSectionGap);
    first = false;
    gtk_box_append(GTK_BOX(column), heading);
    for (const std::string& paragraph : section.paragraphs) gtk_box_append(GTK_BOX(column), Text(paragraph, nullptr));
    if (section.rows.empty()) continue;
    GtkWidget* table = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(table), 18);
    gtk_grid_set_row_spacing(GTK_GRID(table), 4);
    int row = 0;
    for (const auto& [term, meaning] : section.rows) {
      GtkWidget* left = Text(term, "heading");
      GtkWidget* right = Text(meaning, nullptr);
      // The meanings take the width the terms leave over.
      gtk_widget_set_hexpand(right, TRUE);
      gtk_grid_attach(GTK_GRID(table), left, 0, row, 1, 1);
      gtk_grid_attach(GTK_GRID(table), right, 1, row, 1, 1);
      ++row;
    }
    gtk_box_append(GTK_BOX(column), table);
  }
  GtkWidget* scroller = gtk_scrolled_window_new();
  // With no sideways scrolling the column is held to the page's width, which is what makes the
  // labels wrap.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), column);
  gtk_widget_set_vexpand(scroller, TRUE);
  gtk_widget_set_hexpand(scroller, TRUE);
  return scroller;
}

}  // namespace korvi::gtk
