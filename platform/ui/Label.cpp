/*
 * Sizes a label by measuring its text under its line limit.
 */
#include "platform/ui/Label.h"

namespace korvi::ui {

Size Label::SizeThatFits(Size limit) const { return MeasureText(text_, font_, limit, lines_); }

}  // namespace korvi::ui
