/*
 * Builds the native page of one remote session and keeps it in step with the session's presenter.
 * Signal handlers pass what the user does to the presenter and then call Acted; Sync reads the
 * presenter's look back into the widgets. While Sync writes, updating_ makes the handlers ignore
 * changes that are not the user's, and a handler clears synced_ when the widgets must be written
 * again even if the look is the same. Separate windows for help and web sign-in open and close
 * with what the screen presents, and the UI layer's window is resized until the remote view fits
 * the area shown.
 */
#include "app/desktop/session/SessionScreenView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "CommonControls/busy/BusyViewController.h"
#include "app/desktop/dialogs/DialogChoices.h"
#include "app/desktop/session/SessionPageChoices.h"
#include "app/desktop/session/SessionScreenArea.h"
#include "app/frontend/remotescreen/RemoteScreenTexts.h"
#include "app/frontend/remoteview/RemoteControlView.h"
#include "app/desktop/toolkit/GtkNativeView.h"
#include "app/shell/settings/HelpScreen.h"
#include "platform/ui/NavigationController.h"
#include "WebViewControl/view/KorviWebViewController.h"

namespace korvi::gtk {

namespace {

namespace choice = session_choice;
namespace text = remote_screen_text;

// The busy overlay's panel widget: the overlay's view or the first of its
// subviews that is a panel.
GtkWidget* PanelWidget(StatusPanels& panels, ui::View& view) {
  if (GtkWidget* widget = panels.WidgetFor(view)) return widget;
  // Goes depth first: a panel nested deep in one subview is found before a later sibling. Null
  // when there is none at any depth.
  for (const auto& sub : view.Subviews())
    if (GtkWidget* widget = PanelWidget(panels, *sub)) return widget;
  return nullptr;
}

// Compares with the label's own text first, so a look that changed elsewhere leaves this label
// untouched.
void SetLabel(GtkWidget* label, const std::string& text) {
  if (text != gtk_label_get_text(GTK_LABEL(label))) gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

void SetName(GtkWidget* widget, const std::string& name) {
  // The playback buttons show only an icon, so this is the one name they have for assistive
  // technology. The -1 ends the variadic property list.
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
  gtk_widget_set_tooltip_text(widget, name.c_str());
}

GtkWidget* Bar() {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, choice::kBarSpacing);
  gtk_widget_set_margin_start(bar, choice::kBarMargin);
  gtk_widget_set_margin_end(bar, choice::kBarMargin);
  gtk_widget_set_margin_top(bar, choice::kBarMargin);
  gtk_widget_set_margin_bottom(bar, choice::kBarMargin);
  return bar;
}

// A bar's button leaves the keyboard where it was (with the remote screen):
// what the user types next still goes to the host.
void KeepFocusOnClick(GtkWidget* button) { gtk_widget_set_focus_on_click(button, FALSE); }

}  // namespace

// The screen's RCView() must not be null, as it is dereferenced at once. Sync runs last because it
// writes to widgets that both Build methods create.
SessionScreenView::SessionScreenView(const SessionScreenParts& parts, const std::shared_ptr<RemoteControlScreen>& screen)
    : parts_(parts), presenter_(screen) {
  area_ = MakeSessionScreenArea(*parts_.bridge, *screen->RCView());
  root_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The page keeps a reference of its own, so its widgets stay valid after the host takes root_
  // out of its box and until the destructor is done with them.
  g_object_ref_sink(root_);

  overlay_ = gtk_overlay_new();
  gtk_widget_set_vexpand(overlay_, TRUE);
  gtk_widget_set_hexpand(overlay_, TRUE);
  gtk_overlay_set_child(GTK_OVERLAY(overlay_), area_->Widget());
  // The size the area shows: the UI layer's remote view follows it.
  for (GtkAdjustment* adjustment : {gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(area_->Widget())),
                                    gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(area_->Widget()))}) {
    // Only the visible extent is watched: scrolling changes the adjustment's value and does not
    // come here.
    g_signal_connect(adjustment, "notify::page-size", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                       static_cast<SessionScreenView*>(data)->Acted();
                     }),
                     this);
  }

  status_ = gtk_label_new(nullptr);
  gtk_label_set_wrap(GTK_LABEL(status_), TRUE);
  gtk_widget_add_css_class(status_, choice::kOverScreenStyle);
  gtk_widget_set_valign(status_, GTK_ALIGN_START);
  // Clicks and motion pass through the status line to the remote screen beneath it.
  gtk_widget_set_can_target(status_, FALSE);
  gtk_widget_set_visible(status_, FALSE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), status_);

  busy_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(busy_, choice::kOverScreenStyle);
  gtk_widget_set_halign(busy_, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(busy_, GTK_ALIGN_CENTER);
  gtk_widget_set_visible(busy_, FALSE);
  // The panel is looked up once, here. Without an overlay or a panel busyPanel_ stays null, and
  // Sync then keeps the empty box hidden even when the look says busy.
  if (BusyViewController* overlay = screen->StatusOverlay()) {
    if ((busyPanel_ = PanelWidget(panels_, overlay->GetView()))) {
      gtk_widget_set_margin_start(busyPanel_, 2 * choice::kBarMargin);
      gtk_widget_set_margin_end(busyPanel_, 2 * choice::kBarMargin);
      gtk_box_append(GTK_BOX(busy_), busyPanel_);
    }
  }
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), busy_);

  restore_ = gtk_button_new_with_label(std::string(text::kRestoreTitle).c_str());
  KeepFocusOnClick(restore_);
  gtk_widget_add_css_class(restore_, choice::kOverScreenStyle);
  gtk_widget_set_halign(restore_, GTK_ALIGN_END);
  gtk_widget_set_valign(restore_, GTK_ALIGN_END);
  gtk_widget_set_margin_end(restore_, choice::kRestoreMargin);
  gtk_widget_set_margin_bottom(restore_, choice::kRestoreMargin);
  gtk_widget_set_visible(restore_, FALSE);
  g_signal_connect(restore_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     auto* self = static_cast<SessionScreenView*>(data);
                     self->presenter_.RestoreToolbar();
                     self->Acted();
                   }),
                   this);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), restore_);
  gtk_box_append(GTK_BOX(root_), overlay_);

  BuildPlaybackBar();
  BuildToolbar();
  // Shown, the page gives the keyboard to the remote screen.
  g_signal_connect(root_, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<SessionScreenView*>(data);
                     gtk_widget_grab_focus(self->area_->DrawingArea());
                     self->Acted();
                   }),
                   this);
  Sync();
}

