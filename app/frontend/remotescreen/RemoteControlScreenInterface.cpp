// The screen's interface file: the remote view filling the screen, the
// floating restore button over it, the hidden toolbar outlet and the bar
// buttons with their actions.
#include <mutex>

#include "app/frontend/remotescreen/RemoteControlScreen.h"
#include "app/frontend/remotescreen/RemoteScreenTexts.h"
#include "app/frontend/remoteview/RemoteControlView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"

namespace korvi {

namespace text = remote_screen_text;

// Builds the remote-control screen's view tree and hands its parts to the screen that owns it.
// Register files Build under the interface name. Build then stacks the remote view, the restore
// button and the status line in that order, so later ones lie over earlier ones. It ties the bar
// buttons to the screen's member functions and stores them in the screen's outlets. The toolbar is
// not added to the tree; the screen alone keeps it.
struct RemoteControlScreenInterface {
  static std::shared_ptr<ui::View> Build(ui::ViewController* owner) {
    auto root = std::make_shared<ui::ContainerView>();
    auto* screen = dynamic_cast<RemoteControlScreen*>(owner);
    auto view = std::make_shared<RemoteControlView>();
    root->AddSubview(view);
    auto restore = std::make_shared<ui::Button>(ui::ButtonType::System);
    restore->SetTitle(std::string(text::kRestoreTitle));
    // The corner position is only a start; LayoutRestoreButton moves the button before
    // MinimizeToolbarAction first shows it.
    restore->SetFrame({0, 0, text::kRestoreButtonSize, text::kRestoreButtonSize});
    root->AddSubview(restore);
    // The status line says, along the top of the screen, that input is off.
    auto status = std::make_shared<ui::Label>();
    status->SetAlignment(ui::TextAlignment::Center);
    status->SetTextColor(ui::Color::White());
    status->SetBackgroundColor(ui::Color::Rgb255(40, 40, 40));
    // Hidden until UpdateInputStatus has a text to show.
    status->SetHidden(true);
    root->AddSubview(status);
    auto toolbar = std::make_shared<ui::Toolbar>();
    std::weak_ptr<ui::View> weakView = view;
    std::weak_ptr<ui::View> weakStatus = status;
    // The handler is stored in the root itself, so it takes a plain pointer: a shared one would
    // keep the root alive through its own handler. The two children are held weakly for the same
    // reason, and a child that is gone is skipped.
    root->on_layout = [root = root.get(), weakView, weakStatus] {
      if (auto v = weakView.lock()) v->SetFrame(root->Bounds());
      if (auto s = weakStatus.lock()) s->SetFrame({0, 0, root->Bounds().Width(), text::kInputStatusHeight});
    };
    // A null owner, or one of another type, gives a null cast. The caller then gets the views,
    // laid out but without buttons or outlets.
    if (!screen) return root;

    // Each action reaches the screen weakly: the bar items outlive nothing of it.
    std::weak_ptr<RemoteControlScreen> weak = screen->weak_from_this();
    // Binds a title to a member function of the screen. The lock holds the screen for the length
    // of the action, even if the action drops its last other owner; once the screen is gone, a tap
    // does nothing.
    auto item = [&](std::string_view title, void (RemoteControlScreen::*action)()) {
      return std::make_shared<ui::BarButtonItem>(std::string(title), [weak, action](ui::BarButtonItem&) {
        if (auto s = weak.lock()) ((*s).*action)();
      });
    };
    screen->back_button_ = item(text::kBackTitle, &RemoteControlScreen::BackButtonAction);
    screen->disconnect_button_ = item(text::kDisconnectTitle, &RemoteControlScreen::DisconnectAction);
    screen->display_keyboard_button_ = item(text::kKeyboardTitle, &RemoteControlScreen::ShowKeyboardAction);
    screen->toggle_input_control_button_ =
        item(text::kInputControlTitle, &RemoteControlScreen::ToggleInputControlAction);
    screen->toggle_mouse_pointer_mode_button_ =
        item(text::kPointerModeTitle, &RemoteControlScreen::ToggleMousePointerModeAction);
    screen->help_button_ = item(text::kHelpTitle, &RemoteControlScreen::HelpButtonAction);
    screen->toggle_manage_visual_effects_button_ =
        item(text::kVisualEffectsTitle, &RemoteControlScreen::ToggleManageVisualEffectsAction);
    screen->suppress_host_input_button_ =
        item(text::kSuppressInputTitle, &RemoteControlScreen::SuppressHostInputAction);
    screen->toggle_blank_screen_button_ = item(text::kBlankScreenTitle, &RemoteControlScreen::ToggleBlankScreenAction);
    screen->minimize_toolbar_button_ = item(text::kMinimizeTitle, &RemoteControlScreen::MinimizeToolbarAction);
    // In the interface file, but no code of the screen uses them.
    screen->mouse_tool_toolbar_button_ = std::make_shared<ui::BarButtonItem>();
    screen->right_click_toolbar_button_ = std::make_shared<ui::BarButtonItem>();
    // These views are now shared between the tree and the screen, so resetting the outlets alone
    // does not destroy them.
    screen->rc_view_ = view;
    screen->restore_button_ = restore;
    screen->input_status_label_ = status;
    screen->toolbar_ = toolbar;
    restore->AddAction(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
      if (auto s = weak.lock()) s->RestoreToolBarAction();
    });
    return root;
  }

  static void Register() {
    static std::once_flag once;
    // Repeated calls, also from several threads, register the interface once.
    std::call_once(once, [] { ui::InterfaceFiles::Register(std::string(text::kInterfaceName), &Build); });
  }
};

void RegisterRemoteControlScreenInterface() { RemoteControlScreenInterface::Register(); }

}  // namespace korvi
