/*
 * Pulls the metadata texts and the graph's input and output names out of a protobuf-encoded model
 * in one forward pass. Source hides whether the bytes come from a file or from memory; Reader adds
 * the bounds of the message being read and the field walk; read_model nests calls of
 * Reader::fields for the model, its graph and its metadata entries. The nested callbacks share one
 * Reader, so its position and limit carry over from level to level. Inputs are settled only after
 * the walk, once the initializer names are known.
 */
#include "speech/onnx_model.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <set>

#include "platform/file_system.h"

namespace murmel {
namespace {

// Field numbers of onnx.proto.
constexpr std::uint64_t MODEL_GRAPH = 7;
constexpr std::uint64_t MODEL_METADATA_PROPS = 14;
constexpr std::uint64_t ENTRY_KEY = 1;
constexpr std::uint64_t ENTRY_VALUE = 2;
constexpr std::uint64_t GRAPH_INITIALIZER = 5;
constexpr std::uint64_t GRAPH_INPUT = 11;
constexpr std::uint64_t GRAPH_OUTPUT = 12;
constexpr std::uint64_t VALUE_INFO_NAME = 1;
constexpr std::uint64_t TENSOR_NAME = 8;
constexpr std::uint64_t LENGTH_DELIMITED = 2;
// Names and metadata texts are small; a larger one means a damaged file.
constexpr std::uint64_t MAX_TEXT_BYTES = 64u << 20;

// The model's bytes, from a file read through a small buffer (models are
// hundreds of megabytes and mostly skipped), or from memory.
class Source {
 public:
  explicit Source(platform::File* file) : file_(file) {}
  explicit Source(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // False means that fewer than count bytes were left or that the file failed; part of into may be
  // filled by then.
  bool read(std::uint8_t* into, std::uint64_t count) {
    if (!file_) {
      if (count > bytes_.size() - at_) return false;
      std::memcpy(into, bytes_.data() + at_, count);
      at_ += count;
      return true;
    }
    while (count > 0) {
      if (buffered_ == used_) {
        auto n = file_->read_some(buffer_);
        if (!n || *n == 0) return false;
        buffered_ = *n;
        used_ = 0;
      }
      const std::uint64_t take = std::min<std::uint64_t>(count, buffered_ - used_);
      std::memcpy(into, buffer_ + used_, take);
      used_ += take;
      into += take;
      count -= take;
    }
    return true;
  }

  bool skip(std::uint64_t count) {
    if (!file_) {
      if (count > bytes_.size() - at_) return false;
      at_ += count;
      return true;
    }
    if (count <= buffered_ - used_) {
      used_ += count;
      return true;
    }
    // The file's own offset is already past the buffered bytes, so only the rest is sought. With
    // the first 8192 bytes buffered, 100 used and 10000 to skip, 8092 come from the buffer and the
    // seek moves 1908, to offset 10100.
    const std::uint64_t beyond = count - (buffered_ - used_);
    buffered_ = used_ = 0;
    // A distance above INT64_MAX would turn negative in the cast and seek backwards.
    return beyond <= INT64_MAX && file_->seek(static_cast<std::int64_t>(beyond), platform::Seek::Current).has_value();
  }

 private:
  platform::File* file_ = nullptr;
  std::span<const std::uint8_t> bytes_;
  std::uint64_t at_ = 0;
  std::uint8_t buffer_[8192];
  // The unread bytes are buffer_[used_] up to buffer_[buffered_ - 1]; when the two counts are
  // equal, the next read refills.
  std::size_t buffered_ = 0, used_ = 0;
};

// Keeps pos_ in step with what Source has consumed and tests against end_ before moving Source, so
// pos_ stays at or below end_ and end_ - pos_ can't wrap.
class Reader {
 public:
  Reader(Source& source, std::uint64_t end) : source_(source), end_(end) {}

  bool at_end() const { return pos_ >= end_; }
  std::uint64_t remaining() const { return end_ - pos_; }

  std::optional<std::uint64_t> varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= end_) return std::nullopt;
      std::uint8_t c;
      if (!source_.read(&c, 1)) return std::nullopt;
      ++pos_;
      value |= static_cast<std::uint64_t>(c & 0x7f) << shift;
      if (!(c & 0x80)) return value;
    }
    return std::nullopt;
  }

  std::optional<std::string> text(std::uint64_t count) {
    // Checked before the string is made, so a damaged length can't ask for a huge allocation.
    if (count > end_ - pos_ || count > MAX_TEXT_BYTES) return std::nullopt;
    std::string out(count, '\0');
    if (count && !source_.read(reinterpret_cast<std::uint8_t*>(out.data()), count)) return std::nullopt;
    pos_ += count;
    return out;
  }

  bool skip(std::uint64_t bytes) {
    if (bytes > end_ - pos_) return false;
    if (!source_.skip(bytes)) return false;
    pos_ += bytes;
    return true;
  }

