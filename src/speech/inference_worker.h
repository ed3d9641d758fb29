// run_inference_thread: recognises every segment of one recording, pastes or
// buffers its text, keeps its audio as a recording archive and announces it
// with "asr-result".
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "framework/app.h"
#include "pipeline/channel.h"
#include "speech/loaded_models.h"

namespace murmel {

void run_inference_thread(AppHandle app, Receiver<std::vector<float>> segments,
                          std::filesystem::path data_folder, RecognizerCell recognizer,
                          Shared<std::vector<std::string>> paste_buffer);

}  // namespace murmel
