// An image as the views hold it: the resource it came from and its size in
// points. There is no pixel data behind it in the headless layer.
#pragma once

#include <string>

#include "platform/ui/Geometry.h"

namespace korvi::ui {

struct Image {
  std::string name;
  Size size;
  friend bool operator==(const Image&, const Image&) = default;
};

}  // namespace korvi::ui
