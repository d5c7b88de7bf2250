/*
 * Builds the scrolled widget for the general settings: a spin button for the list size, then a
 * list of switches. A user's change goes from the widget's signal to the presenter, and the
 * presenter's Changed callback runs Show, which sets the controls again from what the presenter
 * holds. The showing flag keeps that from looping, since setting a widget from code emits the same
 * signals as a user's hand. The callbacks hold a plain pointer to the view, which the section owns
 * and deletes.
 */
#include <array>
#include <memory>
#include <string>

#include "app/desktop/settings/PreferenceRows.h"
#include "app/desktop/settings/SettingsSections.h"
#include "app/shell/settings/GeneralSettingsPresenter.h"
#include "app/shell/settings/SettingsTexts.h"

namespace korvi::gtk {

namespace text = settings_text;

namespace {

// The section's presenter and the widgets it shows, tied to the section.
struct GeneralView {
  explicit GeneralView(AppSettings* settings) : presenter(settings) {}
  GeneralSettingsPresenter presenter;
  GtkWidget* size = nullptr;
  std::array<GtkWidget*, text::kGeneralSwitchCount> switches{};
  bool showing = false;  // the widgets are being set from the presenter

  void Show() {
    showing = true;
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(size), presenter.ListSize());
    for (std::size_t i = 0; i < switches.size(); ++i) {
      // A switch's place in the array is also its GeneralSwitch value and its index in the caption
      // and description tables, so these orders must agree.
      const auto state = presenter.Switch(text::GeneralSwitch(i));
      gtk_switch_set_active(GTK_SWITCH(switches[i]), state.on);
      gtk_widget_set_sensitive(switches[i], state.enabled);
    }
    showing = false;
  }
};

gboolean OnSwitchSet(GtkSwitch* widget, gboolean on, gpointer data) {
  auto* view = static_cast<GeneralView*>(data);
  // FALSE here too: TRUE would stop GTK's default handler, and the switch's state would not follow
  // the value Show is setting.
  if (view->showing) return FALSE;
  for (std::size_t i = 0; i < view->switches.size(); ++i)
    if (view->switches[i] == GTK_WIDGET(widget)) view->presenter.SetSwitch(text::GeneralSwitch(i), on);
  // The switch takes the state it was moved to; a switch a rule holds is
  // not sensitive, so it is never moved.
  return FALSE;
}

}  // namespace

GtkWidget* GeneralSection(AppSettings* settings) {
  auto view = std::make_unique<GeneralView>(settings);
  GtkWidget* content = nullptr;
  GtkWidget* section = ScrolledSection(&content);

  GtkWidget* lists = RowList();
  view->size = gtk_spin_button_new_with_range(GeneralSettingsPresenter::MinimumListSize(),
                                              GeneralSettingsPresenter::MaximumListSize(), 1);
  gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(view->size), TRUE);
  // Each caption's mnemonic moves to its control.
  MnemonicLetters letters;
  PreferenceRow(lists, text::kListSizeCaption, text::kListSizeDescription, view->size, &letters);
  gtk_box_append(GTK_BOX(content), lists);

  GtkWidget* switches = RowList();
  for (std::size_t i = 0; i < view->switches.size(); ++i) {
    view->switches[i] = gtk_switch_new();
    PreferenceRow(switches, text::kGeneralSwitchCaptions[i], text::kGeneralSwitchDescriptions[i], view->switches[i],
                  &letters);
  }
  gtk_box_append(GTK_BOX(content), switches);

  GeneralView* raw = view.get();
  raw->Show();
  raw->presenter.Changed = [raw] { raw->Show(); };
  for (GtkWidget* s : raw->switches) g_signal_connect(s, "state-set", G_CALLBACK(OnSwitchSet), raw);
  g_signal_connect(raw->size, "value-changed", G_CALLBACK(+[](GtkSpinButton* spin, gpointer data) {
                     auto* v = static_cast<GeneralView*>(data);
                     if (!v->showing) v->presenter.SetListSize(gtk_spin_button_get_value_as_int(spin));
                   }),
                   raw);
  // The unique_ptr owns the view up to here, so the callbacks use the raw pointer taken before
  // release. From now on the destroy function deletes the view when the section is finalized.
  g_object_set_data_full(G_OBJECT(section), "korvi-general-view", view.release(),
                         [](gpointer p) { delete static_cast<GeneralView*>(p); });
  return section;
}

}  // namespace korvi::gtk
