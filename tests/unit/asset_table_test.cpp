/*
 * Tests the way from an asset key to its decompressed bytes and on to a served response. One test
 * checks slot numbers for a fixed seed and fixed displacement pairs. The others compress small
 * files, let Fixture build a perfect-hash table from them, and read them back through find_asset,
 * which takes exact keys, or serve_asset, which also decodes the path, falls back to other keys
 * and picks the content type.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "context/asset_table.h"

namespace murmel {
namespace {

// The shipped table's parameters: where its named keys land.
TEST(AssetLookup, ShippedSeedAndPairsPlaceTheNamedKeys) {
  // The hash selects one of these pairs, and the pair then moves the key to one of 7 slots.
  // "/index.html" and "/float" both reach slot 5 through different pairs, so a slot number alone
  // does not identify a key.
  const DisplacementPair pairs[] = {{4, 0}, {3, 6}};
  struct Case {
    const char* key;
    std::size_t pair;
    std::size_t slot;
  };
  const Case cases[] = {
      {"/assets/index-ChX8jX_A.js", 0, 0},  {"/assets/index-CpCZpNtB.css", 0, 1},
      {"/assets/Overlay-Ec2vahQk.js", 0, 3}, {"/assets/Overlay-DZXz3_pF.css", 0, 4},
      {"/index.html", 0, 5},                 {"/float", 1, 5},
  };
  for (const Case& c : cases) {
    const auto choice = choose_slot(hash_key(c.key, 0xB33780D1DB3DCB27ULL), pairs, 7);
    ASSERT_TRUE(choice) << c.key;
    EXPECT_EQ(choice->pair_index, c.pair) << c.key;
    EXPECT_EQ(choice->slot, c.slot) << c.key;
  }
  // Without pairs there is nothing to select from, so the result must be empty rather than some
  // slot.
  EXPECT_FALSE(choose_slot(hash_key("/index.html", 1), {}, 7));
}

// size goes in as the room in the buffer and comes back as the compressed length, to which the
// buffer is then cut.
std::vector<std::uint8_t> brotli(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A table built the way the packer builds one.
struct Fixture {
  std::vector<std::string> keys;
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<AssetEntry> entries;
  PerfectHash phf;
  AssetTable table;

  // keys and streams are filled side by side, so one index names a file in both.
  explicit Fixture(const std::map<std::string, std::vector<std::uint8_t>>& files) {
    for (const auto& [k, v] : files) {
      keys.push_back(k);
      streams.push_back(v);
    }
    // The views point into the strings in keys, so they are taken after the last push_back;
    // growing the vector later could move the strings.
    std::vector<std::string_view> views(keys.begin(), keys.end());
    phf = generate_perfect_hash(views);
    // slot_to_key gives the key index for each slot in turn, so entries ends up in slot order and
    // not in the order of the map.
    for (std::size_t k : phf.slot_to_key) entries.push_back({keys[k], streams[k]});
    table.assets = AssetMap{phf.seed, phf.pairs, entries};
  }
};

std::string text_of(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

TEST(AssetLookup, GeneratedTableFindsEveryKeyAndDecompressesAnew) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  const std::string big(20000, 'x');  // spans several 4096-byte buffers
  for (int i = 0; i < 13; ++i) files["/f" + std::to_string(i) + ".js"] = brotli("file " + std::to_string(i) + big);
  Fixture f(files);
  // 13 keys at five a bucket round up to 3 buckets, with one displacement pair for each.
  EXPECT_EQ(f.phf.pairs.size(), 3u);  // five keys a bucket
  for (int i = 0; i < 13; ++i) {
    const auto bytes = find_asset(f.table, "/f" + std::to_string(i) + ".js");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(text_of(*bytes), "file " + std::to_string(i) + big);
  }
  // A key that was not stored can still hash to an occupied slot, so the lookup must compare whole
  // keys: a shortened key and one without its leading slash both miss.
  EXPECT_FALSE(find_asset(f.table, "/f1.j"));
  EXPECT_FALSE(find_asset(f.table, "f1.js"));
}

TEST(AssetLookup, StreamThatDoesNotDecodeIsAbsent) {
  auto truncated = brotli(std::string(5000, 'y') + "tail");
  // Half a stream starts out valid and ends too early, so a decoder that handed back what it had
  // so far would fail this test.
  truncated.resize(truncated.size() / 2);
  Fixture f({{"/index.html", brotli("<p>page</p>")}, {"/broken.js", truncated}, {"/junk.css", {1, 2, 3, 4, 5}}});
  EXPECT_FALSE(find_asset(f.table, "/broken.js"));
  EXPECT_FALSE(find_asset(f.table, "/junk.css"));
  // Serving falls back to the page for them.
  auto served = serve_asset(f.table, "/broken.js", "murmel://localhost");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->key, "/index.html");
  EXPECT_EQ(served->content_type, "text/html");
}

TEST(ServeAsset, FallbacksAndContentTypes) {
  Fixture f({{"/index.html", brotli("page")},
             {"/assets/index-a.js", brotli("js")},
             {"/assets/index-a.css", brotli("css")},
             {"/vite.svg", brotli("svg")},
             {"/docs.html", brotli("docs")},
             {"/guide/index.html", brotli("guide")},
             {"/a b.js", brotli("spaced")}});
  struct Case {
    const char* path;
    const char* key;
    const char* type;
  };
  // "/docs" is found by adding ".html" and "/guide/" by adding "index.html"; "/assets/" has
  // neither and gets the root page. Escapes are decoded before the lookup, and backslashes and
  // doubled slashes count as one slash. The type follows the key that was found:
  // "/assets/missing.js" is answered as text/html.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/float", "/index.html", "text/html"},
      {"/index%2Ehtml", "/index.html", "text/html"},
      {"/assets/", "/index.html", "text/html"},
      {"/assets/missing.js", "/index.html", "text/html"},
      {"/assets/index-a.js", "/assets/index-a.js", "text/javascript"},
      {"/assets/index-a.css", "/assets/index-a.css", "text/css"},
      {"/vite.svg", "/vite.svg", "image/svg+xml"},
      {"/docs", "/docs.html", "text/html"},
      {"/guide/", "/guide/index.html", "text/html"},
      {"/assets\\index-a.js", "/assets/index-a.js", "text/javascript"},
      {"//assets//index-a.js", "/assets/index-a.js", "text/javascript"},
      {"/a%20b.js", "/a b.js", "text/javascript"},
  };
  for (const Case& c : cases) {
    auto served = serve_asset(f.table, c.path, "murmel://localhost");
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->content_type, c.type) << c.path;
    EXPECT_EQ(served->allow_origin, "murmel://localhost") << c.path;
  }
  EXPECT_EQ(text_of(serve_asset(f.table, "/assets/index-a.css", "o")->body), "css");
}

TEST(ServeAsset, FailsNamingThePathWhenThePageIsMissing) {
  Fixture f({{"/app.js", brotli("js")}});
  // With no "/index.html" in the table the last fallback fails too. The error names the decoded
  // path, with %2E already turned into a dot.
  auto served = serve_asset(f.table, "/nothing%2Ehere", "murmel://localhost");
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error(), "asset not found: /nothing.here");
  EXPECT_TRUE(serve_asset(f.table, "/app.js", "murmel://localhost"));
}

}  // namespace
}  // namespace murmel