// Everything that carries this page's address is cut off first: the timer, then the windows, then
// the signal handlers. Only then does the busy panel leave, and root_ goes last, because the steps
// before it still reach widgets in its tree.
SessionScreenView::~SessionScreenView() {
  if (playbackLook_ != 0) g_source_remove(playbackLook_);
  if (webSignIn_) {
    g_signal_handlers_disconnect_matched(webSignIn_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    // The window is emptied before it is destroyed, so its teardown does not take in a widget that
    // belongs to the web view.
    gtk_window_set_child(GTK_WINDOW(webSignIn_), nullptr);
    gtk_window_destroy(GTK_WINDOW(webSignIn_));
  }
  if (help_) {
    g_signal_handlers_disconnect_matched(help_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    gtk_window_destroy(GTK_WINDOW(help_));
  }
  for (GtkAdjustment* adjustment : {gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(area_->Widget())),
                                    gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(area_->Widget()))}) {
    g_signal_handlers_disconnect_matched(adjustment, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  }
  // The widgets may outlive the page (the accessibility tree holds them a
  // while): they stop calling in.
  for (GtkWidget* widget : {root_, restore_, play_, pause_, slider_})
    g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  for (GtkWidget* button : speedButtons_)
    g_signal_handlers_disconnect_matched(button, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  // The toolbar's handlers carry their Command as data, not the page, so matching on this would
  // miss them and leave them pointing at freed memory.
  for (const auto& command : commands_)
    g_signal_handlers_disconnect_matched(command->button, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, command.get());
  // The press handler sits on an event controller, not on the slider, and the page keeps no
  // pointer to that controller. So each controller of the slider is asked to drop handlers that
  // carry this page; GTK's own carry other data and stay connected. Both the list and each item
  // fetched from it come with a reference that has to be given back.
  if (GListModel* controllers = gtk_widget_observe_controllers(slider_)) {
    for (guint i = 0, n = g_list_model_get_n_items(controllers); i < n; ++i) {
      auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
      g_signal_handlers_disconnect_matched(controller, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
      g_object_unref(controller);
    }
    g_object_unref(controllers);
  }
  // The busy panel is the panels' own: it leaves the page before they let go of it.
  if (busyPanel_) gtk_box_remove(GTK_BOX(busy_), busyPanel_);
  // Gives back the reference taken in the constructor.
  g_object_unref(root_);
}

// The set of buttons is fixed here, from the look at construction. SyncToolbar only updates these,
// so a command that first turns up in a later look gets no button.
void SessionScreenView::BuildToolbar() {
  toolbar_ = gtk_flow_box_new();
  gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(toolbar_), GTK_SELECTION_NONE);
  gtk_flow_box_set_homogeneous(GTK_FLOW_BOX(toolbar_), FALSE);
  gtk_flow_box_set_column_spacing(GTK_FLOW_BOX(toolbar_), choice::kBarSpacing);
  gtk_flow_box_set_row_spacing(GTK_FLOW_BOX(toolbar_), choice::kBarSpacing);
  gtk_widget_set_margin_start(toolbar_, choice::kBarMargin);
  gtk_widget_set_margin_end(toolbar_, choice::kBarMargin);
  gtk_widget_set_margin_top(toolbar_, choice::kBarMargin);
  gtk_widget_set_margin_bottom(toolbar_, choice::kBarMargin);
  const RemoteScreenLook look = presenter_.Look();
  // A flow box breaks the line after 7 children by default, so 10 entries would take two lines
  // even in a wide window; with the limit at 10 they wrap only when space runs out. The lower
  // bound of 1 covers an empty toolbar, as GTK refuses 0.
  gtk_flow_box_set_max_children_per_line(GTK_FLOW_BOX(toolbar_), guint(std::max<std::size_t>(1, look.toolbar.size())));
  for (const ToolbarEntry& entry : look.toolbar) {
    // Each Command has its own heap allocation, so the address given to the signal stays good
    // while commands_ grows.
    auto command = std::make_unique<Command>();
    command->view = this;
    command->command = entry.command;
    command->button = entry.toggle ? gtk_toggle_button_new_with_label(entry.title.c_str())
                                   : gtk_button_new_with_label(entry.title.c_str());
    KeepFocusOnClick(command->button);
    g_signal_connect(command->button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                       auto* command = static_cast<Command*>(data);
                       if (command->view->updating_) return;
                       command->view->presenter_.Run(command->command);
                       // The toggle shows the screen's state again, changed or not.
                       command->view->synced_ = false;
                       command->view->Acted();
                     }),
                     command.get());
    // The flow box wraps the button in a cell of its own, which is why the button's parent is that
    // cell and not the toolbar.
    gtk_flow_box_append(GTK_FLOW_BOX(toolbar_), command->button);
    // The flow box's cell takes no focus of its own: Tab goes from button to button.
    gtk_widget_set_focusable(gtk_widget_get_parent(command->button), FALSE);
    commands_.push_back(std::move(command));
  }
  revealer_ = gtk_revealer_new();
  // Without an animation, folding is complete at once; Sync hides the revealer in the same pass
  // and would cut one short.
  gtk_revealer_set_transition_type(GTK_REVEALER(revealer_), GTK_REVEALER_TRANSITION_TYPE_NONE);
  gtk_revealer_set_child(GTK_REVEALER(revealer_), toolbar_);
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), TRUE);
  gtk_box_append(GTK_BOX(root_), revealer_);
}

