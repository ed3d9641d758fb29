// RecordingArchive: the stored audio of one kept utterance. A 16 kHz mono
// 16-bit WAVE file inside a ZIP archive with the single entry "audio.wav"
// (Deflate level 6, mode 0755, UTC modification time), the whole archive
// enciphered with PassphraseCipher under recording_passphrase(). Files are
// "recordings/rec_{ms}.recpak" under the recording's data folder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/files.h"

namespace murmel {

inline constexpr float PCM16_SCALE = 32767.0f;
inline constexpr const char* RECORDING_ENTRY_NAME = "audio.wav";
// A WAVE file carries its sizes in 32 bits, so no readable one is larger; an
// archive of it adds at most Deflate's stored-block headers, the ZIP records
// and the cipher's padding.
inline constexpr std::uint64_t MAX_WAVE_FILE_BYTES = 8 + 0xffffffffull;
inline constexpr std::uint64_t MAX_RECORDING_FILE_BYTES = MAX_WAVE_FILE_BYTES + (MAX_WAVE_FILE_BYTES >> 10) + (1u << 20);

// The WAVE file: the 44-byte header, then s = x * 32767 clamped to the 16-bit
// range and truncated toward zero (a NaN sample becomes 0).
Bytes encode_wave(std::span<const float> samples);

// Writes the archive of `samples` into data_folder/recordings and answers
// its path as text, or the empty text when it could not be written whole
// (then no file is left).
std::string write_recording_archive(const std::filesystem::path& data_folder, std::span<const float> samples);

}  // namespace murmel
