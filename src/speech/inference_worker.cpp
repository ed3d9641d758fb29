/*
 * Takes audio segments from a channel until it ends and turns each into text, one at a time. A
 * segment passes through normalisation, transcription and the choice between pasting and
 * buffering; its audio is then archived and the result emitted to the app. The recogniser and the
 * paste buffer are shared, so each is locked for a short scope. Text that could not be pasted yet
 * waits in the buffer and goes out ahead of a later segment's text.
 */
#include "speech/inference_worker.h"

#include <chrono>
#include <cstdio>

#include "lib/console.h"
#include "output/text_insertion.h"
#include "pipeline/segmentation.h"
#include "speech/recognizer.h"
#include "speech/recording_archive.h"
#include "speech/utterance.h"

namespace murmel {
namespace {

// The format must consume exactly one double. Output longer than 63 characters is cut, not
// overrun.
std::string printf_text(const char* format, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

const char* yes_no(bool b) { return b ? "true" : "false"; }

}  // namespace

InsertionOps real_insertion_ops() {
  return {focused_control, foreground_is_own_process, last_external_window_known, paste_text};
}

void run_inference_thread(AppHandle app, Receiver<std::vector<float>> segments, std::filesystem::path data_folder,
                          RecognizerCell recognizer, Shared<std::vector<std::string>> paste_buffer) {
  run_inference_thread(std::move(app), std::move(segments), std::move(data_folder), std::move(recognizer),
                       std::move(paste_buffer), real_insertion_ops());
}

void run_inference_thread(AppHandle app, Receiver<std::vector<float>> segments, std::filesystem::path data_folder,
                          RecognizerCell recognizer, Shared<std::vector<std::string>> paste_buffer,
                          InsertionOps insertion) {
  print_line("Inference thread started.");
  // recv gives an empty value once there is nothing more to come, which ends the thread's loop.
  while (auto segment = segments.recv()) {
    std::vector<float>& samples = *segment;
    // Samples divided by samples per second: a segment of twice TARGET_SAMPLE_RATE samples logs as
    // 2.00s.
    const float duration = static_cast<float>(samples.size()) / static_cast<float>(TARGET_SAMPLE_RATE);
    print_line(printf_text("Inference: Processing %.2fs segment...", duration));

    const float rms = normalize_segment(samples);
    print_line(printf_text("Inference: Input RMS (Normalized): %.4f", rms));

    // Declared outside the locked scope so the result outlives the guard and the recogniser is
    // free again before any pasting or disk work.
    Result<RecognitionResult> recognized;
    long long elapsed_ms = 0;
    {
      // Skipping keeps the loop receiving, so the remaining segments are still taken off the
      // channel.
      auto guard = recognizer->lock();
      // A recogniser whose holder died mid-transcription is not to be trusted again.
      if (!guard) continue;
      // Started after the lock is held, so the reported milliseconds leave out the wait for it.
      const auto started = std::chrono::steady_clock::now();
      recognized = transcribe(**guard, TARGET_SAMPLE_RATE, samples);
      elapsed_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    }

    if (!recognized) {
      // The utterance is lost: say so, unlike silence.
      print_error_line(recognized.error());
      continue;
    }
    const RecognitionResult& result = *recognized;
    // A segment without usable text leaves no trace: it is neither buffered, archived nor
    // announced, and earlier buffered text stays put.
    if (result.text.empty() || !has_content(result.text)) continue;

    const bool focus = insertion.focused_control();
    const bool own = insertion.foreground_is_own_process();
    const bool remembered = insertion.last_external_window_known();
    // Our own window in front is acceptable if an external window is remembered; without a focused
    // control, any other foreground window means buffering.
    const bool should_paste = focus || (own && remembered);
    app->emit("debug-log", std::string("Inference: Focus check: ") + yes_no(focus) + " (Overlay: " + yes_no(own) +
                               ", Should Paste: " + yes_no(should_paste) + ")");

    if (should_paste) {
      std::string to_paste;
      {
        // Older text comes first: a buffer of "a", "b" and a new "c" paste as "abc". The buffer is
        // emptied under the same lock, so no entry is joined twice.
        auto buffer = paste_buffer->lock_or_die();
        for (const auto& t : *buffer) to_paste += t;
        to_paste += result.text;
        buffer->clear();
      }
      app->emit("debug-log", "Inference: Pasting: '" + to_paste + "'");
      // A failed paste is reported and the segment carries on to its archive and result line.
      if (auto pasted = insertion.paste_text(to_paste); !pasted) {
        app->emit("debug-log", "Inference: Paste failed: " + pasted.error());
        print_error_line("Paste failed: " + pasted.error());
      }
    } else {
      auto buffer = paste_buffer->lock_or_die();
      buffer->push_back(result.text);
      const std::string size = std::to_string(buffer->size());
      app->emit("debug-log", "Inference: Text buffered. Size: " + size);
      print_line("Text buffered. Buffer size: " + size);
    }

    // Runs after both branches, so buffered text is archived and announced as well.
    const std::string path = write_recording_archive(data_folder, samples);
    const std::string line = result.text + " [Emotion: " + result.emotion + "] [Event: " + result.event +
                             "] [Duration: " + printf_text("%.2f", duration) + "s] [Audio: " + path + "]";
    print_line("Result (" + std::to_string(elapsed_ms) + "ms): " + line);
    app->emit("asr-result", line);
  }
  print_line("Inference thread stopped.");
}

}  // namespace murmel
