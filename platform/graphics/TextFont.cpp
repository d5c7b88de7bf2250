#include "platform/graphics/TextFont.h"

#include <cairo.h>

#include "platform/graphics/GraphicsTypes.h"

namespace korvi::graphics {

TextFont::TextFont(const std::string& family, double size) {
  cairo_font_face_t* face =
      cairo_toy_font_face_create(family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_matrix_t fontMatrix, identity;
  cairo_matrix_init_scale(&fontMatrix, size, size);
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_scaled_font_t* font = cairo_scaled_font_create(face, &fontMatrix, &identity, options);
  cairo_font_options_destroy(options);
  cairo_font_face_destroy(face);
  if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(font);
    throw GraphicsError("no font for the family " + family);
  }
  font_ = std::shared_ptr<cairo_scaled_font_t>(font, cairo_scaled_font_destroy);
}

FontMetrics TextFont::Metrics() const {
  cairo_font_extents_t extents;
  cairo_scaled_font_extents(font_.get(), &extents);
  // cairo's height is the line spacing: ascent, descent and the gap.
  const double leading = extents.height - extents.ascent - extents.descent;
  return FontMetrics{extents.ascent, extents.descent, leading > 0 ? leading : 0};
}

double TextFont::MeasureWidth(std::string_view utf8) const {
  const std::string text(utf8);
  cairo_text_extents_t extents;
  cairo_scaled_font_text_extents(font_.get(), text.c_str(), &extents);
  return extents.x_advance;
}

void TextFont::Apply(cairo_t* cr) const { cairo_set_scaled_font(cr, font_.get()); }

}  // namespace korvi::graphics

// g++ says it builds with AddressSanitizer by __SANITIZE_ADDRESS__, clang by
// __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define KORVI_TEXT_FONT_LEAK_LIST 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVI_TEXT_FONT_LEAK_LIST 1
#endif
#endif

#if defined(KORVI_TEXT_FONT_LEAK_LIST)
// fontconfig keeps its configuration and font caches for the life of the
// process and frees them only in FcFini, which cairo never calls; the leak
// checker is told so for every program that draws text. The desktop toolkit
// and the libraries under it (GTK, GLib, Pango, the X and GL client
// libraries) likewise keep their types, caches and connections until exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libgtk-4.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
         "leak:libpango\nleak:libharfbuzz.so\nleak:libgdk_pixbuf\nleak:libepoxy.so\n"
         "leak:libX11.so\nleak:libEGL\nleak:libGLX\nleak:libwebkitgtk-6.0.so\nleak:libjavascriptcoregtk-6.0.so\n";
}
#endif
