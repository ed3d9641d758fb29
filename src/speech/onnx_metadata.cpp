/*
 * Collects the key/value texts of an ONNX model by walking its top-level protobuf fields once from
 * the start of the file. read_onnx_metadata measures the file and gives Reader that size as its
 * limit; metadata entries are parsed by read_entry inside a narrowed range, and other fields are
 * passed over with skip_value. Reader's pos_ must keep step with the FILE's own offset, so reads
 * and seeks go through Reader once it exists. Damage found on the way fails the whole read, and no
 * partial map is returned.
 */
#include "speech/onnx_metadata.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/folders.h"

namespace murmel {
namespace {

constexpr std::uint64_t METADATA_PROPS_FIELD = 14;  // ModelProto.metadata_props
constexpr std::uint64_t KEY_FIELD = 1;               // StringStringEntryProto.key
constexpr std::uint64_t VALUE_FIELD = 2;             // StringStringEntryProto.value
// Metadata texts are small; a larger one means a damaged file.
constexpr std::uint64_t MAX_ENTRY_BYTES = 64u << 20;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads protobuf fields from a byte range; skips large fields by seeking, so
// a model of hundreds of megabytes costs a few reads.
class Reader {
 public:
  Reader(std::FILE* file, std::uint64_t end) : file_(file), end_(end) {}

  std::uint64_t position() const { return pos_; }
  bool at_end() const { return pos_ >= end_; }

  // Seven bits per byte, lowest group first, with the top bit set while more follow: the bytes AC
  // 02 give 0x2c + (2 << 7) = 300. Fails when ten bytes pass without an end.
  std::optional<std::uint64_t> varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= end_) return std::nullopt;
      const int c = std::fgetc(file_);
      if (c == EOF) return std::nullopt;
      ++pos_;
      value |= static_cast<std::uint64_t>(c & 0x7f) << shift;
      if (!(c & 0x80)) return value;
    }
    return std::nullopt;
  }

  bool skip(std::uint64_t bytes) {
    // pos_ never exceeds end_, so the subtraction can't wrap, whereas pos_ + bytes could for a
    // huge length. The check is needed because seeking past the end of a file succeeds.
    if (bytes > end_ - pos_) return false;
    if (::fseeko(file_, static_cast<off_t>(bytes), SEEK_CUR) != 0) return false;
    pos_ += bytes;
    return true;
  }

  std::optional<std::string> bytes(std::uint64_t count) {
    if (count > end_ - pos_ || count > MAX_ENTRY_BYTES) return std::nullopt;
    std::string out(count, '\0');
    if (count && std::fread(out.data(), 1, count, file_) != count) return std::nullopt;
    pos_ += count;
    return out;
  }

  // Skips a field's value of the given wire type.
  bool skip_value(std::uint64_t wire_type) {
    switch (wire_type) {
      case 0: return varint().has_value();
      case 1: return skip(8);
      case 2: {
        auto length = varint();
        return length && skip(*length);
      }
      case 5: return skip(4);
      default: return false;  // groups are not used by ONNX
    }
  }

  // Narrows the readable range to a nested message; restore() widens it again.
  std::uint64_t enter(std::uint64_t length) {
    // Doesn't check length itself: the caller must have compared it with what is left, or the
    // nested range would reach beyond the outer one.
    const std::uint64_t outer = end_;
    end_ = pos_ + length;
    return outer;
  }
  void restore(std::uint64_t outer) { end_ = outer; }

 private:
  std::FILE* file_;
  std::uint64_t end_;
  std::uint64_t pos_ = 0;
};

bool read_entry(Reader& in, std::map<std::string, std::string>& out) {
  // Both start empty, so an entry without a key is stored under an empty key, and one without a
  // value maps to an empty text.
  std::string key, value;
  while (!in.at_end()) {
    auto tag = in.varint();
    if (!tag) return false;
    const std::uint64_t field = *tag >> 3, wire_type = *tag & 7;
    if ((field == KEY_FIELD || field == VALUE_FIELD) && wire_type == 2) {
      auto length = in.varint();
      if (!length) return false;
      auto text = in.bytes(*length);
      if (!text) return false;
      (field == KEY_FIELD ? key : value) = std::move(*text);
    } else if (!in.skip_value(wire_type)) {
      return false;
    }
  }
  out[std::move(key)] = std::move(value);  // a repeated key keeps the last value
  return true;
}

}  // namespace

Result<std::map<std::string, std::string>> read_onnx_metadata(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail(platform::os_error_text(errno));
  if (::fseeko(file.get(), 0, SEEK_END) != 0) return fail(platform::os_error_text(errno));
  const off_t size = ::ftello(file.get());
  if (size < 0 || ::fseeko(file.get(), 0, SEEK_SET) != 0) return fail(platform::os_error_text(errno));

  Reader in(file.get(), static_cast<std::uint64_t>(size));
  std::map<std::string, std::string> metadata;
  bool saw_field = false;
  while (!in.at_end()) {
    auto tag = in.varint();
    if (!tag || (*tag >> 3) == 0) return fail("not an ONNX model");
    saw_field = true;
    // The tag holds the field number above three bits of wire type: 0x72 is 114, so field 14 with
    // type 2, a metadata entry.
    const std::uint64_t field = *tag >> 3, wire_type = *tag & 7;
    if (field == METADATA_PROPS_FIELD && wire_type == 2) {
      auto length = in.varint();
      if (!length || *length > static_cast<std::uint64_t>(size) - in.position()) return fail("not an ONNX model");
      const std::uint64_t outer = in.enter(*length);
      if (!read_entry(in, metadata)) return fail("not an ONNX model");
      in.restore(outer);
    } else if (!in.skip_value(wire_type)) {
      return fail("not an ONNX model");
    }
  }
  // An empty file never enters the loop and would otherwise pass as a model without metadata.
  if (!saw_field) return fail("not an ONNX model");
  return metadata;
}

}  // namespace murmel
