// The metadata_props of an ONNX model file (key/value texts), read straight
// from the protobuf encoding without loading the graph.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "lib/result.h"

namespace murmel {

// Fails with the system's error text when the file can't be read, or with
// "not an ONNX model" when it is no well-formed ModelProto.
Result<std::map<std::string, std::string>> read_onnx_metadata(const std::filesystem::path& path);

}  // namespace murmel
