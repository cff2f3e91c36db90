// Colour quantisation for GIF frames: an RGB picture becomes a colour table
// of at most 256 entries and one table index per pixel.
//
// - A picture of at most 256 distinct colours gets exactly those colours
//   (in order of first appearance), so flat screen content survives
//   unchanged.
// - Any other picture goes through NeuQuant (Dekker's Kohonen network of 256
//   neurons), learning from every pixel (sampling factor 1, its most exact
//   setting), with the learning step (samples / 100) at least 1. Each pixel
//   then takes the nearest table entry (squared RGB distance, the lowest
//   index on ties).
// - The network search, the inner loop of both learning and mapping, runs
//   eight neurons per step (GCC vector types; AVX2 where the CPU has it)
//   and picks the same neuron as the one-at-a-time loop: the lowest index
//   among equal distances.
//
// The result depends on the pixels alone: quantising one picture twice, on
// any thread, gives the same bytes.
//
// Thread-safety: pure functions; each call has its own network.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/image.hpp"

namespace mq::imaging {

struct IndexedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::array<std::uint8_t, 3>> palette;  // 1 to 256 entries
  std::vector<std::uint8_t> indices;                 // width x height, rows from the top
};

// `image` (RGB or RGBA; alpha is ignored) at least 1 x 1.
IndexedImage quantize(const ImageView& image);

namespace neuquant {

inline constexpr int kNetSize = 256;

// The network in the learning's fixed point (colours << 4), one array per
// channel so eight neurons are compared at once, with each neuron's
// frequency and bias.
struct Network {
  alignas(32) std::array<std::int32_t, kNetSize> b{};
  alignas(32) std::array<std::int32_t, kNetSize> g{};
  alignas(32) std::array<std::int32_t, kNetSize> r{};
  alignas(32) std::array<std::int32_t, kNetSize> freq{};
  alignas(32) std::array<std::int32_t, kNetSize> bias{};

  // Neurons spread along the grey axis, equal frequencies, no bias.
  static Network initial();
};

// One step of the learning's competition for the sample (b, g, r) (in fixed
// point): the neuron closest by biased L1 distance, which the sample moves;
// the frequencies decay and the closest neuron by plain distance gains.
int contest(Network& network, std::int32_t b, std::int32_t g, std::int32_t r);

// The palette entry nearest to (r, g, b) by squared distance, the lowest
// index on ties. Each channel array holds kNetSize entries, the first
// `count` (1 to kNetSize) being the palette.
int nearest(const std::int32_t* reds, const std::int32_t* greens, const std::int32_t* blues, int count,
            std::int32_t r, std::int32_t g, std::int32_t b);

}  // namespace neuquant
}  // namespace mq::imaging
