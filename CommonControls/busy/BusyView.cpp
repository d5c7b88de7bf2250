#include "CommonControls/busy/BusyView.h"

namespace korvi {

void BusyView::AwakeFromInterface() {
  View::AwakeFromInterface();
  Layer().corner_radius = kCornerRadius;
  Layer().border_color = ui::Color::Gray(0.6);  // the platform's light grey
  Layer().border_width = kBorderWidth;
}

}  // namespace korvi
