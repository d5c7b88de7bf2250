// A primary (list) pane beside a secondary (detail) pane. In portrait the
// primary pane is hidden unless the delegate says otherwise. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"

namespace korvi::ui {

class SplitViewController;

class ISplitViewDelegate {
 public:
  virtual ~ISplitViewDelegate() = default;
  // Whether to hide controller (the primary pane) in orientation.
  virtual bool ShouldHideViewController(SplitViewController&, ViewController&, InterfaceOrientation orientation) {
    return !IsLandscape(orientation);
  }
};

class SplitViewController : public ViewController {
 public:
  static constexpr double kPrimaryWidth = 320;
  void SetViewControllers(std::shared_ptr<ViewController> primary, std::shared_ptr<ViewController> secondary);
  ViewController* Primary() const { return primary_.get(); }
  ViewController* Secondary() const { return secondary_.get(); }
  ISplitViewDelegate* Delegate() const { return delegate_; }
  // Not owned: whoever sets it clears it before it goes away.
  void SetDelegate(ISplitViewDelegate* delegate) { delegate_ = delegate; }
  // Whether the primary pane is hidden, as of the last layout.
  bool PrimaryHidden() const { return primary_hidden_; }

 protected:
  void LoadView() override;

 private:
  void Layout();
  std::shared_ptr<ViewController> primary_;
  std::shared_ptr<ViewController> secondary_;
  ISplitViewDelegate* delegate_ = nullptr;
  bool primary_hidden_ = false;
};

}  // namespace korvi::ui
