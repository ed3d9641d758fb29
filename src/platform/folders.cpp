/*
 * Gives each kind of user folder its fixed name as a string literal, which the caller must not
 * free.
 */
#include "platform/folders.h"

namespace murmel::platform {

const char* user_folder_name(UserFolder folder) {
  switch (folder) {
    case UserFolder::Home: return "Home";
    case UserFolder::Cache: return "Cache";
    case UserFolder::Config: return "Config";
    case UserFolder::Data: return "Data";
    case UserFolder::LocalData: return "LocalData";
    case UserFolder::Executable: return "Executable";
    case UserFolder::Font: return "Font";
    case UserFolder::Runtime: return "Runtime";
    case UserFolder::Audio: return "Audio";
    case UserFolder::Desktop: return "Desktop";
    case UserFolder::Document: return "Document";
    case UserFolder::Download: return "Download";
    case UserFolder::Picture: return "Picture";
    case UserFolder::Public: return "Public";
    case UserFolder::Template: return "Template";
    case UserFolder::Video: return "Video";
  }
  // Reached only by a value outside the enumeration. With no default case in the switch, compilers
  // can warn when a new kind lacks its name.
  return "";
}

}  // namespace murmel::platform
