// Bars and their items: the bar button item (a title or image with an action,
// not a view of its own), the toolbar that shows items, and the navigation
// bar of a navigation controller. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace korvi::ui {

// The platform's system items of a bar, by value (only those the app uses).
enum class BarSystemItem { None = -1, Done = 0, Cancel = 1, Edit = 2, Add = 4, FlexibleSpace = 5, FixedSpace = 6 };

class BarButtonItem {
 public:
  using Action = std::function<void(BarButtonItem&)>;
  BarButtonItem() = default;
  BarButtonItem(std::string title, Action action) : title_(std::move(title)), action_(std::move(action)) {}
  BarButtonItem(Image image, Action action) : image_(std::move(image)), action_(std::move(action)) {}
  explicit BarButtonItem(BarSystemItem system, Action action = nullptr)
      : system_(system), action_(std::move(action)) {}

  const std::string& Title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }
  const std::optional<Image>& GetImage() const { return image_; }
  void SetImage(std::optional<Image> image) { image_ = std::move(image); }
  BarSystemItem SystemItem() const { return system_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  std::optional<Color> Tint() const { return tint_; }
  void SetTint(std::optional<Color> tint) { tint_ = tint; }
  // A toggle that is on.
  bool Selected() const { return selected_; }
  void SetSelected(bool selected) { selected_ = selected; }
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }
  double Width() const { return width_; }
  void SetWidth(double width) { width_ = width; }
  // A view shown in place of the title or image.
  const std::shared_ptr<View>& CustomView() const { return custom_view_; }
  void SetCustomView(std::shared_ptr<View> view) { custom_view_ = std::move(view); }
  void SetAction(Action action) { action_ = std::move(action); }

  // The user taps the item; nothing happens while it is disabled or has no action.
  bool Tap();

 private:
  std::string title_;
  std::optional<Image> image_;
  BarSystemItem system_ = BarSystemItem::None;
  bool enabled_ = true;
  std::optional<Color> tint_;
  bool selected_ = false;
  int tag_ = 0;
  double width_ = 0;
  std::shared_ptr<View> custom_view_;
  Action action_;
};

using BarItems = std::vector<std::shared_ptr<BarButtonItem>>;

class Toolbar : public View {
 public:
  static constexpr double kHeight = 44;
  using View::View;
  const BarItems& Items() const { return items_; }
  void SetItems(BarItems items, bool animated = false);

 private:
  BarItems items_;
};

class NavigationBar : public View {
 public:
  static constexpr double kHeight = 44;
  using View::View;
  const std::string& Title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }
  const BarItems& LeftItems() const { return left_; }
  const BarItems& RightItems() const { return right_; }
  void SetLeftItems(BarItems items) { left_ = std::move(items); }
  void SetRightItems(BarItems items) { right_ = std::move(items); }

 private:
  std::string title_;
  BarItems left_;
  BarItems right_;
};

}  // namespace korvi::ui
