// The busy overlay's rounded, bordered panel, built by its interface file.
#pragma once

#include "platform/ui/View.h"

namespace korvi {

class BusyView : public ui::View {
 public:
  static constexpr double kCornerRadius = 10;
  static constexpr double kBorderWidth = 1;
  using View::View;
  void AwakeFromInterface() override;
};

}  // namespace korvi
