/*
 * Creates a throwaway GL context, asks it for its renderer's name and, when that contains one of
 * the known software names, sets the environment variable from which GTK picks its renderer. A
 * value already set there ends the check at once.
 */
#include "app/desktop/toolkit/SoftwareGlAvoidance.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <string>

namespace korvi::gtk {

bool IsSoftwareGlRenderer(std::string_view glRenderer) {
  for (std::string_view software : kSoftwareGlRenderers)
    if (glRenderer.find(software) != std::string_view::npos) return true;
  return false;
}

bool AvoidSoftwareGl() {
  if (g_getenv("GSK_RENDERER") != nullptr) return false;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  // No GL at all (or GL turned off): GTK draws with cairo by itself.
  GError* error = nullptr;
  GdkGLContext* context = gdk_display_create_gl_context(display, &error);
  if (context == nullptr) {
    g_clear_error(&error);
    return false;
  }
  std::string renderer;
  if (gdk_gl_context_realize(context, &error)) {
    gdk_gl_context_make_current(context);
    if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer = name;
    gdk_gl_context_clear_current();
  } else {
    g_clear_error(&error);
  }
  g_object_unref(context);
  // The name is still empty when the context could not be realized; nothing matches then, and
  // GTK's own choice stands.
  if (!IsSoftwareGlRenderer(renderer)) return false;
  g_setenv("GSK_RENDERER", kRendererWithoutGl, TRUE);
  return true;
}

}  // namespace korvi::gtk
