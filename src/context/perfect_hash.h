// The perfect-hash scheme of the asset table: SipHash-1-3 in its 128-bit form
// keyed with (0, seed) splits into g, f1, f2; g picks a displacement pair and
// the slot is d2 + f1*d1 + f2 (wrapping 32-bit) modulo the entry count.
// Shared by the lookup in the program and the build-time packer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace murmel {

struct Sip128 {
  std::uint64_t h1 = 0;
  std::uint64_t h2 = 0;
};

Sip128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);

struct KeyHash {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};

KeyHash hash_key(std::string_view key, std::uint64_t seed);

struct DisplacementPair {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

struct SlotChoice {
  std::size_t pair_index = 0;
  std::size_t slot = 0;
};

// Where a key would land; nothing when there are no pairs or no entries.
std::optional<SlotChoice> choose_slot(const KeyHash& hash, std::span<const DisplacementPair> pairs,
                                      std::size_t entry_count);

// A generated table: the seed, one pair per bucket, and for every slot the
// index of the key (in the input order) that lives there.
struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<DisplacementPair> pairs;
  std::vector<std::size_t> slot_to_key;
};

// Finds a seed and pairs that give every key a slot of its own (five keys a
// bucket, the largest buckets placed first). Keys must be distinct.
PerfectHash generate_perfect_hash(std::span<const std::string_view> keys, std::uint64_t first_seed = 0x5eed);

}  // namespace murmel
