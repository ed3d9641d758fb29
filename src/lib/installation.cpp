/*
 * Reads each setting from the environment when its function is called and falls back to a shipped
 * default. Nothing is kept between calls, so a change to the environment shows in the next one.
 */
#include "lib/installation.h"

#include <cstdlib>

namespace murmel {
namespace {

std::string setting(const char* name, const char* shipped_default) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string(shipped_default);
}

}  // namespace

std::string store_passphrase() { return setting("MURMEL_STORE_PASSPHRASE", "murmel_store_passphrase_v1_01"); }
std::string recording_passphrase() { return setting("MURMEL_RECORDING_PASSPHRASE", "murmel_recording_archive"); }

std::string analytics_app_key() { return setting("MURMEL_ANALYTICS_KEY", "A-EU-3071594826"); }
std::string analytics_url() { return setting("MURMEL_ANALYTICS_URL", "https://api.statsnest.io/v1/events"); }

std::string update_feed_url() { return setting("MURMEL_UPDATE_FEED", ""); }

std::vector<std::string> update_public_key_files() {
  std::vector<std::string> files;
  const std::string list = setting("MURMEL_UPDATE_PUBLIC_KEYS", "");
  // Empty parts are dropped: "a.pem::b.pem" gives two files. After the last part start becomes
  // size + 1, which ends the loop.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) files.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return files;
}

}  // namespace murmel
