// A push button with a title and an image per control state. Main thread only.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextMetrics.h"

namespace korvi::ui {

// The platform's button types, by value.
enum class ButtonType { Custom = 0, System = 1, DetailDisclosure = 2, InfoLight = 3, InfoDark = 4, ContactAdd = 5 };

class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::System) : type_(type) {}

  ButtonType Type() const { return type_; }

  // The title or image for a state; a state without its own falls back to Normal.
  void SetTitle(std::string title, ControlState state = ControlState::Normal) { titles_[state] = std::move(title); }
  std::string Title(ControlState state = ControlState::Normal) const;
  void SetImage(std::optional<Image> image, ControlState state = ControlState::Normal);
  std::optional<Image> GetImage(ControlState state = ControlState::Normal) const;
  // What the button shows in its current state.
  std::string CurrentTitle() const { return Title(State()); }
  std::optional<Image> CurrentImage() const { return GetImage(State()); }
  const Font& TitleFont() const { return font_; }
  void SetTitleFont(Font font) { font_ = std::move(font); }
  Color TitleColor() const { return title_color_; }
  void SetTitleColor(Color color) { title_color_ = color; }

  // The user taps the button: touch down, then up inside. False when the
  // button does not take the tap (disabled, hidden, no interaction).
  bool Tap();

 private:
  ButtonType type_;
  std::map<ControlState, std::string> titles_;
  std::map<ControlState, std::optional<Image>> images_;
  Font font_ = Font::System(17);
  Color title_color_ = Color::Rgb255(0, 122, 255);
};

}  // namespace korvi::ui
