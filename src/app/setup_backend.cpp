/*
 * Turns the stored settings into a running back end: it reads the files, tidies the folders, fills
 * one shared AppState, hands it to the app and then starts the worker threads that the options ask
 * for. The threads come last because they work on that state, which must hold its start values
 * before they read it. The first thread that cannot be started ends the set-up with an error.
 */
#include "app/setup_backend.h"

#include <cstdio>

#include "lib/console.h"
#include "lib/utf8.h"
#include "output/buffer_flush.h"
#include "platform/session_end.h"
#include "platform/threads.h"
#include "shell/data_folders.h"
#include "shell/key_listener.h"
#include "shell/lifecycle.h"
#include "shell/settings_files.h"
#include "speech/model_download.h"
#include "speech/models.h"
#include "speech/sherpa_api.h"

namespace murmel {

void load_speech_toolkit() { (void)sherpa::toolkit(); }

Result<BackendStart> setup_backend(const AppHandle& app, const BackendOptions& options) {
  Shortcuts shortcuts = load_shortcuts();
  const std::filesystem::path app_data_dir = resolve_app_data_dir();
  AppSettings settings = load_settings(app_data_dir);

  const std::string language = settings.primary_language.value_or(DEFAULT_PRIMARY_LANGUAGE);
  const float threshold = settings.vad_threshold.value_or(DEFAULT_VAD_THRESHOLD);

  // Without a data path in the settings the data folder is the app data folder itself, and the
  // calls below then get the same path for both.
  const std::filesystem::path data_folder =
      settings.data_path ? path_from_text(*settings.data_path) : app_data_dir;
  clean_playback_cache(data_folder);
  restrict_private_data(app_data_dir, data_folder);
  // Downloads cut short by a killed process leave their temporary files in
  // the folder download_model writes to (the model file's sub-folder).
  remove_stale_downloads(settings.model_path ? path_from_text(*settings.model_path) : find_models_dir(), 1);

  auto state = std::make_shared<AppState>();
  state->app_data_dir = app_data_dir;
  state->vad_threshold->set(threshold);
  state->primary_language->set(language);
  state->shortcuts->set(shortcuts);
  state->auto_stop_duration->set(DEFAULT_AUTO_STOP_SECS);
  state->model_path.set(settings.model_path);
  state->data_path.set(settings.data_path);
  // The state is handed over only once it is filled, so a command that looks it up finds the
  // loaded settings.
  app->manage(state);
  // The session's end is an exit request like the tray's "quit".
  if (!platform::on_session_end([app] { app->exit(0); }))
    print_error_line("cannot watch for the session's end: a signal ends the program without its clean-up");

  if (options.start_buffer_flush_thread) {
    // The detached thread outlives this function, so its lambda captures copies and no references
    // to the locals here.
    if (!platform::spawn_detached([app, buffer = state->paste_buffer] { run_buffer_flush_loop(app, buffer); }))
      return fail("failed to spawn thread");
  }
  if (options.start_key_listener_thread) {
    if (!platform::spawn_detached(
            [app, cell = state->shortcuts, state] { run_key_listener(app, cell, state); }))
      return fail("failed to spawn thread");
  }
  if (options.start_model_init_thread) {
    if (!platform::spawn_detached([app, state] { init_models_in_background(app, state); },
                                  MODEL_THREAD_STACK_SIZE))
      return fail("Failed to spawn model init thread");
  }
  return BackendStart{state, settings};
}

}  // namespace murmel
