// Views that show text or an image and take no input: labels, image views and
// the activity indicator. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/View.h"

namespace korvi::ui {

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

class Label : public View {
 public:
  using View::View;

  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  const Font& GetFont() const { return font_; }
  void SetFont(Font font) { font_ = std::move(font); }
  // At most this many lines are shown; 0 means no limit.
  int NumberOfLines() const { return lines_; }
  void SetNumberOfLines(int lines) { lines_ = lines; }
  TextAlignment Alignment() const { return alignment_; }
  void SetAlignment(TextAlignment alignment) { alignment_ = alignment; }
  Color TextColor() const { return text_color_; }
  void SetTextColor(Color color) { text_color_ = color; }

  // The text's size within limit, wrapped at words and cut at the line limit.
  Size SizeThatFits(Size limit) const override;

 private:
  std::string text_;
  Font font_ = Font::System(17);
  int lines_ = 1;
  TextAlignment alignment_ = TextAlignment::Left;
  Color text_color_ = Color::Black();
};

class ImageView : public View {
 public:
  using View::View;
  const std::optional<Image>& GetImage() const { return image_; }
  void SetImage(std::optional<Image> image) { image_ = std::move(image); }
  Size SizeThatFits(Size) const override { return image_ ? image_->size : Size{}; }

 private:
  std::optional<Image> image_;
};

// The spinner that shows work in progress; hidden while stopped unless told
// otherwise.
class ActivityIndicator : public View {
 public:
  using View::View;
  void StartAnimating() {
    animating_ = true;
    if (hides_when_stopped_) SetHidden(false);
  }
  void StopAnimating() {
    animating_ = false;
    if (hides_when_stopped_) SetHidden(true);
  }
  bool IsAnimating() const { return animating_; }
  bool HidesWhenStopped() const { return hides_when_stopped_; }
  void SetHidesWhenStopped(bool hides) {
    hides_when_stopped_ = hides;
    if (hides && !animating_) SetHidden(true);
  }

 private:
  bool animating_ = false;
  bool hides_when_stopped_ = true;
};

}  // namespace korvi::ui
