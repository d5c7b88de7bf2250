/*
 * Maintains a tree of views, held by shared pointers downwards and raw superview pointers upwards.
 * Adding, moving and removing a view change both links and then report it through the DidMove
 * hooks. Window lookup, reachability and coordinate conversion climb the superview pointers, so
 * the tree must stay free of cycles. Layout runs from a view down through its subviews, while
 * redisplay marks wait in a separate locked list until taken.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "foundation/core/KorviError.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace korvi::ui {

namespace {

View* g_first_responder = nullptr;  // main thread only

}  // namespace

View::View(Rect frame) : origin_(frame.origin), bounds_size_(frame.size) {}

// Subviews and recognizers are shared and may outlive this view, so their raw pointers back to it
// are cleared here.
View::~View() {
  if (g_first_responder == this) g_first_responder = nullptr;
  for (auto& child : subviews_) child->superview_ = nullptr;
  for (auto& r : recognizers_) r->view_ = nullptr;
}

// Bounds are kept unscaled: at scale 2 a frame 200 wide stores a width of 100, and Frame()
// multiplies it back to 200. A move without a size change asks for no layout.
void View::SetFrame(Rect frame) {
  const Size size{frame.size.width / scale_, frame.size.height / scale_};
  if (size != bounds_size_) SetNeedsLayout();
  origin_ = frame.origin;
  bounds_size_ = size;
}

void View::SetCenter(Point center) {
  const Rect f = Frame();
  origin_ = {center.x - f.Width() / 2, center.y - f.Height() / 2};
}

void View::SetScale(double scale) {
  // The negated test refuses NaN too. SetFrame and FromRoot divide by the scale.
  if (!(scale > 0)) throw InvalidArgumentError("a view's scale must be positive");
  scale_ = scale;
}

bool View::ReachableByUser() const {
  for (const View* v = this; v; v = v->superview_)
    if (v->hidden_ || !v->interaction_ || v->alpha_ <= 0.01) return false;
  return true;
}

void View::AddSubview(const std::shared_ptr<View>& view) { InsertSubview(view, subviews_.size()); }

void View::InsertSubview(const std::shared_ptr<View>& view, std::size_t index) {
  RequireMainThread("View::AddSubview");
  if (!view) throw InvalidArgumentError("no view to add");
  // IsDescendantOf climbs from this view, so an ancestor is refused as well; a cycle would make
  // the climbs to the root endless.
  if (view.get() == this || IsDescendantOf(*view)) throw InvalidArgumentError("a view cannot hold itself");
  // Read before the detach, which cuts the path to the old window.
  const Window* old_window = view->GetWindow();
  std::shared_ptr<View> keep = view;
  if (view->superview_) view->superview_->DetachChild(view.get());
  // Clamped only after the detach, which may have shortened this very list: re-adding the first of
  // three subviews arrives with index 3, finds two left and goes in at 2, the end.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
  view->superview_ = this;
  view->SetNeedsLayout();
  SetNeedsLayout();
  view->DidMoveToSuperview();
  if (view->GetWindow() != old_window) view->NotifyMovedToWindow();
}

void View::BringSubviewToFront(const View& view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == &view; });
  if (it == subviews_.end()) return;
  auto keep = *it;
  subviews_.erase(it);
  subviews_.push_back(std::move(keep));
}

// The caller must hold a reference to child: the erase may drop the list's last one, and
// superview_ is written afterwards.
void View::DetachChild(View* child) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == child; });
  if (it != subviews_.end()) subviews_.erase(it);
  child->superview_ = nullptr;
}

void View::ResignIfHoldsFirstResponder() {
  if (g_first_responder && (g_first_responder == this || g_first_responder->IsDescendantOf(*this)))
    g_first_responder->ResignFirstResponder();
}

void View::RemoveFromSuperview() {
  RequireMainThread("View::RemoveFromSuperview");
  if (!superview_) return;
  ResignIfHoldsFirstResponder();
  // The superview may hold the last reference; keep the view alive until the
  // move is complete.
  std::shared_ptr<View> keep = weak_from_this().lock();
  const bool was_in_window = GetWindow() != nullptr;
  View* parent = superview_;
  parent->DetachChild(this);
  parent->SetNeedsLayout();
  DidMoveToSuperview();
  if (was_in_window) NotifyMovedToWindow();
}

void View::NotifyMovedToWindow() {
  DidMoveToWindow();
  const auto children = subviews_;
  for (const auto& child : children) child->NotifyMovedToWindow();
}

View* View::ViewWithTag(int tag) {
  if (tag_ == tag) return this;
  for (const auto& child : subviews_)
    if (View* found = child->ViewWithTag(tag)) return found;
  return nullptr;
}

bool View::IsDescendantOf(const View& ancestor) const {
  for (const View* v = this; v; v = v->superview_)
    if (v == &ancestor) return true;
  return false;
}

Window* View::GetWindow() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  return dynamic_cast<Window*>(const_cast<View*>(v));
}

void View::LayoutIfNeeded() {
  RequireMainThread("View::LayoutIfNeeded");
  if (needs_layout_) {
    // Cleared before the hooks run, so a SetNeedsLayout made during layout survives for the next
    // pass.
    needs_layout_ = false;
    ViewController* controller = controller_;
    if (controller) controller->ViewWillLayoutSubviews();
    LayoutSubviews();
    if (controller) controller->ViewDidLayoutSubviews();
  }
  // A layout may add or remove subviews; walk a copy.
  const auto children = subviews_;
  // The walk goes on even when this view needed no layout, because SetNeedsLayout marks one view
  // and not its superviews.
  for (const auto& child : children)
    if (child->superview_ == this) child->LayoutIfNeeded();
}

Size View::SizeThatFits(Size) const { return bounds_size_; }

void View::SizeToFit() {
  const Size fitted = SizeThatFits({1e9, 1e9});
  SetFrame({origin_, fitted});
}

void View::SetNeedsDisplay() { SetNeedsDisplayInRect({bounds_origin_, bounds_size_}); }

void View::SetNeedsDisplayInRect(Rect rect) {
  if (rect.IsEmpty()) return;
  std::lock_guard lock(dirty_mutex_);
  if (dirty_.size() < kMaxDirtyRects) {
    dirty_.push_back(rect);
    return;
  }
  // With 64 waiting, the next mark leaves one bounding rectangle, and 63 more fit before the
  // following merge.
  for (const Rect& waiting : dirty_) rect = rect.Union(waiting);
  dirty_.assign(1, rect);
}

std::size_t View::DirtyRectCount() const {
  std::lock_guard lock(dirty_mutex_);
  return dirty_.size();
}

std::vector<Rect> View::TakeDirtyRects() {
  std::lock_guard lock(dirty_mutex_);
  // Swapped out under the lock, so a mark from another thread lands either in this batch or in the
  // next.
  return std::exchange(dirty_, {});
}

namespace {

// The point in the root's coordinates, and the root.
std::pair<const View*, Point> ToRoot(const View* v, Point p) {
  while (v->Superview()) {
    const Rect f = v->Frame();
    const Point b = v->Bounds().origin;
    const double s = v->Scale();
    // With frame origin (10, 20), bounds origin (0, 100) and scale 2, the point (5, 110) becomes
    // (10 + 5 * 2, 20 + 10 * 2) = (20, 40). The root's own frame is not applied.
    p = {f.X() + (p.x - b.x) * s, f.Y() + (p.y - b.y) * s};
    v = v->Superview();
  }
  return {v, p};
}

Point FromRoot(const View* v, Point p) {
  std::vector<const View*> chain;
  for (; v->Superview(); v = v->Superview()) chain.push_back(v);
  // Undoes ToRoot from the outermost view inwards, hence the reversed chain; (20, 40) in the same
  // example gives back (5, 110).
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Rect f = (*it)->Frame();
    const Point b = (*it)->Bounds().origin;
    const double s = (*it)->Scale();
    p = {(p.x - f.X()) / s + b.x, (p.y - f.Y()) / s + b.y};
  }
  return p;
}

}  // namespace

Point View::ConvertPointTo(Point point, const View* to) const {
  const Point root = ToRoot(this, point).second;
  return to ? FromRoot(to, root) : root;
}

Point View::ConvertPointFrom(Point point, const View* from) const {
  const Point root = from ? ToRoot(from, point).second : point;
  return FromRoot(this, root);
}

Rect View::ConvertRectTo(Rect rect, const View* to) const {
  // Two opposite corners are enough, since conversion only shifts and scales by positive factors.
  const Point a = ConvertPointTo({rect.MinX(), rect.MinY()}, to);
  const Point b = ConvertPointTo({rect.MaxX(), rect.MaxY()}, to);
  return {a.x, a.y, b.x - a.x, b.y - a.y};
}

Rect View::ConvertRectFrom(Rect rect, const View* from) const {
  const Point a = ConvertPointFrom({rect.MinX(), rect.MinY()}, from);
  const Point b = ConvertPointFrom({rect.MaxX(), rect.MaxY()}, from);
  return {a.x, a.y, b.x - a.x, b.y - a.y};
}

void View::AddGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  RequireMainThread("View::AddGestureRecognizer");
  if (!recognizer) throw InvalidArgumentError("no recognizer to add");
  if (recognizer->view_ == this) return;
  if (recognizer->view_) recognizer->view_->RemoveGestureRecognizer(*recognizer);
  recognizers_.push_back(recognizer);
  recognizer->view_ = this;
}

void View::RemoveGestureRecognizer(const GestureRecognizer& recognizer) {
  auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                         [&](const auto& r) { return r.get() == &recognizer; });
  if (it == recognizers_.end()) return;
  auto keep = *it;
  recognizers_.erase(it);
  keep->view_ = nullptr;
}

bool View::BecomeFirstResponder() {
  RequireMainThread("View::BecomeFirstResponder");
  if (g_first_responder == this) return true;
  if (!CanBecomeFirstResponder()) return false;
  // The current holder is asked to resign only after this view has agreed to take the role, so a
  // refusal above leaves the holder in place.
  if (g_first_responder && !g_first_responder->ResignFirstResponder()) return false;
  g_first_responder = this;
  return true;
}

bool View::ResignFirstResponder() {
  if (g_first_responder == this) g_first_responder = nullptr;
  return true;
}

bool View::IsFirstResponder() const { return g_first_responder == this; }

View* View::CurrentFirstResponder() { return g_first_responder; }

}  // namespace korvi::ui
