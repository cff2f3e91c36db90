// The writes of the crash suite and the model that judges what a store kept.
//
// Each writer thread t runs a deterministic sequence of operations over its
// own key space "tNN/sSSSSS" (a fixed number of slots): operation i inserts
// a value into a slot or removes a slot. A value names its thread and its
// operation index and is otherwise filled from them, so any value read back
// tells which operation wrote it and can be checked byte for byte.
//
// After a crash, what a store holds of thread t must be the state after
// some prefix 0..j of its sequence (writes are applied in order and nothing
// in between may be lost), with j at least the last operation that a
// successful flush covered (acknowledged writes are durable). ThreadModel
// holds the state after a verified prefix and finds j for a recovered
// state.
//
// Thread-safety: Sequence is immutable; a ThreadModel belongs to one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace vellum::crash {

inline uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

struct Op {
  bool insert;
  uint32_t slot;
};

struct SequenceShape {
  uint32_t slots = 500;
  // One insert in `large_every` (0: none) writes a value of
  // [large_min, large_max] bytes, enough to go to a blob file.
  uint32_t large_every = 400;
  uint32_t large_min = 140'000, large_max = 200'000;
};

class Sequence {
 public:
  Sequence(uint64_t seed, int thread, SequenceShape shape) : seed_(mix(seed) ^ mix(thread + 1)), thread_(thread), shape_(shape) {}

  int thread() const { return thread_; }
  uint32_t slots() const { return shape_.slots; }

  // Three inserts for one removal.
  Op op(uint64_t i) const {
    const uint64_t h = mix(seed_ ^ mix(i));
    return {(h & 3) != 0, static_cast<uint32_t>((h >> 2) % shape_.slots)};
  }

  std::string prefix() const { return fmt::format("t{:02}/", thread_); }
  std::string key(uint32_t slot) const { return fmt::format("t{:02}/s{:06}", thread_, slot); }
  std::optional<uint32_t> slot_of(std::string_view key) const {
    const std::string p = prefix();
    if (key.size() != p.size() + 7 || !key.starts_with(p) || key[p.size()] != 's') return std::nullopt;
    uint32_t slot = 0;
    for (char c : key.substr(p.size() + 1)) {
      if (c < '0' || c > '9') return std::nullopt;
      slot = slot * 10 + static_cast<uint32_t>(c - '0');
    }
    return slot < shape_.slots ? std::optional(slot) : std::nullopt;
  }

  // "tNN iIIIIIIIIIII " followed by filler; 8 to 300 bytes, or large.
  std::string value(uint64_t i) const {
    const uint64_t h = mix(seed_ ^ mix(i) ^ 0x5555);
    size_t len = 24 + h % 280;
    if (shape_.large_every != 0 && (h >> 20) % shape_.large_every == 0) {
      len = shape_.large_min + (h >> 32) % (shape_.large_max - shape_.large_min + 1);
    }
    std::string v = fmt::format("t{:02} i{:012} ", thread_, i);
    uint64_t fill = h;
    while (v.size() < len) {
      fill = mix(fill);
      for (int b = 0; b < 8 && v.size() < len; ++b) v.push_back(static_cast<char>('!' + ((fill >> (8 * b)) & 0xFF) % 94));
    }
    return v;
  }

  // The operation that wrote `v`, when v is exactly a value this sequence
  // writes into `slot`.
  std::optional<uint64_t> index_of(std::string_view v, uint32_t slot) const {
    const std::string head = fmt::format("t{:02} i", thread_);
    if (v.size() < head.size() + 13 || !v.starts_with(head) || v[head.size() + 12] != ' ') return std::nullopt;
    uint64_t i = 0;
    for (char c : v.substr(head.size(), 12)) {
      if (c < '0' || c > '9') return std::nullopt;
      i = i * 10 + static_cast<uint64_t>(c - '0');
    }
    const Op o = op(i);
    if (!o.insert || o.slot != slot || v != value(i)) return std::nullopt;
    return i;
  }

 private:
  uint64_t seed_;
  int thread_;
  SequenceShape shape_;
};

// slot -> index of the operation whose value it holds.
using SlotState = std::map<uint32_t, uint64_t>;

struct Verdict {
  enum Kind { Ok, Lost, Violation } kind = Ok;
  int64_t prefix = -1;  // Ok: the operations 0..prefix are what the store holds
  std::string detail;
};

