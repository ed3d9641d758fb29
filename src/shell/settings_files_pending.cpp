// Placeholder until the settings files are built.
#include "lib/not_available.h"
#include "shell/settings_files.h"

namespace murmel {

// Both values equal the member defaults in Shortcuts, so this record and a plain Shortcuts{}
// compare equal.
Shortcuts default_shortcuts() { return Shortcuts{"Alt+S", "Alt+D"}; }
// Fields are given by position and must follow the order AppSettings declares; the two nullopt
// values mean nothing has been configured.
AppSettings fallback_settings() { return AppSettings{std::nullopt, std::nullopt, false, 0.4f, "zh"}; }
// The folder is ignored and no disk is read, so two calls give equal records.
AppSettings load_settings(const std::filesystem::path&) { return fallback_settings(); }
void save_settings(const std::filesystem::path&, const AppSettings&) {}
Shortcuts load_shortcuts() { return default_shortcuts(); }
// With data_path unset the caller gets the app_data_dir text, and the cell stays unset.
std::string get_data_path(AppState& s) { return s.data_path.get().value_or(s.app_data_dir.string()); }
// Throws before touching the state, so the cell keeps its value.
void set_data_path(AppState&, std::string) { throw NotAvailableYet("set_data_path"); }
std::string get_model_path(AppState&) { throw NotAvailableYet("get_model_path"); }
void set_model_path(AppState&, std::string) { throw NotAvailableYet("set_model_path"); }
Shortcuts get_shortcuts(AppState& s) { return s.shortcuts->get(); }
void set_shortcuts(AppState&, std::string, std::string) { throw NotAvailableYet("set_shortcuts"); }
bool get_silent_start(AppState&) { return false; }
void set_silent_start(AppState&, bool) { throw NotAvailableYet("set_silent_start"); }
float get_vad_threshold(AppState& s) { return s.vad_threshold->get(); }
void set_vad_threshold(AppState&, float) { throw NotAvailableYet("set_vad_threshold"); }
std::string get_primary_language(AppState& s) { return s.primary_language->get(); }
void set_primary_language(AppState&, std::string) { throw NotAvailableYet("set_primary_language"); }

}  // namespace murmel
