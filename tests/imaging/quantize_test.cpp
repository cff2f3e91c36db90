/*
 * Checks colour reduction to a palette of at most 256 entries, and the two searches it rests on.
 * Synthetic pictures go through quantize, and the result is judged by palette size, by
 * repeatability and by the mean error against the source. The searches, contest and nearest, are
 * run beside plain scalar loops on random networks and must agree on every index and on all the
 * state they change.
 */
#include "imaging/quantize.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>

namespace mq::imaging {
namespace {

// Calls `colour` with x and y for each pixel; it must return three bytes in the order red, green,
// blue.
Image rgb_image(std::uint32_t width, std::uint32_t height, auto colour) {
  Image image = Image::blank(width, height, PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::array<std::uint8_t, 3> c = colour(x, y);
      std::copy(c.begin(), c.end(), image.pixels.begin() + (std::size_t{y} * width + x) * 3);
    }
  }
  return image;
}

// Average absolute difference per channel, on a scale of 0 to 255. The image must be Rgb8, as
// pixels are found at i * 3, and must not be empty, since the count is the divisor. at() throws if
// an index lies outside the palette.
double mean_error(const Image& image, const IndexedImage& indexed) {
  double sum = 0;
  for (std::size_t i = 0; i < indexed.indices.size(); ++i) {
    const auto& c = indexed.palette.at(indexed.indices[i]);
    for (int k = 0; k < 3; ++k) sum += std::abs(int{c[k]} - int{image.pixels[i * 3 + k]});
  }
  return sum / (indexed.indices.size() * 3.0);
}

TEST(QuantizeTest, APictureOfAtMost256ColoursKeepsExactlyThem) {
  for (const std::uint32_t colours : {1U, 2U, 255U, 256U}) {
    // Colours that differ in every channel, scattered so runs are short.
    const Image image = rgb_image(64, 40, [&](std::uint32_t x, std::uint32_t y) {
      // With 256 colours, the pixel at (1, 1) has k = 20 and becomes (20, 235, 228), the last from
      // 740 wrapped to a byte. Red alone tells all values of k apart, so the palette must have
      // exactly `colours` entries.
      const std::uint32_t k = (x * 7 + y * 13) % colours;
      return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                                         static_cast<std::uint8_t>(k * 37)};
    });
    const IndexedImage indexed = quantize(image.view());
    ASSERT_EQ(indexed.palette.size(), colours);
    EXPECT_EQ(mean_error(image, indexed), 0.0) << colours << " colours";
  }
}

TEST(QuantizeTest, RgbaPixelsIgnoreAlpha) {
  Image image = Image::blank(3, 1, PixelFormat::Rgba8);
  // The first two pixels differ only in alpha, so they must share one palette entry and leave two
  // in all.
  image.pixels = {10, 20, 30, 0, 10, 20, 30, 255, 40, 50, 60, 7};
  const IndexedImage indexed = quantize(image.view());
  ASSERT_EQ(indexed.palette.size(), 2U);
  EXPECT_EQ(indexed.indices, (std::vector<std::uint8_t>{0, 0, 1}));
  EXPECT_EQ(indexed.palette[1], (std::array<std::uint8_t, 3>{40, 50, 60}));
}

TEST(QuantizeTest, ManyColoursComeCloseAndTheSameEachTime) {
  // 320 x 200 smooth gradients: some 64000 colours.
  const Image image = rgb_image(320, 200, [](std::uint32_t x, std::uint32_t y) {
    // The divisors are the largest x, y and x + y, so each channel runs the full range from 0 to
    // 255.
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * 255 / 319), static_cast<std::uint8_t>(y * 255 / 199),
                                       static_cast<std::uint8_t>((x + y) * 255 / 518)};
  });
  const IndexedImage first = quantize(image.view());
  EXPECT_EQ(first.palette.size(), 256U);
  EXPECT_LT(mean_error(image, first), 4.0);
  // The same input must give the same palette and indices, so nothing may depend on random or
  // leftover state.
  const IndexedImage second = quantize(image.view());
  EXPECT_EQ(first.palette, second.palette);
  EXPECT_EQ(first.indices, second.indices);
}