// The bar starts hidden and without speed buttons; SyncPlayback shows it and fills speeds_ once a
// look has playback to show.
void SessionScreenView::BuildPlaybackBar() {
  playback_ = Bar();
  gtk_widget_set_visible(playback_, FALSE);
  GtkWidget* playPause = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(playPause, "linked");
  play_ = gtk_toggle_button_new();
  gtk_button_set_icon_name(GTK_BUTTON(play_), choice::kPlayIcon);
  pause_ = gtk_toggle_button_new();
  gtk_button_set_icon_name(GTK_BUTTON(pause_), choice::kPauseIcon);
  for (GtkWidget* button : {play_, pause_}) {
    KeepFocusOnClick(button);
    gtk_box_append(GTK_BOX(playPause), button);
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
                       auto* self = static_cast<SessionScreenView*>(data);
                       if (self->updating_) return;
                       if (GTK_WIDGET(button) == self->play_) {
                         self->presenter_.Play();
                       } else {
                         self->presenter_.Pause();
                       }
                       // A toggle button flips itself when clicked. Clicking Play while a
                       // recording is already playing raises the button, yet the look may still
                       // say playing and equal shown_; Sync would then skip the widgets and leave
                       // Play raised. Clearing synced_ makes it press the button again.
                       self->synced_ = false;
                       self->Acted();
                     }),
                     this);
  }
  gtk_box_append(GTK_BOX(playback_), playPause);

  position_ = gtk_label_new(nullptr);
  gtk_label_set_single_line_mode(GTK_LABEL(position_), TRUE);
  gtk_widget_add_css_class(position_, "numeric");
  gtk_box_append(GTK_BOX(playback_), position_);

  // The range of 0 to 1 is only a start: SyncPlayback sets the real one from the recording's
  // duration.
  slider_ = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 1);
  gtk_scale_set_draw_value(GTK_SCALE(slider_), FALSE);
  gtk_widget_set_hexpand(slider_, TRUE);
  KeepFocusOnClick(slider_);
  // A press and its release frame a drag (the bar holds the position still
  // meanwhile); a move without the button held (keys) is a whole slide.
  GtkEventController* presses = gtk_event_controller_legacy_new();
  // In the capture phase this handler sees a press before the slider's own gestures do, so
  // sliding_ is already set if the press itself moves the value. Returning FALSE below passes the
  // event on, and the slider still works as usual.
  gtk_event_controller_set_propagation_phase(presses, GTK_PHASE_CAPTURE);
  g_signal_connect(presses, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer data) -> gboolean {
                     auto* self = static_cast<SessionScreenView*>(data);
                     switch (gdk_event_get_event_type(event)) {
                       case GDK_BUTTON_PRESS:
                         // A second button pressed during a drag does not start another one.
                         if (!self->sliding_ && gtk_widget_get_sensitive(self->slider_)) {
                           self->sliding_ = true;
                           self->presenter_.SliderPressed();
                         }
                         break;
                       case GDK_BUTTON_RELEASE:
                       // A broken grab counts as a release. Otherwise sliding_ would stay set, and
                       // SyncPlayback would no longer move the slider with the recording.
                       case GDK_GRAB_BROKEN:
                         if (!self->sliding_) break;
                         self->sliding_ = false;
                         self->presenter_.SliderReleased();
                         self->Acted();
                         break;
                       default: break;
                     }
                     return FALSE;
                   }),
                   this);
  gtk_widget_add_controller(slider_, presses);
  g_signal_connect(slider_, "value-changed", G_CALLBACK(+[](GtkRange* range, gpointer data) {
                     auto* self = static_cast<SessionScreenView*>(data);
                     // SyncPlayback's own gtk_range_set_value emits this signal too; without the
                     // check each step of the clock would come back to the presenter as a seek by
                     // the user.
                     if (self->updating_) return;
                     const double value = gtk_range_get_value(range);
                     if (self->sliding_) {
                       self->presenter_.SliderMoved(value);
                     } else {
                       self->presenter_.SliderSet(value);
                     }
                     self->Acted();
                   }),
                   this);
  gtk_box_append(GTK_BOX(playback_), slider_);

  speeds_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(speeds_, "linked");
  gtk_box_append(GTK_BOX(playback_), speeds_);
  gtk_box_append(GTK_BOX(root_), playback_);
}

