// Placeholder until the speech models are built.
#include "lib/not_available.h"
#include "speech/model_download.h"
#include "speech/models.h"

namespace murmel {

bool check_model_files_exist(AppState&) { throw NotAvailableYet("check_model_files_exist"); }
bool is_model_loaded(AppState&) { throw NotAvailableYet("is_model_loaded"); }
void reload_models(const AppHandle&, const AppStateRef&) { throw NotAvailableYet("reload_models"); }
// The one stub here that returns instead of throwing: its caller carries on, and neither
// models-loaded nor models-error is sent.
void init_models_in_background(AppHandle, AppStateRef) {}

}  // namespace murmel
