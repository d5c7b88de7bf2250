#include "app/desktop/shell/DesktopApplication.h"

#include <cstdio>
#include <string>

// The program's own resources (its icon), built in beside the code.
extern "C" void korvi_shell_register_resource(void);

namespace korvi::gtk {

DesktopApplication::DesktopApplication()
    : app_(gtk_application_new(std::string(kApplicationId).c_str(), G_APPLICATION_NON_UNIQUE)) {
  // Once per program: the resource stays for the program's life.
  static const bool registered = [] {
    korvi_shell_register_resource();
    return true;
  }();
  (void)registered;
  GError* error = nullptr;
  // Without a session bus the application registers on its own.
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    std::fprintf(stderr, "korvi: the application could not register: %s\n", error ? error->message : "unknown failure");
    g_clear_error(&error);
  }
  gtk_window_set_default_icon_name(kIconName);
}

DesktopApplication::~DesktopApplication() { g_object_unref(app_); }

}  // namespace korvi::gtk