// Called at the end of construction, by the playback timer and by the host after each run of the
// UI loop, so it has to be cheap when nothing changed: the widgets are written only if the look
// differs from shown_ or synced_ was cleared. Once the screen is gone it does nothing.
void SessionScreenView::Sync() {
  const auto screen = presenter_.Screen();
  if (!screen) return;
  area_->FollowZoom();
  panels_.Sync();
  const RemoteScreenLook look = presenter_.Look();
  if (!synced_ || look != shown_) {
    updating_ = true;
    gtk_widget_set_visible(status_, !look.inputStatus.empty());
    SetLabel(status_, look.inputStatus);
    gtk_widget_set_visible(busy_, look.busy && busyPanel_ != nullptr);
    gtk_widget_set_visible(restore_, look.toolbarFolded);
    gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), !look.toolbarFolded);
    // Folded away, the bar is hidden too: assistive technology leaves it out.
    gtk_widget_set_visible(revealer_, !look.toolbarFolded);
    SyncToolbar(look);
    SyncPlayback(look.playback);
    updating_ = false;
    shown_ = look;
    synced_ = true;
  }
  // These run even when the look is unchanged, since each makes its own comparison: with what is
  // presented, or with the size of the area.
  SyncHelp();
  SyncWebSignIn();
  FollowSize();
}

