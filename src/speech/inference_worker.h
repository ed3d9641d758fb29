// run_inference_thread: recognises every segment of one recording, pastes or
// buffers its text, keeps its audio as a recording archive and announces it
// with "asr-result".
//
// Locks: the recogniser's for one transcription, paste_buffer's for the
// join-and-empty or the append; never both, never during a paste.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "pipeline/channel.h"
#include "speech/loaded_models.h"

namespace murmel {

// The text-insertion calls the worker makes; real_insertion_ops() binds the
// desktop's. Tests hand in their own to see both branches of the paste rule.
struct InsertionOps {
  std::function<bool()> focused_control;
  std::function<bool()> foreground_is_own_process;
  std::function<bool()> last_external_window_known;
  std::function<Status(std::string)> paste_text;
};
InsertionOps real_insertion_ops();

void run_inference_thread(AppHandle app, Receiver<std::vector<float>> segments,
                          std::filesystem::path data_folder, RecognizerCell recognizer,
                          Shared<std::vector<std::string>> paste_buffer);
void run_inference_thread(AppHandle app, Receiver<std::vector<float>> segments,
                          std::filesystem::path data_folder, RecognizerCell recognizer,
                          Shared<std::vector<std::string>> paste_buffer, InsertionOps insertion);

}  // namespace murmel
