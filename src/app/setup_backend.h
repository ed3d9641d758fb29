// The part of start-up that the program and the headless host share: files,
// folders, AppState and the worker threads, in setup_app's order.
#pragma once
#include "framework/app.h"
#include "lib/result.h"
#include "shell/app_settings.h"
#include "shell/app_state.h"

namespace murmel {

inline constexpr std::size_t MODEL_THREAD_STACK_SIZE = 33'554'432;

struct BackendOptions {
  // The headless host leaves out the threads that need a display.
  bool start_buffer_flush_thread = true;
  bool start_key_listener_thread = true;
  bool start_model_init_thread = true;
};

struct BackendStart {
  AppStateRef state;
  AppSettings settings;  // as read at start-up (silent_start decides the main window)
};

// Loads the speech toolkit's library for the life of the process. The first
// call of each entry point, on the main thread before any other thread
// starts: on Windows the load runs the libraries' start-up (the display
// driver that the toolkit's runtime pulls in) under the loader lock, and a
// worker thread loading it while other threads set up the display was seen
// to deadlock. A library that does not load is reported by every model load,
// with the same text as before.
void load_speech_toolkit();

// Steps 1-7 of setup_app, and the watch that turns the session's end into an
// exit request. Fails with "failed to spawn thread" or
// "Failed to spawn model init thread".
Result<BackendStart> setup_backend(const AppHandle& app, const BackendOptions& options);

}  // namespace murmel