// Buttons are matched to entries by command, not by position, so the look may list them in another
// order. A command missing from the look keeps its button as it last was.
void SessionScreenView::SyncToolbar(const RemoteScreenLook& look) {
  for (const auto& command : commands_) {
    const auto entry = std::find_if(look.toolbar.begin(), look.toolbar.end(),
                                    [&](const ToolbarEntry& e) { return e.command == command->command; });
    if (entry == look.toolbar.end()) continue;
    gtk_widget_set_sensitive(command->button, entry->enabled);
    if (entry->title != gtk_button_get_label(GTK_BUTTON(command->button)))
      gtk_button_set_label(GTK_BUTTON(command->button), entry->title.c_str());
    // The cast relies on an entry's toggle flag staying what it was when BuildToolbar chose the
    // kind of button.
    if (entry->toggle) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(command->button), entry->active);
  }
}

void SessionScreenView::SyncPlayback(const PlaybackLook& look) {
  gtk_widget_set_visible(playback_, look.shown);
  // The timer exists only while the bar is shown; an id of 0 means there is none, as GLib does not
  // hand out 0. If the timer's own Sync finds the bar gone, the source is removed during its own
  // callback, and GLib then disregards the G_SOURCE_CONTINUE it returns.
  if (look.shown && playbackLook_ == 0) {
    playbackLook_ = g_timeout_add(session_choice::kPlaybackLookMs, +[](gpointer data) -> gboolean {
      static_cast<SessionScreenView*>(data)->Sync();
      return G_SOURCE_CONTINUE;
    }, this);
  } else if (!look.shown && playbackLook_ != 0) {
    g_source_remove(playbackLook_);
    playbackLook_ = 0;
  }
  if (!look.shown) return;
  SetName(play_, look.playTitle);
  SetName(pause_, look.pauseTitle);
  gtk_widget_set_sensitive(play_, look.playEnabled);
  gtk_widget_set_sensitive(pause_, look.playEnabled);
  // The two toggles are not grouped in GTK, so both are written here to keep exactly one of them
  // pressed.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(play_), look.playing);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(pause_), !look.playing);
  SetLabel(position_, look.positionText);
  // During a drag the slider stays sensitive even if the look disables it: GTK sends no pointer
  // events to an insensitive widget, so the release would be missed and the drag would not end.
  gtk_widget_set_sensitive(slider_, look.sliderEnabled || sliding_);
  // While the user drags, the recording's position must not pull the slider away. Otherwise the
  // range is set before the value, because GTK clamps a value to the current range: with 0 to 60
  // still in place, a position of 90 would end up at 60. A duration of 0 gives a range of 0 to 1,
  // not an empty one.
  if (!sliding_) {
    gtk_range_set_range(GTK_RANGE(slider_), 0, std::max(1.0, look.duration));
    gtk_range_set_value(GTK_RANGE(slider_), look.position);
  }
  // The speed choices, made again when they change.
  bool same = speedButtons_.size() == look.speedTitles.size();
  // Titles are compared one by one, in order. Buttons that still match are kept, so a change of
  // position alone does not replace a button the user is just pressing or has focused.
  for (std::size_t i = 0; same && i < speedButtons_.size(); ++i)
    same = look.speedTitles[i] == gtk_button_get_label(GTK_BUTTON(speedButtons_[i]));
  if (!same) {
    for (GtkWidget* button : speedButtons_) {
      // A removed button may live on for a while, so it is cut off from the page before it leaves
      // the box.
      g_signal_handlers_disconnect_matched(button, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
      gtk_box_remove(GTK_BOX(speeds_), button);
    }
    speedButtons_.clear();
    for (std::size_t i = 0; i < look.speedTitles.size(); ++i) {
      GtkWidget* button = gtk_toggle_button_new_with_label(look.speedTitles[i].c_str());
      KeepFocusOnClick(button);
      // The button carries its index in the look's list, and ChooseSpeed gets that number. Index 0
      // is stored as a null pointer and reads back as 0.
      g_object_set_data(G_OBJECT(button), "korvi-speed", GINT_TO_POINTER(int(i)));
      g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
                         auto* self = static_cast<SessionScreenView*>(data);
                         if (self->updating_) return;
                         self->presenter_.ChooseSpeed(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "korvi-speed")));
                         self->synced_ = false;
                         self->Acted();
                       }),
                       this);
      gtk_box_append(GTK_BOX(speeds_), button);
      speedButtons_.push_back(button);
    }
  }
  // Runs for kept and new buttons alike. A speed that matches no index leaves them all raised.
  for (std::size_t i = 0; i < speedButtons_.size(); ++i) {
    gtk_widget_set_sensitive(speedButtons_[i], look.speedEnabled);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(speedButtons_[i]), int(i) == look.speed);
  }
}

