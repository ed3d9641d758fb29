// Values an installation sets for itself, each with a shipped default.
// Passphrases are never shown, logged or sent.
#pragma once
#include <string>

namespace murmel {

// MURMEL_STORE_PASSPHRASE: the secure store's passphrase.
std::string store_passphrase();
// MURMEL_RECORDING_PASSPHRASE: the recording archives' passphrase.
std::string recording_passphrase();

}  // namespace murmel

namespace murmel {

// MURMEL_ANALYTICS_KEY: the usage-analytics application key.
std::string usage_analytics_key();

}  // namespace murmel
