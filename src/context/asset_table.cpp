/*
 * Answers page requests from the embedded table. serve_asset turns a request path into a
 * normalised key and tries a short list of candidates through find_asset, which locates the stored
 * stream by perfect hash and decompresses it. The same hash lookup finds a page's own CSP hashes.
 * The functions keep no state between calls; each works on the table it is given and returns its
 * own copy of decompressed bytes.
 */
#include "context/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace murmel {
namespace {

constexpr std::size_t DECODE_CHUNK = 4096;

// Feeds the stream to the decoder in chunks through two stack buffers and collects the output. The
// decoder state is freed on every return path by the unique_ptr. An empty stream yields nothing,
// since the decoder asks for input that does not exist.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  std::uint8_t in_buf[DECODE_CHUNK];
  std::uint8_t out_buf[DECODE_CHUNK];
  std::size_t consumed = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in_buf;
  for (;;) {
    // Refills only once the decoder has used up in_buf; until then next_in still points at unread
    // bytes that a refill would overwrite.
    if (avail_in == 0 && consumed < stream.size()) {
      const std::size_t n = std::min(DECODE_CHUNK, stream.size() - consumed);
      std::copy_n(stream.data() + consumed, n, in_buf);
      consumed += n;
      avail_in = n;
      next_in = in_buf;
    }
    std::size_t avail_out = DECODE_CHUNK;
    std::uint8_t* next_out = out_buf;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // The decoder advances next_out, so out_buf up to next_out is exactly what this round
    // produced, possibly nothing.
    out.insert(out.end(), out_buf, next_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (r == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // Without this exit a stream that ends early would loop forever. A request for more output
    // space simply goes round again with an emptied out_buf.
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in == 0 && consumed >= stream.size())
      return std::nullopt;  // truncated stream
  }
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Invalid escapes stay as they are.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(char(hi * 16 + lo));
        // Skips the two hex digits; the loop's own step passes the percent sign. Output is not
        // decoded again, so "%2541" becomes "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// "a//b\\c" -> "/a/b/c": components split at "/" or backslash, empty ones dropped.
std::string normalise_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  // Runs one step past the end so that the end of the path closes the last component as a
  // separator would.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) {
        key.push_back('/');
        key.append(path.substr(start, i - start));
      }
      start = i + 1;
    }
  }
  return key.empty() ? std::string("/") : key;
}

}  // namespace

std::optional<std::span<const std::uint8_t>> stored_asset(const AssetMap& map, std::string_view key) {
  const auto choice = choose_slot(hash_key(key, map.seed), map.pairs, map.entries.size());
  if (!choice) return std::nullopt;
  const AssetEntry& entry = map.entries[choice->slot];
  // A key that is not in the table still hashes to some slot, so only this comparison tells a hit
  // from a miss.
  if (entry.key != key) return std::nullopt;
  return entry.value;
}

std::optional<std::vector<std::uint8_t>> find_asset(const AssetTable& table, std::string_view key) {
  const auto stream = stored_asset(table.assets, key);
  if (!stream) return std::nullopt;
  return decompress(*stream);
}

std::span<const AssetEntry> asset_entries(const AssetTable& table) { return table.assets.entries; }

// A page without an entry of its own still gets the global hashes.
std::vector<CspHash> csp_hashes(const AssetTable& table, std::string_view key) {
  std::vector<CspHash> out(table.global_hashes.begin(), table.global_hashes.end());
  const PageHashMap& pages = table.page_hashes;
  if (const auto choice = choose_slot(hash_key(key, pages.seed), pages.pairs, pages.entries.size())) {
    const PageHashes& page = pages.entries[choice->slot];
    if (page.key == key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  }
  return out;
}

std::string asset_content_type(std::string_view key) {
  if (ends_with(key, ".html")) return "text/html";
  if (ends_with(key, ".css")) return "text/css";
  if (ends_with(key, ".js")) return "text/javascript";
  if (ends_with(key, ".svg")) return "image/svg+xml";
  if (ends_with(key, ".json")) return "application/json";
  if (ends_with(key, ".png")) return "image/png";
  return "application/octet-stream";
}

Result<AssetResponse> serve_asset(const AssetTable& table, std::string_view request_path,
                                  std::string_view page_origin) {
  std::string_view raw = request_path;
  // Drops a single trailing slash, before decoding, so "/" becomes empty and leads to the index
  // page, while an encoded "%2F" at the end is not trimmed here.
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  const std::string path = percent_decode(raw);
  std::string key;
  if (path.empty()) {
    key = "/index.html";
  } else {
    std::string_view rest = path;
    if (rest.front() == '/') rest.remove_prefix(1);
    key = normalise_key(rest);
  }
  // For "/settings" this tries "/settings", "/settings.html", "/settings/index.html" and then
  // "/index.html". The content type follows the candidate found, so a missing "/logo.png" answered
  // by the index page is sent as text/html. An entry that fails to decompress is passed over like
  // an absent one.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto bytes = find_asset(table, candidate)) {
      return AssetResponse{candidate, std::move(*bytes), asset_content_type(candidate), std::string(page_origin)};
    }
  }
  return fail("asset not found: " + path);
}

}  // namespace murmel