// Acts only when the screen and help_ disagree: help presented without a window opens one, and a
// window without help presented is closed. If they agree nothing happens, so it can run on every
// Sync.
void SessionScreenView::SyncHelp() {
  const auto screen = presenter_.Screen();
  auto* help = screen ? dynamic_cast<HelpScreen*>(screen->Presented()) : nullptr;
  if (help && !help_) {
    // The screen presents its help: the program's help in a window of its own,
    // over the page; closing it dismisses the screen's help.
    help_ = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(help_), std::string(text::kHelpTitle).c_str());
    gtk_window_set_default_size(GTK_WINDOW(help_), choice::kHelpWidth, choice::kHelpHeight);
    gtk_window_set_modal(GTK_WINDOW(help_), TRUE);
    if (GtkRoot* root = gtk_widget_get_root(root_); root && GTK_IS_WINDOW(root))
      gtk_window_set_transient_for(GTK_WINDOW(help_), GTK_WINDOW(root));
    if (parts_.makeHelp) gtk_window_set_child(GTK_WINDOW(help_), parts_.makeHelp());
    // Escape closes it, as it does a dialog.
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_shortcut_trigger_parse_string(dialog_choice::kCancelKey),
                         gtk_named_action_new("window.close")));
    gtk_widget_add_controller(help_, keys);
    g_signal_connect(help_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                       auto* self = static_cast<SessionScreenView*>(data);
                       // Cleared before the screen's help is dismissed, so a Sync that follows
                       // does not destroy a window that is already closing. Returning FALSE lets
                       // GTK go on and destroy it.
                       self->help_ = nullptr;
                       const auto screen = self->presenter_.Screen();
                       if (auto* shown = screen ? dynamic_cast<HelpScreen*>(screen->Presented()) : nullptr) shown->CloseButton();
                       self->Acted();
                       return FALSE;
                     }),
                     this);
    gtk_window_present(GTK_WINDOW(help_));
  } else if (!help && help_) {
    // Here the screen has let go of its help by itself, so only the window is left to close and
    // CloseButton is not called.
    g_signal_handlers_disconnect_matched(help_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    gtk_window_destroy(GTK_WINDOW(help_));
    help_ = nullptr;
  }
}

