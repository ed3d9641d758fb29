// Values an installation sets for itself, each with a shipped default.
// Passphrases are never shown, logged or sent.
#pragma once
#include <string>
#include <vector>

namespace murmel {

// MURMEL_STORE_PASSPHRASE: the secure store's passphrase.
std::string store_passphrase();
// MURMEL_RECORDING_PASSPHRASE: the recording archives' passphrase.
std::string recording_passphrase();

// MURMEL_ANALYTICS_KEY: the usage-analytics application key.
std::string analytics_app_key();
// MURMEL_ANALYTICS_URL: where the usage-analytics batches are posted.
std::string analytics_url();

// MURMEL_UPDATE_FEED: address of the update feed the pages read; none by
// default, and then the pages say that updates are not configured.
std::string update_feed_url();

// MURMEL_UPDATE_PUBLIC_KEYS: PEM files of the Ed25519 public keys whose
// signatures make a downloaded installer trusted on Linux, separated by ":".
// None by default, which refuses every installer.
std::vector<std::string> update_public_key_files();

}  // namespace murmel
