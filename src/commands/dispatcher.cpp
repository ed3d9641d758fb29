/*
 * Maps a command name to a handler through a fixed table and turns the handler's outcome into a
 * JSON answer. dispatch_command finds the route and passes it to run_guarded, either on the
 * calling thread or inside a task that owns the moved call. run_guarded fetches the managed
 * AppState for the routes that need it and turns exceptions into error answers. Handlers that take
 * arguments read them before they call the back end, so a bad argument is answered with nothing
 * changed.
 */
#include "commands/dispatcher.h"

#include <array>
#include <string_view>

#include "commands/playback.h"
#include "commands/secure_store.h"
#include "commands/update.h"
#include "framework/args.h"
#include "output/selection_capture.h"
#include "pipeline/audio_devices.h"
#include "pipeline/recording_control.h"
#include "shell/lifecycle.h"
#include "shell/settings_files.h"
#include "speech/model_download.h"
#include "speech/models.h"

namespace murmel {

namespace {

// Result kinds.
std::string write_nothing() { return "null"; }
// Going through Json adds the quotes and escapes, so a Windows path with backslashes still gives
// valid JSON text.
std::string write_text(const std::string& s) { return to_json_text(Json(s)); }
std::string write_flag(bool b) { return b ? "true" : "false"; }
// Writes the bytes as a JSON array of decimal numbers: 1, 20 and 255 give "[1,20,255]".
std::string write_bytes(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  // A byte takes at most three digits and a comma, and the brackets take two more, so the string
  // never has to grow. Three bytes reserve 14 characters, of which the example above uses 10.
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(',');
    out += std::to_string(bytes[i]);
  }
  out.push_back(']');
  return out;
}

// The rejection of a command that needs the state before it is managed.
std::string state_not_managed_text(const std::string& command) {
  // The text names the field `state` and the command, so the page can tell this rejection from a
  // failure of the command's own work.
  return "state not managed for field `state` on command `" + command +
         "`. You must call `.manage()` before using this command";
}

// Unwraps a read or rejects the call with its text and returns from the handler.
#define TRY_ARG(var, expr)                     \
  auto var##_r = (expr);                       \
  if (!var##_r) {                              \
    call.respond(answer_error(var##_r.error())); \
    return;                                    \
  }                                            \
  auto var = std::move(*var##_r)

// Success carries no value, so the page receives null; a failure passes on the error text
// unchanged.
void reply(Call& call, const Status& status) {
  call.respond(status ? answer_value(write_nothing()) : answer_error(status.error()));
}
// The overload for bodies that produce a text: an empty string is still a success and is answered
// as "", not as null.
void reply(Call& call, const Result<std::string>& r) {
  call.respond(r ? answer_value(write_text(*r)) : answer_error(r.error()));
}

using Handler = void (*)(const AppHandle&, Call&);
// A handler of a command that needs the state; the route resolves it first.
using StateHandler = void (*)(const AppHandle&, const AppStateRef&, Call&);

// --- main-thread commands -------------------------------------------------

void h_start_recording(const AppHandle& app, const AppStateRef& state, Call& call) {
  // TRY_ARG declares `label` on success; on failure it answers the call and returns from this
  // handler, so the lines after it can rely on the value.
  TRY_ARG(label, read_optional_text_arg(call, "deviceLabel"));
  reply(call, start_recording(state, app, std::move(label)));
}
void h_stop_recording(const AppHandle& app, const AppStateRef& state, Call& call) {
  // There is no error branch here: whatever stop_recording returns is converted to JSON and
  // answered as a value.
  call.respond(answer_value(to_json_text(to_json(stop_recording(*state, app)))));
}
void h_get_recording_status(const AppHandle&, const AppStateRef& state, Call& call) {
  call.respond(answer_value(write_flag(state->is_recording->load())));
}
void h_set_auto_stop_duration(const AppHandle&, const AppStateRef& state, Call& call) {
  TRY_ARG(duration, read_u64_arg(call, "duration"));
  set_auto_stop_duration(*state, duration);
  call.respond(answer_value(write_nothing()));
}
// Takes no state, so it can answer even before AppState is managed. A failed listing is answered
// as an error, while an empty list of devices gives "[]".
void h_get_audio_devices(const AppHandle&, Call& call) {
  auto devices = get_audio_devices();
  if (!devices) return call.respond(answer_error(devices.error()));
  Json list = Json::array();
  for (const auto& d : *devices) list.push_back(to_json(d));
  call.respond(answer_value(to_json_text(list)));
}
void h_reload_models(const AppHandle& app, const AppStateRef& state, Call& call) {
  reload_models(app, state);
  call.respond(answer_value(write_nothing()));
}
void h_is_model_loaded(const AppHandle&, const AppStateRef& state, Call& call) {
  call.respond(answer_value(write_flag(is_model_loaded(*state))));
}
void h_check_model_files_exist(const AppHandle&, const AppStateRef& state, Call& call) {
  call.respond(answer_value(write_flag(check_model_files_exist(*state))));
}
// The answer is a constant empty array; no state or file is consulted.
void h_get_history(const AppHandle&, Call& call) { call.respond(answer_value("[]")); }
void h_set_shortcuts(const AppHandle&, const AppStateRef& state, Call& call) {
  // Both texts are read before set_shortcuts runs, so a bad "capture" cannot leave "record"
  // changed on its own.
  TRY_ARG(record, read_text_arg(call, "record"));
  TRY_ARG(capture, read_text_arg(call, "capture"));
  reply(call, set_shortcuts(*state, std::move(record), std::move(capture)));
}
void h_get_shortcuts(const AppHandle&, const AppStateRef& state, Call& call) {
  const Shortcuts s = get_shortcuts(*state);
  Json j = Json::object();
  j["record"] = s.record;
  j["capture"] = s.capture;
  call.respond(answer_value(to_json_text(j)));
}
void h_set_model_path(const AppHandle&, const AppStateRef& state, Call& call) {
  TRY_ARG(path, read_text_arg(call, "path"));
  reply(call, set_model_path(*state, std::move(path)));
}
void h_get_model_path(const AppHandle&, const AppStateRef& state, Call& call) {
  call.respond(answer_value(write_text(get_model_path(*state))));
}
void h_set_data_path(const AppHandle&, const AppStateRef& state, Call& call) {
  TRY_ARG(path, read_text_arg(call, "path"));
  reply(call, set_data_path(*state, std::move(path)));
}
void h_get_data_path(const AppHandle&, const AppStateRef& state, Call& call) {
  call.respond(answer_value(write_text(get_data_path(*state))));
}
void h_set_silent_start(const AppHandle&, const AppStateRef& state, Call& call) {
  TRY_ARG(enable, read_flag_arg(call, "enable"));
  reply(call, set_silent_start(*state, enable));
}
void h_get_silent_start(const AppHandle&, const AppStateRef& state, Call& call) {
  // Reads the settings file again on each call, since the value is not taken from AppState. A
  // setting that is absent counts as false.
  call.respond(answer_value(write_flag(load_settings(state->app_data_dir).silent_start.value_or(false))));
}
void h_set_vad_threshold(const AppHandle&, const AppStateRef& state, Call& call) {
  TRY_ARG(threshold, read_f32_arg(call, "threshold"));
  reply(call, set_vad_threshold(*state, threshold));
}
void h_get_vad_threshold(const AppHandle&, const AppStateRef& state, Call& call) {
  // format_f32 gives the JSON number directly. Widened to a double first, a float of 0.3 would
  // become 0.30000001192092896 and the page would show those digits.
  call.respond(answer_value(format_f32(get_vad_threshold(*state))));
}
void h_set_primary_language(const AppHandle&, const AppStateRef& state, Call& call) {
  TRY_ARG(language, read_text_arg(call, "language"));
  reply(call, set_primary_language(*state, std::move(language)));
}
void h_get_primary_language(const AppHandle&, const AppStateRef& state, Call& call) {
  call.respond(answer_value(write_text(get_primary_language(*state))));
}
void h_save_secure_data(const AppHandle&, const AppStateRef& state, Call& call) {
  TRY_ARG(key, read_text_arg(call, "key"));
  TRY_ARG(data, read_text_arg(call, "data"));
  reply(call, save_secure_data(*state, key, data));
}
void h_load_secure_data(const AppHandle&, const AppStateRef& state, Call& call) {
  TRY_ARG(key, read_text_arg(call, "key"));
  reply(call, load_secure_data(*state, key));
}
void h_prepare_audio_for_playback(const AppHandle& app, const AppStateRef& state, Call& call) {
  TRY_ARG(path, read_text_arg(call, "path"));
  // The whole file goes back in one answer as an array of numbers, so the text can be up to about
  // four times the size of the audio.
  auto bytes = prepare_audio_for_playback(*state, app, path);
  call.respond(bytes ? answer_value(write_bytes(*bytes)) : answer_error(bytes.error()));
}
void h_show_main_window(const AppHandle& app, Call& call) { reply(call, show_main_window(app)); }

// --- task commands: the task reads the arguments itself --------------------

void t_download_model(const AppHandle& app, const AppStateRef& state, Call& call) {
  // The arguments are checked in this order and the first bad one is answered, so a call with
  // several mistakes reports just one. Only "url2" may be left out.
  TRY_ARG(url, read_text_arg(call, "url"));
  TRY_ARG(url2, read_optional_text_arg(call, "url2"));
  TRY_ARG(filename, read_text_arg(call, "filename"));
  reply(call, download_model(*state, url, url2, filename, app));
}
void t_capture_selection(const AppHandle&, Call& call) { reply(call, capture_selection()); }
void t_download_update(const AppHandle& app, Call& call) {
  TRY_ARG(url, read_text_arg(call, "url"));
  TRY_ARG(filename, read_text_arg(call, "filename"));
  reply(call, download_update(app, url, filename));
}
void t_run_installer(const AppHandle&, Call& call) {
  TRY_ARG(path, read_text_arg(call, "path"));
  reply(call, run_installer(path));
}

#undef TRY_ARG

// One table row. The route functions below set exactly one of the two handler pointers, and
// run_guarded tells the kinds apart by testing state_handler for null. `task` decides which thread
// runs the handler.
struct Route {
  std::string_view name;
  Handler handler = nullptr;
  StateHandler state_handler = nullptr;
  bool task = false;
};

// The overload is chosen by the handler's own signature: a function with two parameters becomes
// `handler`, one with three becomes `state_handler`. A row therefore cannot claim the wrong kind.
constexpr Route route(std::string_view name, Handler handler, bool task) { return Route{name, handler, nullptr, task}; }
constexpr Route route(std::string_view name, StateHandler handler, bool task) {
  return Route{name, nullptr, handler, task};
}

// The array size must equal the number of rows. Too small a size does not compile, but too large a
// one would be padded with rows that have an empty name and no handler, and an empty command name
// would match them.
constexpr std::array<Route, 29> ROUTES{{
    route("start_recording", h_start_recording, false),
    route("stop_recording", h_stop_recording, false),
    route("get_recording_status", h_get_recording_status, false),
    route("set_auto_stop_duration", h_set_auto_stop_duration, false),
    route("get_audio_devices", h_get_audio_devices, false),
    route("reload_models", h_reload_models, false),
    route("is_model_loaded", h_is_model_loaded, false),
    route("check_model_files_exist", h_check_model_files_exist, false),
    route("download_model", t_download_model, true),
    route("capture_selection", t_capture_selection, true),
    route("get_history", h_get_history, false),
    route("set_shortcuts", h_set_shortcuts, false),
    route("get_shortcuts", h_get_shortcuts, false),
    route("set_model_path", h_set_model_path, false),
    route("get_model_path", h_get_model_path, false),
    route("set_data_path", h_set_data_path, false),
    route("get_data_path", h_get_data_path, false),
    route("set_silent_start", h_set_silent_start, false),
    route("get_silent_start", h_get_silent_start, false),
    route("set_vad_threshold", h_set_vad_threshold, false),
    route("get_vad_threshold", h_get_vad_threshold, false),
    route("set_primary_language", h_set_primary_language, false),
    route("get_primary_language", h_get_primary_language, false),
    route("save_secure_data", h_save_secure_data, false),
    route("load_secure_data", h_load_secure_data, false),
    route("prepare_audio_for_playback", h_prepare_audio_for_playback, false),
    route("download_update", t_download_update, true),
    route("run_installer", t_run_installer, true),
    route("show_main_window", h_show_main_window, false),
}};

// Resolves the state for the handlers that need it, then runs the handler.
// No exception leaves a handler: the page always gets its answer.
void run_guarded(const Route& route, const AppHandle& app, Call& call) {
  try {
    // A null state_handler marks a command that works without AppState, so it runs before any
    // lookup of the state.
    if (!route.state_handler) return route.handler(app, call);
    // The reference is held in this local until the handler returns. For a task command the lookup
    // happens when the task runs, not when the call was dispatched.
    const AppStateRef state = app->state<AppState>();
    if (!state) return call.respond(answer_error(state_not_managed_text(call.command)));
    route.state_handler(app, state, call);
  } catch (const std::exception& e) {
    call.respond(answer_error(std::string("Command ") + call.command + " failed: " + e.what()));
  } catch (...) {
    call.respond(answer_error(std::string("Command ") + call.command + " failed"));
  }
}

}  // namespace

// Returns true once a route is found, even if the command itself then fails; the outcome travels
// in the call's answer and not in this result.
bool dispatch_command(const AppHandle& app, Call& call) {
  const Route* route = nullptr;
  for (const auto& r : ROUTES) {
    if (r.name.size() == call.command.size() && r.name == call.command) {
      route = &r;
      break;
    }
  }
  // The call has not been moved or answered at this point, so the caller still owns it and can
  // reject it.
  if (!route) return false;
  if (!route->task) {
    run_guarded(*route, app, call);
    return true;
  }
  // The whole call moves into the task, which also answers argument errors.
  app->spawn_task([app, route, moved = std::move(call)]() mutable { run_guarded(*route, app, moved); });
  // The caller's Call has been moved from by now and must not be used again. The task may still be
  // running. Its captured route pointer stays valid because ROUTES has static storage.
  return true;
}

}  // namespace murmel
