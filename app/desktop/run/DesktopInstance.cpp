#include "app/desktop/run/DesktopInstance.h"

#include <cstdio>
#include <string>

namespace korvi {

namespace {

// The ids of every korvi begin with this; a bus name element may not start
// with a digit, so the digest follows a letter.
constexpr const char* kIdPrefix = "org.korvi.Korvi.s";
// Hex digits of the folder's digest in the id.
constexpr std::size_t kDigestDigits = 32;

}  // namespace

std::string DesktopInstance::IdFor(const std::filesystem::path& settingsFolder) {
  const std::string folder = std::filesystem::weakly_canonical(settingsFolder).string();
  gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(folder.data()), folder.size());
  std::string id = std::string(kIdPrefix) + std::string(digest).substr(0, kDigestDigits);
  g_free(digest);
  return id;
}

DesktopInstance::DesktopInstance(const std::filesystem::path& settingsFolder)
    : app_(g_application_new(IdFor(settingsFolder).c_str(), G_APPLICATION_HANDLES_OPEN)) {
  g_signal_connect(app_, "open", G_CALLBACK(+[](GApplication*, GFile** files, int count, const char*, gpointer data) {
                     auto* self = static_cast<DesktopInstance*>(data);
                     for (int i = 0; i < count; ++i) {
                       char* uri = g_file_get_uri(files[i]);
                       if (uri && self->onLink_) self->onLink_(uri);
                       g_free(uri);
                     }
                   }),
                   this);
  g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* self = static_cast<DesktopInstance*>(data);
                     if (self->onActivate_) self->onActivate_();
                   }),
                   this);
  GError* error = nullptr;
  // No session bus: the program runs on its own.
  if (!g_application_register(app_, nullptr, &error)) {
    std::fprintf(stderr, "korvi: running without the desktop session's single-instance check: %s\n",
                 error ? error->message : "unknown failure");
    g_clear_error(&error);
  }
}

DesktopInstance::~DesktopInstance() {
  g_signal_handlers_disconnect_matched(app_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  g_object_unref(app_);
}

bool DesktopInstance::IsRemote() const {
  return g_application_get_is_registered(app_) && g_application_get_is_remote(app_);
}

void DesktopInstance::Activate() {
  if (!IsRemote()) return;
  g_application_activate(app_);
  if (GDBusConnection* bus = g_application_get_dbus_connection(app_)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

bool DesktopInstance::HandOver(const std::string& link) {
  if (!IsRemote()) return false;
  GFile* file = g_file_new_for_uri(link.c_str());
  GFile* files[] = {file};
  g_application_open(app_, files, 1, "");
  g_object_unref(file);
  // The open goes out as a bus message; it must leave before the program does.
  if (GDBusConnection* bus = g_application_get_dbus_connection(app_)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return true;
}

}  // namespace korvi
