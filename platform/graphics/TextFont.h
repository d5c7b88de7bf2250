// A font of one family and size for drawing character screens, with its line
// metrics and the width of a run of text. Glyphs are drawn without
// antialiasing, so a cell's pixels are its foreground or its background.
#pragma once

#include <memory>
#include <string>
#include <string_view>

typedef struct _cairo cairo_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace korvi::graphics {

struct FontMetrics {
  double Ascent = 0;
  double Descent = 0;
  // The gap between one line's descent and the next line's ascent.
  double Leading = 0;
};

class TextFont {
 public:
  // The family is looked up by name; an unknown name falls back to the
  // system's default face. Fails with GraphicsError when no font can be made.
  TextFont(const std::string& family, double size);

  FontMetrics Metrics() const;
  // The typographic width of a laid-out line of UTF-8 text.
  double MeasureWidth(std::string_view utf8) const;

  // For the drawing layer: selects the font on a drawing state.
  void Apply(cairo_t* cr) const;

 private:
  std::shared_ptr<cairo_scaled_font_t> font_;
};

}  // namespace korvi::graphics