  bool skip_value(std::uint64_t wire_type) {
    switch (wire_type) {
      case 0: return varint().has_value();
      case 1: return skip(8);
      case 2: {
        auto length = varint();
        return length && skip(*length);
      }
      case 5: return skip(4);
      default: return false;  // groups: not used by ONNX
    }
  }

  // Walks the fields of the message in [pos, end): `on_field(field)` is called
  // for each length-delimited field whose length prefix is consumed and which
  // it reads whole or skips (returning false on damage); others are skipped.
  template <class OnField>
  bool fields(OnField on_field) {
    while (!at_end()) {
      auto tag = varint();
      if (!tag || (*tag >> 3) == 0) return false;
      const std::uint64_t field = *tag >> 3, wire_type = *tag & 7;
      // A wanted field number with another wire type is passed over here and never reaches
      // on_field.
      if (wire_type != LENGTH_DELIMITED) {
        if (!skip_value(wire_type)) return false;
        continue;
      }
      auto length = varint();
      if (!length || *length > end_ - pos_) return false;
      const std::uint64_t outer = end_;
      // on_field sees a reader that ends with this field, so at_end and remaining refer to it
      // alone and a nested fields call stops there. The skip then moves past whatever the callback
      // left unread, which is why returning true without reading is enough to ignore a field.
      end_ = pos_ + *length;
      const bool ok = on_field(field) && skip(remaining());
      end_ = outer;
      if (!ok) return false;
    }
    return true;
  }

  // The text of field `wanted` in the current message ("" when absent).
  std::optional<std::string> string_field(std::uint64_t wanted) {
    // When the field repeats, the last text wins. For a tensor this steps over the weights: only
    // the name field is read, the other fields are skipped.
    std::string found;
    const bool ok = fields([&](std::uint64_t field) {
      if (field != wanted) return true;
      auto value = text(remaining());
      if (!value) return false;
      found = std::move(*value);
      return true;
    });
    if (!ok) return std::nullopt;
    return found;
  }

 private:
  Source& source_;
  std::uint64_t end_;
  std::uint64_t pos_ = 0;
};

Result<OnnxModelInfo> read_model(Source& source, std::uint64_t size) {
  if (size == 0) return fail("not an ONNX model");
  OnnxModelInfo info;
  std::vector<std::string> declared_inputs;
  std::set<std::string> initializers;
  Reader in(source, size);
  bool saw_graph = false;
  const bool ok = in.fields([&](std::uint64_t field) {
    if (field == MODEL_METADATA_PROPS) {
      std::string key, value;
      const bool entry_ok = in.fields([&](std::uint64_t entry_field) {
        if (entry_field != ENTRY_KEY && entry_field != ENTRY_VALUE) return true;
        auto text = in.text(in.remaining());
        if (!text) return false;
        (entry_field == ENTRY_KEY ? key : value) = std::move(*text);
        return true;
      });
      if (!entry_ok) return false;
      info.metadata[std::move(key)] = std::move(value);  // a repeated key keeps the last value
      return true;
    }
    if (field != MODEL_GRAPH) return true;
    saw_graph = true;
    return in.fields([&](std::uint64_t graph_field) {
      std::uint64_t name_field = 0;
      std::vector<std::string>* into = nullptr;
      if (graph_field == GRAPH_INPUT) {
        name_field = VALUE_INFO_NAME;
        into = &declared_inputs;
      } else if (graph_field == GRAPH_OUTPUT) {
        name_field = VALUE_INFO_NAME;
        into = &info.outputs;
      } else if (graph_field == GRAPH_INITIALIZER) {
        name_field = TENSOR_NAME;
      } else {
        return true;
      }
      auto name = in.string_field(name_field);
      if (!name) return false;
      if (into)
        into->push_back(std::move(*name));
      else
        initializers.insert(std::move(*name));
      return true;
    });
  });
  if (!ok || !saw_graph) return fail("not an ONNX model");
  // Done after the walk because initializers may come before or after the inputs in the file.
  // Inputs x and w with an initializer w leave just x.
  for (auto& name : declared_inputs)
    if (!initializers.contains(name)) info.inputs.push_back(std::move(name));
  return info;
}

}  // namespace

Result<OnnxModelInfo> read_onnx_model_info(const std::filesystem::path& path) {
  platform::OpenOptions options;
  options.regular_only = true;  // a FIFO would block the load for good
  auto file = platform::File::open(path, options);
  if (!file) return fail(file.error());
  auto info = file->info();
  if (!info) return fail(info.error());
  // source points to file, so file has to stay open until read_model returns; info->size is the
  // limit for the whole walk.
  Source source(&*file);
  return read_model(source, info->size);
}

// The bytes are read in place and must stay valid for the call; the result holds copies.
Result<OnnxModelInfo> parse_onnx_model_info(std::span<const std::uint8_t> bytes) {
  Source source(bytes);
  return read_model(source, bytes.size());
}

}  // namespace murmel