TEST(QuantizeTest, TinyPicturesWithManyColoursStillLearn) {
  // Fewer pixels than the learning's 100 cycles: the step must not be 0.
  const Image image = rgb_image(300, 1, [](std::uint32_t x, std::uint32_t) {
    // Red wraps at x = 256, but green still differs there (128 against 0), so all 300 colours are
    // distinct and too many to be kept exactly.
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x / 2),
                                       static_cast<std::uint8_t>(x % 7)};
  });
  const IndexedImage indexed = quantize(image.view());
  EXPECT_EQ(indexed.indices.size(), 300U);
  EXPECT_LT(mean_error(image, indexed), 3.0);
}

// The textbook loops, one neuron at a time.
int scalar_contest(neuquant::Network& n, int b, int g, int r) {
  // Tracks two winners: the neuron truly nearest, and the nearest once its bias is taken off. The
  // first has its state adjusted, the second is returned.
  int best = INT_MAX, best_biased = INT_MAX, best_at = -1, best_biased_at = -1;
  for (int i = 0; i < neuquant::kNetSize; ++i) {
    const int dist = std::abs(n.b[i] - b) + std::abs(n.g[i] - g) + std::abs(n.r[i] - r);
    // The strict comparison keeps the lowest index on a tie; the vector search must follow the
    // same rule.
    if (dist < best) best = dist, best_at = i;
    const int biased = dist - (n.bias[i] >> 12);
    if (biased < best_biased) best_biased = biased, best_biased_at = i;
    // Each neuron loses 1/1024 of its frequency and gains it as bias: a frequency of 2048 drops by
    // 2, and the bias rises by 2048.
    const int beta_freq = n.freq[i] >> 10;
    n.freq[i] -= beta_freq;
    n.bias[i] += beta_freq << 10;
  }
  n.freq[best_at] += 64;
  // 65536 is 16 steps of 4096, so in the next contest this neuron counts as 16 farther away.
  // Frequent winners thus give way to others.
  n.bias[best_at] -= 65536;
  return best_biased_at;
}

int scalar_nearest(const std::int32_t* rs, const std::int32_t* gs, const std::int32_t* bs, int count, int r, int g,
                   int b) {
  // Uses squared distance, unlike the sum of absolute differences in the contest. A count of 0
  // would return -1.
  int best = INT_MAX, best_at = -1;
  for (int i = 0; i < count; ++i) {
    const int d = (rs[i] - r) * (rs[i] - r) + (gs[i] - g) * (gs[i] - g) + (bs[i] - b) * (bs[i] - b);
    if (d < best) best = d, best_at = i;
  }
  return best_at;
}

TEST(NeuQuantSearchTest, VectorSearchesPickTheScalarLoopsNeuronLowestIndexOnTies) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(41);
  // Few distinct values make many equal distances.
  std::uniform_int_distribution<int> coarse(0, 3);
  std::uniform_int_distribution<int> bias(-70000, 70000);
  for (int round = 0; round < 300; ++round) {
    neuquant::Network vector = neuquant::Network::initial();
    for (int i = 0; i < neuquant::kNetSize; ++i) {
      vector.b[i] = coarse(random) * 16;
      vector.g[i] = coarse(random) * 16;
      vector.r[i] = coarse(random) * 16;
      // Odd rounds round the bias down to a multiple of 4096: 70000 becomes 69632, or 17 steps,
      // and -70000 becomes -73728, or -18.
      vector.bias[i] = round % 2 == 0 ? 0 : bias(random) & ~0xFFF;  // whole steps tie too
      vector.freq[i] = 256 + coarse(random);
    }
    // Copied before the contest, because both versions change freq and bias in place and must
    // start from the same state.
    neuquant::Network scalar = vector;
    const int b = coarse(random) * 16, g = coarse(random) * 16, r = coarse(random) * 16;
    ASSERT_EQ(neuquant::contest(vector, b, g, r), scalar_contest(scalar, b, g, r)) << "round " << round;
    ASSERT_EQ(vector.freq, scalar.freq);
    ASSERT_EQ(vector.bias, scalar.bias);

    // Grows from a single entry in round 0, so lengths that don't fill a whole vector are tried as
    // well.
    const int count = 1 + round % neuquant::kNetSize;
    ASSERT_EQ(neuquant::nearest(vector.r.data(), vector.g.data(), vector.b.data(), count, r, g, b),
              scalar_nearest(vector.r.data(), vector.g.data(), vector.b.data(), count, r, g, b))
        << "round " << round << ", " << count << " entries";
  }
}

}  // namespace
}  // namespace mq::imaging
