/*
 * Turns the screen's live controls into plain values and sends the user's commands back to those
 * same controls. One table links the commands to their bar buttons; Look walks it to describe the
 * toolbar and Run searches it for the button to tap. The playback calls reach the bar through the
 * remote view and act on its controls as the user would. The calls that touch the screen first
 * lock the weak pointer, which keeps it alive until they return.
 */
#include "app/frontend/remotescreen/RemoteScreenPresenter.h"

#include "app/frontend/playback/PlaybackControlStates.h"
#include "app/frontend/playback/PlaybackControlsView.h"
#include "app/frontend/remotescreen/RemoteControlScreen.h"
#include "app/frontend/remoteview/RemoteControlView.h"
#include "CommonControls/busy/BusyViewController.h"

namespace korvi {

namespace {

// Holds a getter rather than a button, so the current outlet is read at the time of use; one
// already released comes back null.
struct CommandItem {
  ScreenCommand command;
  bool toggle;
  ui::BarButtonItem* (RemoteControlScreen::*item)() const;
};

// The bar's order, and which commands are toggles that show their state.
constexpr CommandItem kCommands[] = {
    {ScreenCommand::Back, false, &RemoteControlScreen::BackButton},
    {ScreenCommand::Disconnect, false, &RemoteControlScreen::DisconnectButton},
    {ScreenCommand::Keyboard, false, &RemoteControlScreen::DisplayKeyboardButton},
    {ScreenCommand::InputControl, true, &RemoteControlScreen::ToggleInputControlButton},
    {ScreenCommand::PointerMode, true, &RemoteControlScreen::ToggleMousePointerModeButton},
    {ScreenCommand::Help, false, &RemoteControlScreen::HelpButton},
    {ScreenCommand::VisualEffects, true, &RemoteControlScreen::ToggleManageVisualEffectsButton},
    {ScreenCommand::SuppressInput, true, &RemoteControlScreen::SuppressHostInputButton},
    {ScreenCommand::BlankScreen, true, &RemoteControlScreen::ToggleBlankScreenButton},
    {ScreenCommand::Minimize, false, &RemoteControlScreen::MinimizeToolbarButton},
};

// Null when the screen has no remote view or the view has no bar. The pointer is borrowed, so
// callers use it only while they hold the screen.
PlaybackControlsView* BarOf(const RemoteControlScreen& screen) {
  RemoteControlView* view = screen.RCView();
  return view ? view->PlaybackControls().get() : nullptr;
}

PlaybackLook PlaybackOf(const RemoteControlScreen& screen) {
  PlaybackLook look;
  RemoteControlView* view = screen.RCView();
  PlaybackControlsView* bar = BarOf(screen);
  // Without a visible bar the default look goes back, with shown false and the rest empty or zero.
  if (!view || !bar || !view->PlaybackControlsShown()) return look;
  look.shown = true;
  if (const auto& play = bar->PlaybackControlButton) {
    look.playEnabled = play->Enabled();
    // Tells which segment is chosen, not whether frames are moving.
    look.playing = play->SelectedIndex() == playback_segment::kPlay;
    look.playTitle = play->TitleAt(playback_segment::kPlay);
    look.pauseTitle = play->TitleAt(playback_segment::kPause);
  }
  if (const auto& slider = bar->PlaybackSlider) look.sliderEnabled = slider->Enabled();
  if (const auto& speed = bar->PlaybackSpeedButton) {
    look.speedEnabled = speed->Enabled();
    look.speed = speed->SelectedIndex();
    for (int i = 0; i < speed->NumberOfSegments(); ++i) look.speedTitles.push_back(speed->TitleAt(i));
  }
  // The clock's thread moves the position: read as the bar shows it, under its lock.
  const PlaybackControlsView::ShownPosition shown = bar->Shown();
  // Text and seconds come from the one reading above, so they belong to the same moment; two
  // readings could straddle a clock step.
  look.positionText = shown.text;
  look.position = shown.seconds;
  look.duration = bar->Duration();
  return look;
}

}  // namespace

RemoteScreenLook RemoteScreenPresenter::Look() const {
  RemoteScreenLook look;
  const auto screen = screen_.lock();
  if (!screen) return look;
  for (const CommandItem& command : kCommands) {
    const ui::BarButtonItem* item = ((*screen).*command.item)();
    // A missing button is left out, so the list can be shorter than the table. Entries must be
    // matched by command, not by index.
    if (!item) continue;
    // A command that is no toggle reports active false even if its button is selected.
    look.toolbar.push_back({command.command, item->Title(), command.toggle, item->Enabled(), command.toggle && item->Selected()});
  }
  if (const ui::Button* restore = screen->RestoreButton()) look.toolbarFolded = !restore->Hidden();
  if (const ui::Label* status = screen->InputStatusLabel(); status && !status->Hidden()) look.inputStatus = status->Text();
  // The overlay's view is asked for only once it is loaded; before that, busy stays false.
  if (BusyViewController* busy = screen->StatusOverlay(); busy && busy->IsViewLoaded()) look.busy = !busy->GetView().Hidden();
  look.playback = PlaybackOf(*screen);
  return look;
}

// Goes through the button's Tap instead of calling the action, so the button's own state decides.
// InputControl, for example, finds its toggle button, whose handler runs ToggleInputControlAction.
// Folding is not checked, so commands also run while the bar is folded.
bool RemoteScreenPresenter::Run(ScreenCommand command) {
  const auto screen = screen_.lock();
  if (!screen) return false;
  for (const CommandItem& entry : kCommands) {
    if (entry.command != command) continue;
    ui::BarButtonItem* item = ((*screen).*entry.item)();
    return item && item->Tap();
  }
  return false;
}

void RemoteScreenPresenter::RestoreToolbar() {
  // Acts only while the restore button is visible, that is, while the bar is folded; otherwise the
  // call changes nothing.
  if (const auto screen = screen_.lock(); screen && screen->RestoreButton() && !screen->RestoreButton()->Hidden())
    screen->RestoreToolBarAction();
}

// Selects the segment as a user's choice and leaves the rest to the control. Without a screen, bar
// or control it does nothing, and the caller is not told; the other playback calls behave alike.
void RemoteScreenPresenter::Play() {
  if (const auto screen = screen_.lock())
    if (PlaybackControlsView* bar = BarOf(*screen); bar && bar->PlaybackControlButton)
      bar->PlaybackControlButton->SelectByUser(playback_segment::kPlay);
}

void RemoteScreenPresenter::Pause() {
  if (const auto screen = screen_.lock())
    if (PlaybackControlsView* bar = BarOf(*screen); bar && bar->PlaybackControlButton)
      bar->PlaybackControlButton->SelectByUser(playback_segment::kPause);
}

// The index counts as in speedTitles and is passed on unchecked. By the speed table, 0 is 1.0, 1
// is 2.0 and 2 is 4.0.
void RemoteScreenPresenter::ChooseSpeed(int index) {
  if (const auto screen = screen_.lock())
    if (PlaybackControlsView* bar = BarOf(*screen); bar && bar->PlaybackSpeedButton)
      bar->PlaybackSpeedButton->SelectByUser(index);
}

// Opens a drag: SliderMoved calls follow while the slider is held, and SliderReleased ends it.
void RemoteScreenPresenter::SliderPressed() {
  if (const auto screen = screen_.lock())
    if (PlaybackControlsView* bar = BarOf(*screen); bar && bar->PlaybackSlider) bar->PlaybackSlider->TouchDownByUser();
}

void RemoteScreenPresenter::SliderMoved(double seconds) {
  // The slider takes a float, so large positions lose some precision: 3600.1 arrives as about
  // 3600.1001.
  if (const auto screen = screen_.lock())
    if (PlaybackControlsView* bar = BarOf(*screen); bar && bar->PlaybackSlider)
      bar->PlaybackSlider->DragByUser(static_cast<float>(seconds));
}

void RemoteScreenPresenter::SliderReleased() {
  if (const auto screen = screen_.lock())
    if (PlaybackControlsView* bar = BarOf(*screen); bar && bar->PlaybackSlider) bar->PlaybackSlider->TouchUpByUser(true);
}

// A complete move in one call, with no press before it or release after it.
void RemoteScreenPresenter::SliderSet(double seconds) {
  if (const auto screen = screen_.lock())
    if (PlaybackControlsView* bar = BarOf(*screen); bar && bar->PlaybackSlider)
      bar->PlaybackSlider->SlideByUser(static_cast<float>(seconds));
}

}  // namespace korvi
