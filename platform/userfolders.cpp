/*
 * Picks the GLib lookup for the requested folder and copies its answer into a string.
 */
#include "platform/userfolders.h"

#include <glib.h>

namespace corvane::platform {

std::string userFolder(UserFolder which) {
  const char* dir = nullptr;
  switch (which) {
    case UserFolder::Home: dir = g_get_home_dir(); break;
    case UserFolder::Desktop: dir = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP); break;
    case UserFolder::Documents: dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); break;
    case UserFolder::Downloads: dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); break;
    case UserFolder::Videos: dir = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS); break;
    case UserFolder::LocalAppData: dir = g_get_user_data_dir(); break;
  }
  // GLib answers null for a special folder that is not set up, and a std::string must not be built
  // from null.
  return dir != nullptr ? dir : "";
}

}  // namespace corvane::platform
