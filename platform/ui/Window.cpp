/*
 * Keeps one root controller's view filling the window and brackets each change of root or
 * visibility with paired appearance calls. Layout runs from an idle handler on the main loop, and
 * at once during a rotation. The visible flag decides whether a change of root sends appearance
 * calls.
 */
#include "platform/ui/Window.h"

#include "platform/ui/MainLoop.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/ViewController.h"

namespace korvi::ui {

Window::Window() : Window(Device::Current().ScreenBounds()) {}

Window::Window(Rect frame) : View(frame) {
  if (MainLoop* loop = MainLoop::Current()) idle_layout_ = loop->AddIdleHandler([this] { LayoutIfNeeded(); });
}

// The handler captures this, so it is closed before the members and the View base are torn down.
Window::~Window() { idle_layout_.Close(); }

void Window::SetRootViewController(std::shared_ptr<ViewController> root) {
  RequireMainThread("Window::SetRootViewController");
  // The exchange comes first so that callbacks already see the new root, while the local keeps the
  // old controller alive until the function ends.
  std::shared_ptr<ViewController> old = std::exchange(root_, std::move(root));
  if (old == root_) return;
  if (old && visible_) old->BeginAppearanceTransition(false, false);
  if (root_ && visible_) root_->BeginAppearanceTransition(true, false);
  if (old && old->IsViewLoaded()) old->GetView().RemoveFromSuperview();
  if (root_) {
    View& view = root_->GetView();
    view.SetFrame(Bounds());
    // Index 0 puts the root's view beneath the views already there.
    InsertSubview(root_->ViewPtr(), 0);
  }
  if (old && visible_) old->EndAppearanceTransition();
  if (root_ && visible_) root_->EndAppearanceTransition();
}

void Window::MakeKeyAndVisible() {
  if (visible_) return;
  visible_ = true;
  if (root_) {
    root_->BeginAppearanceTransition(true, false);
    root_->EndAppearanceTransition();
  }
}

void Window::RotateBySystem(InterfaceOrientation to) {
  RequireMainThread("Window::RotateBySystem");
  const InterfaceOrientation from = orientation_;
  if (to == from) return;
  // Runs before orientation_ changes, so controllers can still read the old orientation.
  if (root_) root_->ForwardRotationWillBegin(to);
  orientation_ = to;
  const Rect f = Frame();
  // A 375x667 window turned to landscape becomes 667x375; turning from one landscape side to the
  // other keeps the size.
  if (IsLandscape(to) != IsLandscape(from)) {
    SetFrame({f.origin, {f.Height(), f.Width()}});
    Device::Current().SetScreenBounds({{0, 0}, {f.Height(), f.Width()}});
  }
  LayoutIfNeeded();
  if (root_) root_->ForwardRotationDidEnd(from);
  NotificationCenter::Default().Post(Notification{notification::kStatusBarOrientationDidChange, this, {}});
}

void Window::LayoutSubviews() {
  // The root's view and presented controllers' views cover the window.
  for (const auto& child : Subviews())
    if (child->OwningController()) child->SetFrame(Bounds());
}

}  // namespace korvi::ui
