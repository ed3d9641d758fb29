#include <gtest/gtest.h>

#include <string>

#include "platform/passphrase_cipher.h"

namespace murmel {
namespace {

std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Made with: openssl enc -aes-256-cbc -K $(printf 'murmel test passphrase' | sha256sum) -iv 0
// on n bytes of "a".
TEST(PassphraseCipher, MatchesOpenSslVectors) {
  struct Case { std::size_t n; const char* hex; };
  const Case cases[] = {
      {0, "8a640ae13cfce2631d53b152602a5fc2"},
      {15, "08aa912d572d3b2ed3126ee9382a590f"},
      {16, "c755a02855f7df80d14f22f49225dde5c26488e6470afcea4d33f6eeb1d0d743"},
      {17, "c755a02855f7df80d14f22f49225dde5f5b9e108eb84e20b4427a2373946ae91"},
  };
  const PassphraseCipher cipher("murmel test passphrase");
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> plain(c.n, 'a');
    EXPECT_EQ(cipher.encrypt(plain), from_hex(c.hex)) << c.n;
    auto back = cipher.decrypt(from_hex(c.hex));
    ASSERT_TRUE(back.has_value()) << c.n;
    EXPECT_EQ(*back, plain);
  }
}

TEST(PassphraseCipher, RefusesWhatIsNoEncipherment) {
  const PassphraseCipher cipher("murmel test passphrase");
  const auto sealed = from_hex("c755a02855f7df80d14f22f49225dde5c26488e6470afcea4d33f6eeb1d0d743");
  EXPECT_FALSE(cipher.decrypt({}).has_value());
  EXPECT_FALSE(cipher.decrypt(std::span(sealed).first(15)).has_value());
  EXPECT_FALSE(cipher.decrypt(std::span(sealed).first(31)).has_value());
  // The first block alone deciphers to "aaa...a", which is no valid padding.
  EXPECT_FALSE(cipher.decrypt(std::span(sealed).first(16)).has_value());
  // Under another passphrase the padding fails.
  EXPECT_FALSE(PassphraseCipher("another passphrase").decrypt(sealed).has_value());
}

}  // namespace
}  // namespace murmel