// The state of one thread after its operations 0..applied().
class ThreadModel {
 public:
  explicit ThreadModel(const Sequence& seq) : seq_(&seq) {}

  int64_t applied() const { return applied_; }
  const SlotState& state() const { return state_; }

  void apply_through(int64_t j) {
    while (applied_ < j) {
      const uint64_t i = static_cast<uint64_t>(++applied_);
      const Op o = seq_->op(i);
      if (o.insert) {
        state_[o.slot] = i;
      } else {
        state_.erase(o.slot);
      }
    }
  }

  // Judges `found` (slot -> value as read back) against this model, which
  // holds a state known durable, `acked`, the last operation a successful
  // flush covered (-1: none), and `horizon`, an operation the writer had
  // certainly not reached. On Ok the model moves to the prefix found.
  //
  // The prefix is no shorter than the newest value found, but may be longer:
  // later values may have been removed again, and removals of absent slots
  // change nothing. Every prefix up to the horizon is tried, with a running
  // count of the slots that differ; any that matches holds the same state,
  // and the longest is the one to go on from.
  Verdict judge(const std::map<uint32_t, std::string>& found, int64_t acked, int64_t horizon) {
    std::vector<int64_t> recovered(seq_->slots(), -1);
    int64_t newest = -1;
    for (const auto& [slot, v] : found) {
      const auto i = seq_->index_of(v, slot);
      if (!i) {
        return {Verdict::Violation, -1,
                fmt::format("thread {} slot {} holds a value it never wrote ({} bytes, begins \"{}\")", seq_->thread(),
                            slot, v.size(), v.substr(0, 20))};
      }
      recovered[slot] = static_cast<int64_t>(*i);
      newest = std::max(newest, static_cast<int64_t>(*i));
    }
    const int64_t floor = applied_;
    ThreadModel probe = *this;
    probe.apply_through(std::max(newest, floor));
    auto held = [&](uint32_t slot) {
      const auto it = probe.state_.find(slot);
      return it == probe.state_.end() ? int64_t{-1} : static_cast<int64_t>(it->second);
    };
    size_t differing = 0;
    for (uint32_t slot = 0; slot < seq_->slots(); ++slot) differing += held(slot) != recovered[slot];
    std::optional<int64_t> match;
    for (;;) {
      if (differing == 0) match = probe.applied_;
      if (probe.applied_ >= horizon) break;
      const uint32_t slot = seq_->op(static_cast<uint64_t>(probe.applied_ + 1)).slot;
      differing -= held(slot) != recovered[slot];
      probe.apply_through(probe.applied_ + 1);
      differing += held(slot) != recovered[slot];
    }
    if (match) {
      if (*match < acked) {
        return {Verdict::Lost, *match,
                fmt::format("thread {} recovered to operation {}, but operation {} was acknowledged", seq_->thread(),
                            *match, acked)};
      }
      apply_through(*match);
      return {Verdict::Ok, applied_, {}};
    }
    // Name the first differences from the state at `newest`.
    ThreadModel at = *this;
    at.apply_through(std::max(newest, floor));
    std::string diff;
    int shown = 0;
    for (uint32_t slot = 0; slot < seq_->slots() && shown < 6; ++slot) {
      const auto want = at.state_.find(slot);
      const bool has_want = want != at.state_.end(), has_got = recovered[slot] >= 0;
      if (has_want != has_got || (has_want && static_cast<int64_t>(want->second) != recovered[slot])) {
        const std::string w = has_want ? fmt::format("{} ({} bytes)", want->second, seq_->value(want->second).size()) : "-";
        const std::string g = has_got ? std::to_string(recovered[slot]) : "-";
        diff += fmt::format(" slot {}: expected {} found {};", slot, w, g);
        ++shown;
      }
    }
    const bool older = newest < std::max(acked, floor);
    return {older ? Verdict::Lost : Verdict::Violation, -1,
            fmt::format("thread {}: {} slots with newest operation {} are no prefix of its writes up to operation {} "
                        "(durable from {}, acknowledged {}); against operation {}:{}",
                        seq_->thread(), found.size(), newest, horizon, floor, acked, at.applied_, diff)};
  }

 private:
  const Sequence* seq_;
  int64_t applied_ = -1;
  SlotState state_;
};

}  // namespace vellum::crash
