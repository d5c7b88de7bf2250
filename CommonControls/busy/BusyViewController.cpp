/*
 * Runs a small busy panel with a spinner and three lines of text, hidden until ShowBusy.
 * BusyInterface plays the part of the interface file: the controller's constructor registers Build
 * under the interface name, and Build hands the views it creates to the controller as outlets. The
 * outlets are empty until then, so each use of them is guarded by a null check.
 */
#include "CommonControls/busy/BusyViewController.h"

#include <mutex>

#include "CommonControls/busy/BusyView.h"
#include "platform/ui/InterfaceFiles.h"

namespace korvi {

// The overlay's interface file: the panel, the spinner under the subheading,
// the progress and extra-information lines below it.
struct BusyInterface {
  static constexpr ui::Rect kPanel{0, 0, 260, 130};

  static std::shared_ptr<ui::View> Build(ui::ViewController* owner) {
    auto panel = std::make_shared<BusyView>(kPanel);
    panel->SetBackgroundColor(ui::Color::Gray(0.1, 0.85));

    auto subheader = Line({20, 12, 220, 22}, ui::Font::BoldSystem(17));
    // (260 - 37) / 2 = 111.5 centres the spinner; the 220-point lines leave 20 on each side.
    auto spinner = std::make_shared<ui::ActivityIndicator>(ui::Rect(111.5, 40, 37, 37));
    auto progress = Line({20, 84, 220, 18}, ui::Font::System(14));
    auto extra = Line({20, 104, 220, 16}, ui::Font::System(12));
    for (const std::shared_ptr<ui::View>& v : std::initializer_list<std::shared_ptr<ui::View>>{subheader, spinner, progress, extra})
      panel->AddSubview(v);

    // An owner of another type, or none, still gets a complete panel, only without outlets.
    if (auto* busy = dynamic_cast<BusyViewController*>(owner)) {
      busy->activity_indicator_ = spinner;
      busy->subheader_display_ = subheader;
      busy->progress_text_display_ = progress;
      busy->extra_info_display_ = extra;
    }
    return panel;
  }

  static std::shared_ptr<ui::Label> Line(ui::Rect frame, ui::Font font) {
    auto label = std::make_shared<ui::Label>(frame);
    label->SetFont(std::move(font));
    label->SetAlignment(ui::TextAlignment::Center);
    label->SetTextColor(ui::Color::White());
    return label;
  }

  static void Register() {
    // Each controller's constructor calls this; the flag keeps it to one registration, also when
    // threads race.
    static std::once_flag once;
    std::call_once(once, [] { ui::InterfaceFiles::Register(BusyViewController::kInterfaceName, &Build); });
  }
};

BusyViewController::BusyViewController() : ViewController(kInterfaceName) { BusyInterface::Register(); }

BusyViewController::~BusyViewController() { ReleaseOutlets(); }

void BusyViewController::ViewDidLoad() {
  ViewController::ViewDidLoad();
  GetView().SetHidden(true);
}

void BusyViewController::ShowBusy() {
  if (activity_indicator_) activity_indicator_->StartAnimating();
  GetView().SetHidden(false);
}

void BusyViewController::HideBusy() {
  GetView().SetHidden(true);
  if (activity_indicator_) activity_indicator_->StopAnimating();
}

void BusyViewController::SetProgressText(const std::string& text) {
  // Called for its side effect: loading the view runs Build, which sets the label. Without it,
  // text set before the view is loaded would be lost.
  GetView();
  if (progress_text_display_) progress_text_display_->SetText(text);
}

void BusyViewController::SetSubheader(const std::string& text) {
  GetView();
  if (subheader_display_) subheader_display_->SetText(text);
}

void BusyViewController::SetExtraInfo(const std::string& text) {
  GetView();
  if (extra_info_display_) extra_info_display_->SetText(text);
}

void BusyViewController::ViewWillLayoutSubviews() {
  ViewController::ViewWillLayoutSubviews();
  CenterInSuperview();
}

void BusyViewController::DidRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
  ViewController::DidRotateFromInterfaceOrientation(from);
  CenterInSuperview();
}

void BusyViewController::CenterInSuperview() {
  // Checked first so that centring never loads the view by itself.
  if (!IsViewLoaded()) return;
  // The superview's centre as its own parent sees it: the panel sits in the
  // middle of a superview that starts at its parent's origin.
  if (ui::View* super = GetView().Superview()) GetView().SetCenter(super->Center());
}

// Drops the controller's references only; the setters then skip their labels.
void BusyViewController::ReleaseOutlets() {
  activity_indicator_.reset();
  progress_text_display_.reset();
  subheader_display_.reset();
  extra_info_display_.reset();
}

}  // namespace korvi
