// A view whose content is larger than itself: content size, offset, insets
// and zooming of one content view, reported to a delegate. Its own pan
// recognizer scrolls it; a test scrolls and zooms through the ...ByUser
// calls. Setting the offset or zoom from code also tells the delegate, as the
// platform does. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace korvi::ui {

class ScrollView;

class IScrollViewDelegate {
 public:
  virtual ~IScrollViewDelegate() = default;
  // The content view that zooming scales, or null for no zooming.
  virtual View* ViewForZooming(ScrollView&) { return nullptr; }
  virtual void WillBeginZooming(ScrollView&, View*) {}
  virtual void DidZoom(ScrollView&) {}
  virtual void DidEndZooming(ScrollView&, View*, double) {}
  virtual void DidScroll(ScrollView&) {}
};

class ScrollView : public View {
 public:
  ScrollView();
  explicit ScrollView(Rect frame);

  Size ContentSize() const { return content_size_; }
  void SetContentSize(Size size) { content_size_ = size; }
  Point ContentOffset() const { return Bounds().origin; }
  void SetContentOffset(Point offset, bool animated = false);
  EdgeInsets ContentInset() const { return content_inset_; }
  void SetContentInset(EdgeInsets insets) { content_inset_ = insets; }
  EdgeInsets ScrollIndicatorInsets() const { return indicator_insets_; }
  void SetScrollIndicatorInsets(EdgeInsets insets) { indicator_insets_ = insets; }

  bool ScrollEnabled() const { return scroll_enabled_; }
  void SetScrollEnabled(bool enabled);
  bool Bounces() const { return bounces_; }
  void SetBounces(bool bounces) { bounces_ = bounces; }

  double ZoomScale() const { return zoom_; }
  double MinimumZoomScale() const { return min_zoom_; }
  double MaximumZoomScale() const { return max_zoom_; }
  void SetMinimumZoomScale(double scale) { min_zoom_ = scale; }
  void SetMaximumZoomScale(double scale) { max_zoom_ = scale; }
  // Clamped to the zoom range; scales the delegate's zoom view, sets the
  // content size to its scaled size and tells the delegate.
  void SetZoomScale(double scale, bool animated = false);
  bool Zooming() const { return zooming_; }
  bool Dragging() const { return dragging_; }

  // Scrolls the least needed so that rect (in content coordinates) is inside
  // the visible area less the content insets.
  void ScrollRectToVisible(Rect rect, bool animated = false);

  IScrollViewDelegate* Delegate() const { return delegate_; }
  // Not owned: whoever sets it clears it before it goes away.
  void SetDelegate(IScrollViewDelegate* delegate) { delegate_ = delegate; }

  // The scroll view's own pan: one finger scrolls unless told otherwise.
  const std::shared_ptr<PanGestureRecognizer>& PanRecognizer() const { return pan_; }

  // The user pinches to scale (zooming is reported while it lasts) or drags
  // the content to offset.
  bool ZoomByUser(double scale);
  bool ScrollByUser(Point offset);

 private:
  void OnPan(GestureRecognizer& pan);
  Size content_size_;
  EdgeInsets content_inset_;
  EdgeInsets indicator_insets_;
  bool scroll_enabled_ = true;
  bool bounces_ = true;
  double zoom_ = 1;
  double min_zoom_ = 1;
  double max_zoom_ = 1;
  bool zooming_ = false;
  bool dragging_ = false;
  Point pan_start_offset_;
  IScrollViewDelegate* delegate_ = nullptr;
  std::shared_ptr<PanGestureRecognizer> pan_;
};

}  // namespace korvi::ui
