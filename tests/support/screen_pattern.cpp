/*
 * Puts known pictures on the test screen and works out the colours a grab of them should have. The
 * client program runs as a child process and reports through a file, which is polled and then read
 * for its window id. The expected colours are computed here separately, so they must keep the
 * client's default formula.
 */
#include "support/screen_pattern.hpp"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace mq::testing {
namespace {

// Keeps the top bits and repeats them downwards, doubling the filled part each pass. With 5 bits,
// 0x8A is cut to 0x88, then 0x88 >> 5 adds 4, giving 0x8C.
std::uint8_t through_bits(std::uint32_t value, int bits) {
  if (bits >= 8) return static_cast<std::uint8_t>(value);
  std::uint32_t kept = (value >> (8 - bits)) << (8 - bits);
  for (int filled = bits; filled < 8; filled *= 2) kept |= kept >> filled;
  return static_cast<std::uint8_t>(kept);
}

}  // namespace

PatternWindow show_pattern(X11Display& display, std::vector<std::string> options) {
  static std::atomic<int> counter{0};
  const auto ready = std::filesystem::temp_directory_path() /
                     ("mq-pattern-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  // A leftover file of the same name would end the wait below before the window exists.
  std::filesystem::remove(ready);
  options.insert(options.begin(), {MQ_SCREEN_PATTERN_CLIENT, "--ready", ready.string()});
  PatternWindow window;
  window.pid = display.spawn(options);
  if (!X11Display::wait_until([&] { return std::filesystem::exists(ready); })) {
    display.stop(window.pid);
    std::string command;
    for (const auto& part : options) command += " " + part;
    throw std::runtime_error("screen_pattern_client did not show its window:" + command);
  }
  std::ifstream(ready) >> window.id;
  std::filesystem::remove(ready);
  return window;
}

void set_monitor(const X11Display& display, const std::string& name, int width, int height, int x, int y,
                 const std::string& output) {
  // Physical millimetres for 96 dots per inch.
  const std::string geometry = std::to_string(width) + "/" + std::to_string(width * 254 / 960) + "x" +
                               std::to_string(height) + "/" + std::to_string(height * 254 / 960) + "+" +
                               std::to_string(x) + "+" + std::to_string(y);
  if (display.run({"xrandr", "--setmonitor", name, geometry, output}) != 0) {
    throw std::runtime_error("xrandr --setmonitor " + name + " failed");
  }
}

// Masking wraps each channel at 256: (300, 10) gives red 44, green 10 and blue 38.
Rgb8 pattern_at(std::int64_t x, std::int64_t y, int red_bits, int green_bits, int blue_bits) {
  return {through_bits(static_cast<std::uint32_t>(x & 0xFF), red_bits),
          through_bits(static_cast<std::uint32_t>(y & 0xFF), green_bits),
          through_bits(static_cast<std::uint32_t>((x ^ y) & 0xFF), blue_bits)};
}

}  // namespace mq::testing
