// The data that vellum_bench writes: deterministic, so that every engine
// gets the same keys and values, and a child process can rebuild the keys
// its parent will look for.
//
// Keys like the program's are a kind prefix and an identifier, 16 to 40
// bytes of text; values like its records are JSON objects of 200 to 2,000
// bytes made of words (about as compressible as real records).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vbench {

// splitmix64: small, fast and good enough to pick keys and sizes.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); n > 0.
  uint64_t below(uint64_t n) { return next() % n; }
  // Uniform in [lo, hi].
  uint64_t between(uint64_t lo, uint64_t hi) { return lo + below(hi - lo + 1); }

 private:
  uint64_t state_;
};

inline void append_id(Rng& rng, std::string& out, size_t len) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (size_t i = 0; i < len; ++i) out.push_back(kAlphabet[rng.below(kAlphabet.size())]);
}

// "clipboard:", "snippet:" ... followed by an identifier, 16 to 40 bytes.
inline std::string program_key(Rng& rng) {
  static constexpr std::string_view kKinds[] = {"clipboard:", "snippet:", "file:", "group:", "sync_log:", "stats:"};
  std::string key(kKinds[rng.below(std::size(kKinds))]);
  append_id(rng, key, rng.between(16, 40) - key.size());
  return key;
}

// 32 hex digits, like the program's generated identifiers.
inline std::string hex_key(Rng& rng) {
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string key;
  for (int i = 0; i < 32; ++i) key.push_back(kHex[rng.below(16)]);
  return key;
}

// 16 to 40 bytes of [a-z0-9]; never shares a prefix with program_key's
// kinds, which all hold a ':'.
inline std::string random_key(Rng& rng) {
  std::string key;
  append_id(rng, key, rng.between(16, 40));
  return key;
}

// A JSON object of exactly `len` bytes (len >= 120), its text made of words.
inline std::string json_value(Rng& rng, size_t len) {
  static constexpr std::string_view kWords[] = {
      "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "snippet", "clipboard",
      "meeting", "notes", "invoice", "address", "regards", "thanks", "project", "deadline",
      "summary", "review", "draft", "please", "attached", "schedule", "tomorrow", "update"};
  std::string v = "{\"id\":\"";
  append_id(rng, v, 24);
  v += "\",\"type\":\"text\",\"favorite\":false,\"createTime\":\"2024-05-17T09:31:27.118Z\",\"value\":\"";
  const size_t tail = 2;  // "}
  while (v.size() + tail < len) {
    const std::string_view word = kWords[rng.below(std::size(kWords))];
    v.append(word.substr(0, len - tail - v.size()));
    if (v.size() + tail < len) v.push_back(' ');
  }
  v += "\"}";
  return v;
}

inline std::vector<std::string> make_keys(uint64_t seed, size_t n, std::string (*make)(Rng&)) {
  Rng rng(seed);
  std::vector<std::string> keys;
  keys.reserve(n);
  for (size_t i = 0; i < n; ++i) keys.push_back(make(rng));
  return keys;
}

}  // namespace vbench
