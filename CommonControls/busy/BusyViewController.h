// The busy overlay: a panel with a spinner and three lines of text (subheading,
// progress, extra information), hidden after loading, shown between ShowBusy
// and HideBusy, and kept centred in its superview on every layout and after
// every rotation. Its view comes from the interface file kInterfaceName.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace korvi {

class BusyViewController : public ui::ViewController {
 public:
  static constexpr const char* kInterfaceName = "BusyView";

  BusyViewController();
  ~BusyViewController() override;

  void ShowBusy();
  void HideBusy();
  void SetProgressText(const std::string& text);
  void SetSubheader(const std::string& text);
  void SetExtraInfo(const std::string& text);

  // Outlets, set by the interface file; null once released.
  ui::ActivityIndicator* ActivityIndicator() const { return activity_indicator_.get(); }
  ui::Label* ExtraInfoDisplay() const { return extra_info_display_.get(); }
  ui::Label* ProgressTextDisplay() const { return progress_text_display_.get(); }
  ui::Label* SubheaderDisplay() const { return subheader_display_.get(); }
  // Lets go of the outlets: spinner, progress, subheading, extra information.
  void ReleaseOutlets();

  void ViewDidLoad() override;
  void ViewWillLayoutSubviews() override;
  void DidRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;

 private:
  friend struct BusyInterface;
  void CenterInSuperview();
  std::shared_ptr<ui::ActivityIndicator> activity_indicator_;
  std::shared_ptr<ui::Label> extra_info_display_;
  std::shared_ptr<ui::Label> progress_text_display_;
  std::shared_ptr<ui::Label> subheader_display_;
};

}  // namespace korvi
