/*
 * Maps a fixed set of distinct keys to slots without collisions. hash_key cuts a seeded SipHash
 * into three 32-bit numbers, and choose_slot combines them with a displacement pair to get a slot.
 * generate_perfect_hash searches for a seed and pairs under which each key gets its own slot. Its
 * bucket and slot arithmetic must stay identical to choose_slot, or lookups would land in the
 * wrong slots.
 */
#include "context/perfect_hash.h"

#include <algorithm>
#include <numeric>

namespace murmel {
namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  // One round per message word is the 1 in SipHash-1-3; the three-round loops in siphash13_128 are
  // the 3.
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Building the word byte by byte gives the same hash on machines of either byte order; n may be at
// most 8.
std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t(p[i]) << (8 * i);
  return m;
}

}  // namespace

Sip128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL ^ 0xee,
             k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL};
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) s.compress(load_le(bytes.data() + i, 8));
  // The last block is always added, even with no bytes left over. It carries the length modulo 256
  // in its top byte: 11 bytes make one full word, then a word of 3 bytes with 11 on top.
  s.compress((std::uint64_t(n & 0xff) << 56) | load_le(bytes.data() + i, n - i));
  s.v2 ^= 0xee;
  for (int r = 0; r < 3; ++r) s.round();
  Sip128 out;
  out.h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  for (int r = 0; r < 3; ++r) s.round();
  out.h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return out;
}

KeyHash hash_key(std::string_view key, std::uint64_t seed) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(key.data());
  const Sip128 h = siphash13_128(0, seed, {p, key.size()});
  // g and f1 are the upper and lower halves of h1, and f2 is the lower half of h2; the upper half
  // of h2 goes unused.
  return KeyHash{std::uint32_t(h.h1 >> 32), std::uint32_t(h.h1), std::uint32_t(h.h2)};
}

std::optional<SlotChoice> choose_slot(const KeyHash& hash, std::span<const DisplacementPair> pairs,
                                      std::size_t entry_count) {
  if (pairs.empty() || entry_count == 0) return std::nullopt;
  const std::size_t index = hash.g % pairs.size();
  const DisplacementPair& d = pairs[index];
  // With d1 = 2, d2 = 1, f1 = 5, f2 = 4 and 6 entries, mixed is 1 + 10 + 4 = 15 and the slot is 3.
  const std::uint32_t mixed = d.d2 + hash.f1 * d.d1 + hash.f2;  // wraps
  return SlotChoice{index, mixed % entry_count};
}

PerfectHash generate_perfect_hash(std::span<const std::string_view> keys, std::uint64_t first_seed) {
  constexpr std::size_t KEYS_PER_BUCKET = 5;
  const std::size_t n = keys.size();
  PerfectHash out;
  // The empty result has no pairs, for which choose_slot returns nothing.
  if (n == 0) return out;
  // Rounds up, so 11 keys get 3 buckets.
  const std::size_t bucket_count = (n + KEYS_PER_BUCKET - 1) / KEYS_PER_BUCKET;
  // splitmix64 walks through candidate seeds deterministically.
  std::uint64_t seed_state = first_seed;
  for (;;) {
    seed_state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = seed_state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    const std::uint64_t seed = z ^ (z >> 31);

    std::vector<KeyHash> hashes;
    hashes.reserve(n);
    for (auto k : keys) hashes.push_back(hash_key(k, seed));
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0);
    // Large buckets need several free slots at once, so they go first while the table is still
    // empty. The stable sort keeps the result the same for the same input.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    std::vector<DisplacementPair> pairs(bucket_count);
    std::vector<std::size_t> slots(n, SIZE_MAX);
    bool ok = true;
    for (std::size_t b : order) {
      bool placed = false;
      for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
          // Collects this bucket's slots, so that two of its keys cannot share one; slots is
          // written only once the whole bucket fits.
          std::vector<std::size_t> taken;
          bool fits = true;
          for (std::size_t k : buckets[b]) {
            // The cast wraps the sum to 32 bits before the modulo, as in choose_slot.
            const std::size_t slot = std::uint32_t(d2 + hashes[k].f1 * d1 + hashes[k].f2) % n;
            if (slots[slot] != SIZE_MAX || std::find(taken.begin(), taken.end(), slot) != taken.end()) {
              fits = false;
              break;
            }
            taken.push_back(slot);
          }
          if (!fits) continue;
          for (std::size_t j = 0; j < taken.size(); ++j) slots[taken[j]] = buckets[b][j];
          pairs[b] = DisplacementPair{d1, d2};
          placed = true;
        }
      }
      if (!placed) {
        ok = false;
        break;
      }
    }
    // Some bucket fitted no pair, so everything is rebuilt with the next seed. Equal keys would
    // collide under every seed and the search would never end.
    if (!ok) continue;
    out.seed = seed;
    out.pairs = std::move(pairs);
    out.slot_to_key = std::move(slots);
    return out;
  }
}

}  // namespace murmel
