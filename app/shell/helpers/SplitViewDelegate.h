// The settings split view's delegate: the list pane stays visible in every
// orientation.
#pragma once

#include "platform/ui/SplitViewController.h"

namespace korvi {

class SplitViewDelegate : public ui::ISplitViewDelegate {
 public:
  bool ShouldHideViewController(ui::SplitViewController&, ui::ViewController&, ui::InterfaceOrientation) override {
    return false;
  }
};

}  // namespace korvi
