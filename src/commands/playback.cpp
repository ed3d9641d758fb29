/*
 * Turns the path of a recording into WAVE bytes. A ".wav" path is read directly; anything else is
 * read, decrypted and opened as a ZIP archive held in memory. The chosen entry is then served from
 * the playback cache if its file is there, or unpacked, written to the cache and returned. The
 * cache file takes its name from the recording's stem.
 */
#include "commands/playback.h"

#include <algorithm>

#include "lib/installation.h"
#include "lib/utf8.h"
#include "platform/files.h"
#include "platform/passphrase_cipher.h"
#include "shell/data_folders.h"
#include "speech/recording_archive.h"
#include "speech/zip_archive.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

// The system's separators: "/", and on Windows "\\" too.
bool is_separator(char c) { return c == '/' || c == static_cast<char>(fs::path::preferred_separator); }

// The final name without its last extension: "rec_1.recpak" -> "rec_1",
// "a.b.c" -> "a.b", ".hidden" -> ".hidden"; trailing separators and "."
// components are skipped, and a path ending in ".." or with no name gives "".
std::string file_stem(const std::string& path) {
  // Works on a copy that is trimmed from the end until nothing more comes off: "/a/rec_1.recpak/."
  // loses "/." and then gives "rec_1". The size checks keep a lone "/" from being emptied.
  std::string p = path;
  for (;;) {
    if (p.size() > 1 && is_separator(p.back())) {
      p.pop_back();
    } else if (p.size() > 1 && p.back() == '.' && is_separator(p[p.size() - 2])) {
      p.resize(p.size() - 2);
    } else {
      break;
    }
  }
  // The search runs backwards, and base() points just after the separator found, or at the start
  // of the text when there is none.
  const auto slash = std::find_if(p.rbegin(), p.rend(), is_separator);
  const std::string name(slash.base(), p.end());
  if (name.empty() || name == "." || name == "..") return "";
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace

Result<std::vector<std::uint8_t>> prepare_audio_for_playback(AppState& state, const AppHandle& app,
                                                             const std::string& path) {
  if (path.ends_with(".wav")) return read_file_bytes(path_from_text(path), MAX_WAVE_FILE_BYTES);

  auto cipher_bytes = read_file_bytes(path_from_text(path), MAX_RECORDING_FILE_BYTES);
  if (!cipher_bytes) return fail(cipher_bytes.error());
  auto plain = PassphraseCipher(recording_passphrase()).decrypt(*cipher_bytes);
  if (!plain) {
    app->emit("debug-log", "Playback: Decryption failed");
    return fail("Failed to decrypt audio file");
  }

  auto archive = ZipReader::open(std::move(*plain));
  if (!archive) return fail(zip_error_text(archive.error()));
  if (archive->size() == 0) return fail(zip_error_text({ZipError::Kind::FileNotFound, {}}));
  // The entry with the expected name is preferred; otherwise the first one is used, which exists
  // because an empty archive was refused above.
  const std::size_t index = archive->index_of(RECORDING_ENTRY_NAME).value_or(0);
  if (auto located = archive->locate(index); !located) return fail(zip_error_text(located.error()));

  const fs::path cache_dir = effective_data_dir(state) / "playback_cache";
  if (!metadata_readable(cache_dir)) (void)platform::create_directories(cache_dir, Access::OwnerOnly);  // see the write
  const fs::path cache_file = cache_dir / path_from_text(file_stem(path) + ".wav");

  // A cached file saves only the unpacking: the archive has already been decrypted and its entry
  // located.
  if (metadata_readable(cache_file)) {
    app->emit("debug-log", "Playback: Using cached file " + path_text(cache_file));
    return read_file_bytes(cache_file);
  }

  auto wave = archive->read(index);
  if (!wave) return fail(zip_error_text(wave.error()));
  const std::string_view content(reinterpret_cast<const char*>(wave->data()), wave->size());
  // A cache folder that could not be created shows up here, as this write then fails and its error
  // is returned.
  if (auto written = write_file_atomic(cache_file, content, Access::OwnerOnly); !written) return fail(written.error());
  app->emit("debug-log", "Playback: Extracted to " + path_text(cache_file));
  return std::move(*wave);
}

}  // namespace murmel
