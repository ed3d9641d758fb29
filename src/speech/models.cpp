/*
 * Turns the configured model folder into a loaded recogniser and voice detector, publishes the
 * pair in AppState and tells the page how it went. Both background bodies reach the load through
 * request_load, which lets one thread at a time run load_and_store; that copies the settings,
 * calls load_models and stores the result under the models lock. report then turns the outcome
 * into a single event. The queue's counters are shared between loader threads and are touched only
 * under queue.mutex, while the slow load runs with it released.
 */
#include "speech/models.h"

#include <cstdio>
#include <utility>

#include "lib/console.h"
#include "lib/utf8.h"
#include "pipeline/segmentation.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/threads.h"
#include "speech/recognizer.h"

namespace murmel {
namespace fs = std::filesystem;
namespace {

// A settings cell whose holder failed is read as unusable: the caller gives up.
template <class T>
std::optional<T> copy_of(Locked<T>& cell) {
  auto guard = cell.lock();
  if (!guard) return std::nullopt;
  return **guard;
}

// Reads the settings, loads and stores the pair: the error text, or nothing.
std::optional<std::string> load_and_store(AppState& state) {
  const auto model_path = copy_of(state.model_path);
  const auto threshold = copy_of(*state.vad_threshold);
  const auto language = copy_of(*state.primary_language);
  if (!model_path || !threshold || !language) return "Settings are unusable after an earlier failure";
  auto loaded = load_models(*model_path, *threshold, *language);
  if (!loaded) return loaded.error();
  // A poisoned cell can't take the pair; it is released unstored, and the
  // load itself still succeeded.
  if (auto models = state.models.lock()) **models = std::move(*loaded);
  return std::nullopt;
}

// One request for a load: runs it when none runs, else waits for a load that
// started after this request. Gives that load's outcome.
std::optional<std::string> request_load(AppState& state) {
  ModelLoadQueue& queue = state.model_loads;
  std::unique_lock<std::mutex> lock(queue.mutex);
  // Tickets count requests. If request 1 is loading and 2 and 3 arrive, both wait; when 1 is
  // served, one of them loads with covers = 3, and served = 3 then releases the other without a
  // load of its own.
  const std::uint64_t ticket = ++queue.requested;
  while (queue.served < ticket) {
    if (queue.running) {
      queue.finished.wait(lock);
      continue;
    }
    queue.running = true;
    // Taken before the mutex is released: a request that arrives during the load may follow a
    // settings change that the load didn't see, so it must not count as served.
    const std::uint64_t covers = queue.requested;
    lock.unlock();
    auto error = load_and_store(state);
    lock.lock();
    queue.running = false;
    queue.served = covers;
    queue.last_error = error;
    // Wakes every waiter, since those now served must return and one of those still unserved must
    // start the next load.
    queue.finished.notify_all();
    return error;
  }
  return queue.last_error;
}

void report(const AppHandle& app, const std::optional<std::string>& error, bool verbose) {
  if (error) {
    if (verbose) {
      print_error_line("Failed to initialize models: " + *error);
    }
    app->emit("models-error", Json(*error));
    return;
  }
  if (verbose) print_line("Models initialized successfully.");
  app->emit("models-loaded", Json(nullptr));
}

}  // namespace

// Earlier entries win. An empty list gives nothing, which is how an unset folder ends in the
// "Could not find" error of load_models.
std::optional<fs::path> find_first_existing_path(std::vector<fs::path> paths) {
  for (auto& path : paths)
    if (metadata_readable(path)) return std::move(path);
  return std::nullopt;
}

// A sawtooth rather than silence: the values climb from 0 to 0.099 in steps of 0.001 and start
// again, 160 times over the 16000 samples.
std::vector<float> warmup_signal() {
  std::vector<float> signal(WARMUP_SAMPLE_COUNT);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<float>(i % 100) * 0.001f;
  return signal;
}

Result<LoadedModels> load_models(const std::optional<std::string>& model_folder, float vad_threshold,
                                 const std::string& language) {
  print_line("Searching for models...");
  if (auto exe = platform::program_path()) print_line("Checking exe dir: " + path_text(exe->parent_path()));

  std::vector<fs::path> candidates;
  if (model_folder) candidates.push_back(path_from_text(*model_folder));
  const auto folder = find_first_existing_path(std::move(candidates));
  if (!folder) return fail("Could not find 'models' directory.");
  print_line("Found models at: " + path_text(*folder));

  const fs::path model_file = *folder / SENSE_VOICE_MODEL_FILE;
  const fs::path tokens_file = *folder / SENSE_VOICE_TOKENS_FILE;
  // Not tested for presence below, unlike the other two; a missing file is left to create_vad,
  // whose failure comes back as "VAD Init failed".
  const fs::path vad_file = *folder / VAD_MODEL_FILE;
  if (!metadata_readable(model_file)) return fail("SenseVoice model not found at: " + path_text(model_file));
  if (!metadata_readable(tokens_file)) return fail("SenseVoice tokens not found at: " + path_text(tokens_file));

  print_line("Loading SenseVoice model from: " + path_text(model_file));
  RecognizerSettings recognizer_settings = default_recognizer_settings();
  recognizer_settings.model = path_text(model_file);
  recognizer_settings.language = language;
  recognizer_settings.tokens = path_text(tokens_file);
  recognizer_settings.use_itn = true;
  auto recognizer = create_recognizer(std::move(recognizer_settings));
  if (!recognizer) return fail("ASR Init failed: " + recognizer.error());
  print_line("SenseVoice model loaded successfully.");

  print_line("Loading VAD model from: " + path_text(vad_file));
  VadSettings vad_settings;
  vad_settings.model = path_text(vad_file);
  vad_settings.threshold = vad_threshold;
  vad_settings.min_silence_duration = VAD_MIN_SILENCE_SECONDS;
  vad_settings.min_speech_duration = VAD_MIN_SPEECH_SECONDS;
  vad_settings.max_speech_duration = VAD_MAX_SPEECH_SECONDS;
  vad_settings.sample_rate = static_cast<std::int32_t>(TARGET_SAMPLE_RATE);
  vad_settings.window_size = static_cast<std::int32_t>(VAD_WINDOW_SIZE);
  vad_settings.num_threads = DEFAULT_NUM_THREADS;
  auto vad = create_vad(std::move(vad_settings), VAD_BUFFER_SECONDS);
  if (!vad) return fail("VAD Init failed: " + vad.error());  // the recogniser goes with `recognizer`
  print_line("VAD model loaded successfully.");

  print_line("Warming up SenseVoice model...");
  // The transcript is thrown away. A failed warm-up is printed, but the models still count as
  // loaded.
  if (auto warmed = transcribe(*recognizer, TARGET_SAMPLE_RATE, warmup_signal()); !warmed)
    print_error_line(warmed.error());
  print_line("Warm-up complete.");

  return LoadedModels{std::make_shared<Locked<RecognizerHandle>>(std::move(*recognizer)),
                      std::make_shared<Locked<VadHandle>>(std::move(*vad))};
}

// Also false when no folder is set or the setting is unusable. It looks only at the files'
// presence, so true doesn't mean that they will load.
bool check_model_files_exist(AppState& state) {
  const auto folder = copy_of(state.model_path);
  if (!folder || !*folder) return false;
  for (const char* file : {SENSE_VOICE_MODEL_FILE, SENSE_VOICE_TOKENS_FILE, VAD_MODEL_FILE})
    if (!metadata_readable(path_from_text(**folder) / file)) return false;
  return true;
}

bool is_model_loaded(AppState& state) {
  auto models = state.models.lock();
  return models && (*models)->has_value();
}

void reload_models(const AppHandle& app, const AppStateRef& state) {
  // app and state are captured by value because the detached thread can outlive the references
  // passed in.
  const bool started = platform::spawn_detached([app, state] { reload_models_in_background(app, state); });
  // The page waits for one of the two events; don't leave it waiting.
  if (!started) app->emit("models-error", Json("Failed to spawn model reload thread"));
}

void reload_models_in_background(AppHandle app, AppStateRef state) { report(app, request_load(*state), false); }

void init_models_in_background(AppHandle app, AppStateRef state) {
  print_line("Initializing models in background...");
  const auto model_path = copy_of(state->model_path);
  // This path sends neither models-loaded nor models-error, whereas request_load would end in an
  // error for the same setting.
  if (!model_path || !*model_path) {
    print_line("No model path configured. Skipping background initialization.");
    return;
  }
  report(app, request_load(*state), true);
}

}  // namespace murmel
