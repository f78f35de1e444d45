/*
 * Hands one path to GIO's trash call, copies any error message out for the caller, and releases
 * the GLib objects it was given.
 */
#include "platform/trash.h"

#include <gio/gio.h>

namespace corvane::platform {

bool moveToTrash(const std::string& path, std::string* error) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* err = nullptr;
  gboolean ok = g_file_trash(file, nullptr, &err);
  g_object_unref(file);
  if (ok) return true;
  if (error != nullptr) *error = err != nullptr ? err->message : "trash not available";
  if (err != nullptr) g_error_free(err);
  return false;
}

}  // namespace corvane::platform
