/*
 * Reduces a picture to a palette and indices by one of two routes. `quantize` first tries
 * `exact_palette`, which gives up at the 257th colour; then `learn` trains a network on the
 * pixels, its neurons are rounded into the palette, and each pixel is mapped to its nearest entry.
 * Learning is sequential: `contest` picks a neuron and updates the frequencies and biases, and the
 * neuron and its neighbours then move before the next sample, so the order of samples affects the
 * result.
 */
#include "imaging/quantize.hpp"

#include <algorithm>
#include <cassert>
#include <climits>
#include <memory>

namespace mq::imaging {
namespace {

// Eight 32-bit lanes; without AVX2 GCC splits them over SSE registers. The
// searches are built twice, for AVX2 and for any x86-64, and the CPU picks
// at the first call: a plain flag, not an ifunc, since sanitizer runtimes
// are not ready when ifunc resolvers run.
// The helpers taking and returning them are internal and inlined, so the
// warning that such values change the calling convention without AVX does
// not concern them.
#pragma GCC diagnostic ignored "-Wpsabi"
using V8 = std::int32_t __attribute__((vector_size(32)));
// Search loops advance by this many entries, so kNetSize must stay a multiple of it.
constexpr int kLanes = 8;

[[gnu::always_inline]] inline V8 load(const std::int32_t* p) {
  V8 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void store(std::int32_t* p, V8 v) { __builtin_memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline V8 splat(std::int32_t x) { return V8{x, x, x, x, x, x, x, x}; }
// A vector comparison yields -1 or 0 in each lane, and ?: then selects lane by lane.
[[gnu::always_inline]] inline V8 abs8(V8 v) { return v < 0 ? -v : v; }
constexpr V8 kLaneIndex{0, 1, 2, 3, 4, 5, 6, 7};

// The lane with the smallest value, the lowest index among equal values.
[[gnu::always_inline]] inline int reduce(V8 best, V8 at) {
  // The index has to break ties because lane order is not index order: lane 2 may hold neuron 10
  // and lane 5 neuron 5 at the same distance, and 5 must win.
  int value = INT_MAX;
  int index = INT_MAX;
  for (int lane = 0; lane < kLanes; ++lane) {
    if (best[lane] < value || (best[lane] == value && at[lane] < index)) {
      value = best[lane];
      index = at[lane];
    }
  }
  return index;
}

// Dekker's constants.
constexpr int kNetBiasShift = 4;  // colours in the network are << 4
constexpr int kCycles = 100;      // learning cycles
constexpr int kIntBiasShift = 16;
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift;
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
constexpr int kInitRad = neuquant::kNetSize >> 3;
constexpr int kRadiusBiasShift = 6;
constexpr int kInitRadius = kInitRad * (1 << kRadiusBiasShift);
constexpr int kRadiusDec = 30;
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);
constexpr int kAlphaDec = 30;  // 30 + (sampling factor - 1) / 3
constexpr int kPrimes[] = {499, 491, 487, 503};

using neuquant::kNetSize;
using neuquant::Network;

// Moves neuron i towards the sample by alpha / 1024 of the difference. At the initial alpha of
// 1024 it lands on the sample. Division truncates towards zero, unlike a right shift: with alpha
// 512, a neuron at 100 and a sample at 103, the step is -1536 / 1024 = -1, giving 101.
void alter_single(Network& n, int alpha, int i, int b, int g, int r) {
  n.b[i] -= (alpha * (n.b[i] - b)) / kInitAlpha;
  n.g[i] -= (alpha * (n.g[i] - g)) / kInitAlpha;
  n.r[i] -= (alpha * (n.r[i] - r)) / kInitAlpha;
}

void alter_neighbours(Network& n, const int* radpower, int rad, int i, int b, int g, int r) {
  // Both bounds are exclusive, so -1 and kNetSize let the walk reach neurons 0 and 255. For i = 10
  // and rad = 32 it moves 0 to 9 and 11 to 41.
  const int lo = std::max(i - rad, -1);
  const int hi = std::min(i + rad, kNetSize);
  int j = i + 1;
  int k = i - 1;
  int m = 1;
  while (j < hi || k > lo) {
    // `m` is the distance from the winner, shared by both sides; it stays below `rad`, the number
    // of entries filled. The largest factor used, 1024 × 255 = 261120, times the largest
    // difference, 4080, still fits in an int.
    const int a = radpower[m++];
    if (j < hi) {
      n.b[j] -= (a * (n.b[j] - b)) / kAlphaRadBias;
      n.g[j] -= (a * (n.g[j] - g)) / kAlphaRadBias;
      n.r[j] -= (a * (n.r[j] - r)) / kAlphaRadBias;
      ++j;
    }
    if (k > lo) {
      n.b[k] -= (a * (n.b[k] - b)) / kAlphaRadBias;
      n.g[k] -= (a * (n.g[k] - g)) / kAlphaRadBias;
      n.r[k] -= (a * (n.r[k] - r)) / kAlphaRadBias;
      --k;
    }
  }
}

// Strength falls off with the square of the distance: for rad 32 and alpha 1024, entry 16 is 1024
// × 192 = 196608, or 0.75 of kAlphaRadBias. With rad 0 the loop never runs, so nothing is divided
// by zero.
void fill_radpower(int* radpower, int rad, int alpha) {
  for (int i = 0; i < rad; ++i) radpower[i] = alpha * (((rad * rad - i * i) * kRadBias) / (rad * rad));
}

// The initial 2048 gives 32 neurons. A result of 1 becomes 0, since the exclusive bounds in
// alter_neighbours would leave it nothing to move.
int radius_of(int radius) {
  const int rad = radius >> kRadiusBiasShift;
  return rad <= 1 ? 0 : rad;
}

struct Rgb24 {
  std::uint8_t r, g, b;
};

Rgb24 pixel_at(const ImageView& image, std::size_t index) {
  const std::size_t channels = bytes_per_pixel(image.format);
  const unsigned char* p = image.row(static_cast<std::uint32_t>(index / image.width)) + (index % image.width) * channels;
  return {p[0], p[1], p[2]};
}

// Dekker's learning over every pixel, in his prime-step order.
Network learn(const ImageView& image) {
  Network net = Network::initial();
  const std::size_t pixels = std::size_t{image.width} * image.height;
  // Stepping by a prime that does not divide the pixel count visits each pixel once in `pixels`
  // steps, scattered over the picture. With 998 pixels, 499 divides the count, so 491 is taken;
  // 503 is the fallback when the first three all divide it.
  std::size_t step = kPrimes[3];
  for (const int prime : {kPrimes[0], kPrimes[1], kPrimes[2]}) {
    if (pixels % prime != 0) {
      step = prime;
      break;
    }
  }
  // How many samples pass between decays: 2073600 pixels give 20736.
  const std::size_t delta = std::max<std::size_t>(1, pixels / kCycles);
  int alpha = kInitAlpha;
  int radius = kInitRadius;
  int rad = radius_of(radius);
  int radpower[kInitRad + 1] = {};
  fill_radpower(radpower, rad, alpha);

  std::size_t at = 0;
  for (std::size_t i = 1; i <= pixels; ++i) {
    const Rgb24 c = pixel_at(image, at);
    const int b = c.b << kNetBiasShift;
    const int g = c.g << kNetBiasShift;
    const int r = c.r << kNetBiasShift;
    // The contest comes first, as it compares the sample with the network before this sample moves
    // it.
    const int j = neuquant::contest(net, b, g, r);
    alter_single(net, alpha, j, b, g, r);
    if (rad != 0) alter_neighbours(net, radpower, rad, j, b, g, r);
    at = (at + step) % pixels;
    if (i % delta == 0) {
      // The first decay takes alpha from 1024 to 990 and radius from 2048 to 1980, which makes rad
      // 30. The strengths depend on both, so they are recomputed.
      alpha -= alpha / kAlphaDec;
      radius -= radius / kRadiusDec;
      rad = radius_of(radius);
      fill_radpower(radpower, rad, alpha);
    }
  }
  return net;
}

// The exact table of a picture with at most 256 colours, else false.
bool exact_palette(const ImageView& image, IndexedImage& out) {
  constexpr std::size_t kSlots = 1024;  // open addressing, at most a quarter full
  std::uint32_t keys[kSlots] = {};      // colour + 1; 0 is empty
  // Left uninitialised: a value is read only where its key has been set.
  std::uint8_t values[kSlots];
  const std::size_t channels = bytes_per_pixel(image.format);
  out.indices.resize(std::size_t{image.width} * image.height);
  std::uint8_t* index = out.indices.data();
  std::uint32_t last = 0;
  std::uint8_t last_index = 0;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const unsigned char* p = image.row(y);
    for (std::uint32_t x = 0; x < image.width; ++x, p += channels) {
      const std::uint32_t key = ((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]) + 1;
      // Runs of one colour skip the table. The initial 0 matches no key, so the first pixel is
      // always looked up.
      if (key != last) {
        // The product wraps at 32 bits and its top 10 bits pick one of 1024 slots, so the shift
        // and kSlots must change together. Probing ends because at least 768 slots stay empty.
        std::size_t slot = (key * 2654435761U) >> 22;
        while (keys[slot] != 0 && keys[slot] != key) slot = (slot + 1) & (kSlots - 1);
        if (keys[slot] == 0) {
          if (out.palette.size() == kNetSize) return false;
          keys[slot] = key;
          values[slot] = static_cast<std::uint8_t>(out.palette.size());
          out.palette.push_back({p[0], p[1], p[2]});
        }
        last = key;
        last_index = values[slot];
      }
      *index++ = last_index;
    }
  }
  return true;
}

// Adds half a unit before dropping the 4 fraction bits: 100 becomes 108 >> 4 = 6, and 104 becomes
// 112 >> 4 = 7.
std::uint8_t unbias(std::int32_t v) {
  return static_cast<std::uint8_t>(std::clamp((v + (1 << (kNetBiasShift - 1))) >> kNetBiasShift, 0, 255));
}

}  // namespace

namespace neuquant {

Network Network::initial() {
  Network net;
  for (int i = 0; i < kNetSize; ++i) {
    // Works out to 16 × i, so neuron 255 starts at 4080, which is white in this fixed point.
    const int v = (i << (kNetBiasShift + 8)) / kNetSize;
    net.b[i] = net.g[i] = net.r[i] = v;
    net.freq[i] = kIntBias / kNetSize;
    net.bias[i] = 0;
  }
  return net;
}

namespace {

// One pass finds two winners, by plain and by biased distance, and decays every neuron's frequency
// along the way.
[[gnu::always_inline]] inline int contest_body(Network& n, std::int32_t b, std::int32_t g, std::int32_t r) {
  const V8 vb = splat(b);
  const V8 vg = splat(g);
  const V8 vr = splat(r);
  V8 best = splat(INT_MAX);
  V8 best_at = splat(0);
  V8 best_biased = splat(INT_MAX);
  V8 best_biased_at = splat(0);
  for (int i = 0; i < kNetSize; i += kLanes) {
    const V8 at = kLaneIndex + i;
    const V8 dist = abs8(load(&n.b[i]) - vb) + abs8(load(&n.g[i]) - vg) + abs8(load(&n.r[i]) - vr);
    // Strictly less, so within a lane the earlier neuron keeps a tie.
    const V8 closer = dist < best;
    best = closer ? dist : best;
    best_at = closer ? at : best_at;
    V8 bias = load(&n.bias[i]);
    V8 freq = load(&n.freq[i]);
    // The shift by 12 brings the bias to the colours' scale: a bias of -65536 adds 16 to the
    // distance, one 8-bit colour level. Neurons that win often are thereby held back.
    const V8 biased = dist - (bias >> (kIntBiasShift - kNetBiasShift));
    const V8 closer_biased = biased < best_biased;
    best_biased = closer_biased ? biased : best_biased;
    best_biased_at = closer_biased ? at : best_biased_at;
    // Loses 1/1024, rounded down: 2048 drops by 2 and the bias gains 2048, while the starting 256
    // drops by nothing.
    const V8 beta_freq = freq >> kBetaShift;
    freq -= beta_freq;
    bias += beta_freq << kGammaShift;
    store(&n.freq[i], freq);
    store(&n.bias[i], bias);
  }
  const int closest = reduce(best, best_at);
  // The plain winner gains 64 in frequency and loses 65536 in bias. This affects later samples
  // only, as the biased winner's candidates are already settled.
  n.freq[closest] += kBeta;
  n.bias[closest] -= kBetaGamma;
  return reduce(best_biased, best_biased_at);
}

[[gnu::always_inline]] inline int nearest_body(const std::int32_t* reds, const std::int32_t* greens,
                                                const std::int32_t* blues, int count, std::int32_t r, std::int32_t g,
                                                std::int32_t b) {
  assert(count > 0 && count <= kNetSize);
  const V8 vr = splat(r);
  const V8 vg = splat(g);
  const V8 vb = splat(b);
  const V8 limit = splat(count);
  V8 best = splat(INT_MAX);
  V8 best_at = splat(0);
  for (int i = 0; i < count; i += kLanes) {
    const V8 at = kLaneIndex + i;
    const V8 dr = load(reds + i) - vr;
    const V8 dg = load(greens + i) - vg;
    const V8 db = load(blues + i) - vb;
    const V8 dist = dr * dr + dg * dg + db * db;
    // Whole vectors are loaded even when `count` is not a multiple of 8. For a count of 10 the
    // second step reads entries 8 to 15, and this mask rules out 10 to 15.
    const V8 closer = (dist < best) & (at < limit);
    best = closer ? dist : best;
    best_at = closer ? at : best_at;
  }
  return reduce(best, best_at);
}

// The inlined body is compiled here with AVX2 instructions, which a CPU without them cannot run;
// call it only when has_avx2() is true.
__attribute__((target("avx2"))) int contest_avx2(Network& n, std::int32_t b, std::int32_t g, std::int32_t r) {
  return contest_body(n, b, g, r);
}
int contest_generic(Network& n, std::int32_t b, std::int32_t g, std::int32_t r) { return contest_body(n, b, g, r); }

__attribute__((target("avx2"))) int nearest_avx2(const std::int32_t* reds, const std::int32_t* greens,
                                                 const std::int32_t* blues, int count, std::int32_t r, std::int32_t g,
                                                 std::int32_t b) {
  return nearest_body(reds, greens, blues, count, r, g, b);
}
int nearest_generic(const std::int32_t* reds, const std::int32_t* greens, const std::int32_t* blues, int count,
                    std::int32_t r, std::int32_t g, std::int32_t b) {
  return nearest_body(reds, greens, blues, count, r, g, b);
}

bool has_avx2() {
  // Initialised once, on first use; C++ makes that safe across threads.
  static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  return avx2;
}

}  // namespace

int contest(Network& n, std::int32_t b, std::int32_t g, std::int32_t r) {
  return has_avx2() ? contest_avx2(n, b, g, r) : contest_generic(n, b, g, r);
}

int nearest(const std::int32_t* reds, const std::int32_t* greens, const std::int32_t* blues, int count, std::int32_t r,
            std::int32_t g, std::int32_t b) {
  return has_avx2() ? nearest_avx2(reds, greens, blues, count, r, g, b)
                    : nearest_generic(reds, greens, blues, count, r, g, b);
}

}  // namespace neuquant

IndexedImage quantize(const ImageView& image) {
  assert(image.width > 0 && image.height > 0);
  IndexedImage out{image.width, image.height, {}, {}};
  // A failed attempt needs no cleanup: the palette and the indices are completely rewritten below.
  if (exact_palette(image, out)) return out;

  const Network net = learn(image);
  // Channel arrays padded to whole vectors for the search.
  alignas(32) std::int32_t reds[kNetSize];
  alignas(32) std::int32_t greens[kNetSize];
  alignas(32) std::int32_t blues[kNetSize];
  out.palette.resize(kNetSize);
  for (int i = 0; i < kNetSize; ++i) {
    // The search arrays take the rounded 8-bit colours, not the network's finer values, so
    // distances are measured to the colours the palette really holds.
    out.palette[i] = {unbias(net.r[i]), unbias(net.g[i]), unbias(net.b[i])};
    reds[i] = out.palette[i][0];
    greens[i] = out.palette[i][1];
    blues[i] = out.palette[i][2];
  }

  // Screens repeat colours: a direct-mapped memo of the search.
  constexpr std::size_t kMemo = 1 << 16;
  auto memo_keys = std::make_unique<std::uint32_t[]>(kMemo);  // colour + 1; 0 is empty
  auto memo_values = std::make_unique<std::uint8_t[]>(kMemo);
  const std::size_t channels = bytes_per_pixel(image.format);
  out.indices.resize(std::size_t{image.width} * image.height);
  std::uint8_t* index = out.indices.data();
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const unsigned char* p = image.row(y);
    for (std::uint32_t x = 0; x < image.width; ++x, p += channels) {
      const std::uint32_t key = ((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]) + 1;
      // The top 16 bits of the product index the 65536 entries. Colours sharing a slot evict each
      // other, but the full key is compared, so a clash costs a repeated search and never a wrong
      // index.
      const std::size_t slot = (key * 2654435761U) >> 16;
      if (memo_keys[slot] != key) {
        memo_keys[slot] = key;
        memo_values[slot] =
            static_cast<std::uint8_t>(neuquant::nearest(reds, greens, blues, kNetSize, p[0], p[1], p[2]));
      }
      *index++ = memo_values[slot];
    }
  }
  return out;
}

}  // namespace mq::imaging