// Works as SyncHelp does, except that the sign-in page is looked for on the navigation stack that
// holds the screen, not on the screen itself.
void SessionScreenView::SyncWebSignIn() {
  const auto screen = presenter_.Screen();
  ui::NavigationController* stack = screen ? screen->GetNavigationController() : nullptr;
  auto* page = stack ? dynamic_cast<KorviWebViewController*>(stack->Presented()) : nullptr;
  if (page && !webSignIn_) {
    // The gateway's sign-in page in a window over the page, with the web
    // view's own widget; closing it (or Escape) closes the page, as its
    // close button does.
    webSignIn_ = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(webSignIn_), std::string(text::kCredentialTitle).c_str());
    gtk_window_set_default_size(GTK_WINDOW(webSignIn_), choice::kWebSignInWidth, choice::kWebSignInHeight);
    gtk_window_set_modal(GTK_WINDOW(webSignIn_), TRUE);
    if (GtkRoot* root = gtk_widget_get_root(root_); root && GTK_IS_WINDOW(root))
      gtk_window_set_transient_for(GTK_WINDOW(webSignIn_), GTK_WINDOW(root));
    // Called for its effect, not its result, before WebView() is asked for.
    page->GetView();
    if (auto* native = dynamic_cast<IGtkNativeView*>(page->WebView())) {
      // A GTK widget has one parent at a time, so one that already sits elsewhere is left there
      // and the window stays without content.
      if (GtkWidget* web = native->NativeWidget(); web && !gtk_widget_get_parent(web))
        gtk_window_set_child(GTK_WINDOW(webSignIn_), web);
    }
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_shortcut_trigger_parse_string(dialog_choice::kCancelKey),
                         gtk_named_action_new("window.close")));
    gtk_widget_add_controller(webSignIn_, keys);
    g_signal_connect(webSignIn_, "close-request", G_CALLBACK(+[](GtkWindow* window, gpointer data) -> gboolean {
                       auto* self = static_cast<SessionScreenView*>(data);
                       // Forgotten first, as with the help window, so that a later Sync does not
                       // destroy it a second time.
                       self->webSignIn_ = nullptr;
                       // The web view's widget is the view's own: it leaves with the window.
                       gtk_window_set_child(window, nullptr);
                       const auto screen = self->presenter_.Screen();
                       ui::NavigationController* stack = screen ? screen->GetNavigationController() : nullptr;
                       if (auto* shown = stack ? dynamic_cast<KorviWebViewController*>(stack->Presented()) : nullptr)
                         shown->CloseAction();
                       self->Acted();
                       return FALSE;
                     }),
                     this);
    gtk_window_present(GTK_WINDOW(webSignIn_));
  } else if (!page && webSignIn_) {
    g_signal_handlers_disconnect_matched(webSignIn_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    // The child is taken out first here too, as in the destructor, so the web view keeps its
    // widget.
    gtk_window_set_child(GTK_WINDOW(webSignIn_), nullptr);
    gtk_window_destroy(GTK_WINDOW(webSignIn_));
    webSignIn_ = nullptr;
  }
}

// Compares the area's visible size with the remote view's and changes the UI window's frame by the
// difference. It waits until the area is mapped and has a size above zero, so a page not yet on
// screen does not resize the window.
void SessionScreenView::FollowSize() {
  const auto screen = presenter_.Screen();
  RemoteControlView* remote = screen ? screen->RCView() : nullptr;
  if (!remote || !parts_.uiWindow || !gtk_widget_get_mapped(area_->Widget())) return;
  auto* scrolled = GTK_SCROLLED_WINDOW(area_->Widget());
  const int width = int(gtk_adjustment_get_page_size(gtk_scrolled_window_get_hadjustment(scrolled)));
  const int height = int(gtk_adjustment_get_page_size(gtk_scrolled_window_get_vadjustment(scrolled)));
  if (width <= 0 || height <= 0) return;
  // The UI layer laid the remote view out for the window's frame in the run
  // just done: the frame grows or shrinks by what the view lacks or has over.
  const ui::Size has = remote->Bounds().size;
  // With an area of 1000 x 700 and a view of 960 x 720, dw is 40 and dh is -20, so a frame of 1200
  // x 900 becomes 1240 x 880. The view's size is rounded first: 999.6 counts as 1000 and asks for
  // nothing.
  const int dw = width - int(std::lround(has.width));
  const int dh = height - int(std::lround(has.height));
  if (dw == 0 && dh == 0) return;
  // A view the last change did not move (its screen not in the window's
  // shown tab) is asked nothing more until the area or the view changes.
  const Asked now{width, height, has.width, has.height};
  // Without this check a view that does not react would widen the frame by the same 40 on each
  // pass: 1240, 1280, 1320 and so on.
  if (asked_ == now) return;
  asked_ = now;
  // The origin stays where it is, and each side is kept at 1 or more: a frame 30 wide with a dw of
  // -50 becomes 1, not -20.
  const ui::Rect frame = parts_.uiWindow->Frame();
  parts_.uiWindow->SetFrame(ui::Rect(frame.origin.x, frame.origin.y, std::max(1.0, frame.Width() + dw),
                                     std::max(1.0, frame.Height() + dh)));
  Acted();
}

}  // namespace korvi::gtk
