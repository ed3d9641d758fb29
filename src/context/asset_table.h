// The embedded front end: Brotli streams in a perfect-hash map keyed by
// request path, read in place from the program's read-only data.
//
// find_asset decompresses anew on every call; nothing is cached. Both
// functions are pure and may be called from any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/perfect_hash.h"
#include "lib/result.h"

namespace murmel {

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> value;  // one complete Brotli stream
};

struct AssetMap {
  std::uint64_t seed = 0;
  std::span<const DisplacementPair> pairs;
  std::span<const AssetEntry> entries;  // in slot order
};

enum class CspHashKind { Script, Style };

struct CspHash {
  CspHashKind kind;
  std::string_view source;  // 'sha256-<base64>'
};

struct PageHashes {
  std::string_view key;
  std::span<const CspHash> hashes;
};

struct PageHashMap {
  std::uint64_t seed = 0;
  std::span<const DisplacementPair> pairs;
  std::span<const PageHashes> entries;
};

struct AssetTable {
  AssetMap assets;
  std::span<const CspHash> global_hashes;
  PageHashMap page_hashes;
};

// The stored stream of a key, without decompressing; nothing when absent.
std::optional<std::span<const std::uint8_t>> stored_asset(const AssetMap& map, std::string_view key);

// The decompressed bytes of a key; nothing when absent or when its stream
// does not decode.
std::optional<std::vector<std::uint8_t>> find_asset(const AssetTable& table, std::string_view key);

// Every entry, in slot order.
std::span<const AssetEntry> asset_entries(const AssetTable& table);

// A page's hash sources: the global ones followed by the page's own.
std::vector<CspHash> csp_hashes(const AssetTable& table, std::string_view key);

struct AssetResponse {
  std::string key;  // the key actually served
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::string allow_origin;  // Access-Control-Allow-Origin
};

// Answers one request of a window: percent-decoded path, fallbacks to
// ".html", "/index.html" below the path, then "/index.html". Fails with
// "asset not found: {path}" when not even the page can be served.
Result<AssetResponse> serve_asset(const AssetTable& table, std::string_view request_path,
                                  std::string_view page_origin);

// The content type for a served key's extension.
std::string asset_content_type(std::string_view key);

}  // namespace murmel
