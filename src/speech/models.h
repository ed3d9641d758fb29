// Finding, loading, warming up and publishing the speech models.
#pragma once
#include "framework/app.h"

namespace murmel {

bool check_model_files_exist(AppState& state);
bool is_model_loaded(AppState& state);
// Answers at once; the outcome arrives as "models-loaded" or "models-error".
void reload_models(const AppHandle& app, const AppStateRef& state);
// Body of model_init_thread.
void init_models_in_background(AppHandle app, AppStateRef state);

}  // namespace murmel
