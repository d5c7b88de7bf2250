// GTK draws a window with OpenGL whenever the display offers it, whatever
// draws the GL. A software rasteriser (Mesa's llvmpipe or softpipe: a virtual
// machine, a remote X display, Xvfb) then composites every frame on the
// processor, and a remote screen that changes many times a second costs about
// twice the processor time it does under GTK's cairo renderer (measured with
// bench/e2e_screen: 3.6x the decoding floor against 1.6x). So on such a GL
// the program asks GTK for cairo, unless the user chose a renderer
// (GSK_RENDERER) or turned GL off.
//
// Main thread, after GTK has opened the display and before the first window
// is shown: GTK reads its renderer choice once, when it makes the first.
#pragma once

#include <array>
#include <string_view>

namespace korvi::gtk {

// What GL_RENDERER says of the software rasterisers.
inline constexpr std::array<std::string_view, 4> kSoftwareGlRenderers = {"llvmpipe", "softpipe", "Software Rasterizer",
                                                                         "swrast"};
// The renderer asked for instead (a value GSK_RENDERER takes).
inline constexpr const char* kRendererWithoutGl = "cairo";

bool IsSoftwareGlRenderer(std::string_view glRenderer);

// Looks at the display's GL once; on a software rasteriser, sets
// GSK_RENDERER to kRendererWithoutGl. Returns whether it did.
bool AvoidSoftwareGl();

}  // namespace korvi::gtk
