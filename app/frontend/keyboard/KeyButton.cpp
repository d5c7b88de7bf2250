/*
 * A key cap that keeps a normal and a darker background and swaps them as touches begin and end,
 * whether they end inside, outside or by being cancelled.
 */
#include "app/frontend/keyboard/KeyButton.h"

namespace korvi {

namespace {

// A pressed key looks darker than at rest.
ui::Color Darker(ui::Color c) { return {c.red * 0.75, c.green * 0.75, c.blue * 0.75, c.alpha}; }

}  // namespace

KeyButton::KeyButton(ui::ButtonType type) : ui::Button(type) {
  SetKeyColor(DefaultKeyColor());
  SetTitleColor(ui::Color::Black());
  Layer().corner_radius = kCornerRadius;
  Layer().border_width = kBorderWidth;
  Layer().border_color = ui::Color::Gray(0.6);
  // The layer follows the highlight state.
  AddAction(ui::ControlEvent::TouchDown, [this](ui::Control&) { ShowHighlight(true); });
  AddAction(ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside | ui::ControlEvent::TouchCancel,
            [this](ui::Control&) { ShowHighlight(false); });
}

// Both states are stored before one is shown, since at() in ShowHighlight throws for a missing
// state. A grey of 0.8 gets a pressed shade of 0.6.
void KeyButton::SetKeyColor(ui::Color normal) {
  backgrounds_[false] = normal;
  backgrounds_[true] = Darker(normal);
  ShowHighlight(Highlighted());
}

void KeyButton::ShowHighlight(bool highlighted) { SetBackgroundColor(backgrounds_.at(highlighted)); }

}  // namespace korvi
