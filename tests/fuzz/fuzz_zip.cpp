// The ZIP reader on any bytes, as playback meets a deciphered recording:
// open, locate and read every entry; an entry read whole matches its size.
#include "fuzz_check.h"
#include "speech/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murmel;
  auto reader = ZipReader::open(Bytes(data, data + size));
  if (!reader) return 0;
  for (std::size_t i = 0; i < reader->size() && i < 64; ++i) {
    if (!reader->locate(i)) continue;
    if (auto content = reader->read(i)) FUZZ_CHECK(content->size() == reader->entry(i).size);
  }
  (void)reader->index_of("audio.wav");
  return 0;
}
