// A rectangle on screen that holds other views: the base of every visible
// element of the UI layer (frame, bounds, visibility, layer style, subviews,
// layout, redisplay requests, recognizers and the first-responder rule).
//
// Views are shared objects (create them with std::make_shared); a superview
// owns its subviews and each knows its superview. Everything here is for the
// main thread, except SetNeedsDisplay/SetNeedsDisplayInRect/TakeDirtyRects/
// DirtyRectCount, which any thread may call (the dirty list has its own lock).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace korvi::ui {

class GestureRecognizer;
class ViewController;
class Window;

// The look of a view's backing layer.
struct LayerStyle {
  double corner_radius = 0;
  double border_width = 0;
  Color border_color = Color::Black();
  bool masks_to_bounds = false;
};

class View : public std::enable_shared_from_this<View> {
 public:
  View() = default;
  explicit View(Rect frame);
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The view's rectangle in its superview's coordinates. Changing its size
  // asks for a new layout.
  Rect Frame() const { return {origin_, {bounds_size_.width * scale_, bounds_size_.height * scale_}}; }
  void SetFrame(Rect frame);
  // The view's own coordinates: the origin is what scrolling moves; the size
  // is the frame's before scaling.
  Rect Bounds() const { return {bounds_origin_, bounds_size_}; }
  void SetBoundsOrigin(Point origin) { bounds_origin_ = origin; }
  // The frame's centre in the superview's coordinates.
  Point Center() const { return Frame().Center(); }
  void SetCenter(Point center);
  // A uniform scale from the view's own coordinates to its superview's (the
  // zoom of a scroll view's content); the frame's origin stays where it is.
  double Scale() const { return scale_; }
  void SetScale(double scale);

  bool Hidden() const { return hidden_; }
  void SetHidden(bool hidden) { hidden_ = hidden; }
  double Alpha() const { return alpha_; }
  void SetAlpha(double alpha) { alpha_ = alpha; }
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }
  Color BackgroundColor() const { return background_; }
  void SetBackgroundColor(Color color) { background_ = color; }
  Color TintColor() const { return tint_; }
  void SetTintColor(Color color) { tint_ = color; }
  // A view that takes no interaction passes no touches to itself, its
  // controls or its recognizers, nor to its subviews.
  bool UserInteractionEnabled() const { return interaction_; }
  void SetUserInteractionEnabled(bool enabled) { interaction_ = enabled; }
  LayerStyle& Layer() { return layer_; }
  const LayerStyle& Layer() const { return layer_; }

  // True when this view and all its superviews are shown and take interaction.
  bool ReachableByUser() const;

  // The tree.
  View* Superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& Subviews() const { return subviews_; }
  // Adds view on top of the others, taking it from its old superview first.
  void AddSubview(const std::shared_ptr<View>& view);
  void InsertSubview(const std::shared_ptr<View>& view, std::size_t index);
  void BringSubviewToFront(const View& view);
  void RemoveFromSuperview();
  // This view or the first descendant with the tag, or null.
  View* ViewWithTag(int tag);
  bool IsDescendantOf(const View& ancestor) const;
  // The window at the root of the tree, or null while the view is in none.
  Window* GetWindow() const;

  // Layout: a view asked for a new layout lays out its subviews in
  // LayoutSubviews on the next LayoutIfNeeded (the window runs it when the main
  // loop turns idle).
  void SetNeedsLayout() { needs_layout_ = true; }
  bool NeedsLayout() const { return needs_layout_; }
  void LayoutIfNeeded();
  virtual void LayoutSubviews() {}
  virtual Size SizeThatFits(Size limit) const;
  void SizeToFit();

  // Redisplay: any thread may mark a rectangle (in bounds coordinates) dirty;
  // the drawing side takes the marked rectangles. Once kMaxDirtyRects are
  // waiting, they and the next one are merged into their bounding rectangle:
  // a view whose marks nobody takes (a screen redrawn from elsewhere, a run
  // without a window) keeps a few rectangles, not one per update for ever.
  // Empty rectangles mark nothing.
  static constexpr std::size_t kMaxDirtyRects = 64;
  void SetNeedsDisplay();
  void SetNeedsDisplayInRect(Rect rect);
  std::vector<Rect> TakeDirtyRects();
  // The rectangles now marked; any thread.
  std::size_t DirtyRectCount() const;

  // Coordinates between this view and another in the same tree; a null other
  // view means the window's (root) coordinates.
  Point ConvertPointTo(Point point, const View* to) const;
  Point ConvertPointFrom(Point point, const View* from) const;
  Rect ConvertRectTo(Rect rect, const View* to) const;
  Rect ConvertRectFrom(Rect rect, const View* from) const;

  // Recognizers attached to the view; the view keeps them alive.
  void AddGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void RemoveGestureRecognizer(const GestureRecognizer& recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& GestureRecognizers() const { return recognizers_; }

  // The first responder: the one view that receives typed text. Only views
  // that can take text (fields, text views) accept the role.
  virtual bool CanBecomeFirstResponder() const { return false; }
  bool BecomeFirstResponder();
  bool ResignFirstResponder();
  bool IsFirstResponder() const;
  static View* CurrentFirstResponder();

  // Called once an interface file has built the view and set its outlets.
  virtual void AwakeFromInterface() {}

  // The controller whose root view this is, or null.
  ViewController* OwningController() const { return controller_; }

 protected:
  virtual void DidMoveToSuperview() {}
  virtual void DidMoveToWindow() {}

 private:
  friend class ViewController;
  void DetachChild(View* child);
  void NotifyMovedToWindow();
  void ResignIfHoldsFirstResponder();

  Point origin_;
  Size bounds_size_;
  double scale_ = 1;
  Point bounds_origin_;
  bool hidden_ = false;
  double alpha_ = 1;
  int tag_ = 0;
  Color background_ = Color::Clear();
  Color tint_ = Color::Rgb255(0, 122, 255);
  bool interaction_ = true;
  LayerStyle layer_;
  bool needs_layout_ = true;

  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  ViewController* controller_ = nullptr;

  mutable std::mutex dirty_mutex_;  // guards dirty_
  std::vector<Rect> dirty_;  // at most kMaxDirtyRects
};

}  // namespace korvi::ui
