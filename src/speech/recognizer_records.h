// Owned copies of the records the toolkit hands back. The toolkit's memory is
// freed by the caller right after.
#pragma once
#include "speech/recognizer.h"
#include "speech/sherpa_records.h"

namespace murmel {

// Texts up to their NUL, invalid UTF-8 replaced by U+FFFD; null texts give
// empty ones; `count` tokens are read whether or not timestamps are present.
RecognitionResult read_recognition_result(const sherpa::OfflineRecognizerResult& record);
VoiceSegment read_speech_segment(const sherpa::SpeechSegment& segment);

}  // namespace murmel
