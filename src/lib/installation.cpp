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

}  // namespace murmel

namespace murmel {

std::string usage_analytics_key() { return setting("MURMEL_ANALYTICS_KEY", "A-EU-4178203965"); }

}  // namespace murmel
