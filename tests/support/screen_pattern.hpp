// The screen-capture tests' desktop: monitors split off the screen with
// xrandr, and windows of screen_pattern_client showing a picture known in
// advance (see that program for the pictures).
//
// Thread-safety: one thread uses these, as it uses the X11Display.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/x11_display.hpp"

namespace mq::testing {

struct PatternWindow {
  pid_t pid = -1;
  unsigned long id = 0;  // the client's window
};

// Starts screen_pattern_client with `options` (its --ready is added) and
// waits until the window is up and painted. Throws when it does not come.
PatternWindow show_pattern(X11Display& display, std::vector<std::string> options);

// Defines a RandR monitor with xrandr --setmonitor (a name beginning "*"
// makes it the primary one; `output` "none" or an output's name). Throws
// when xrandr fails.
void set_monitor(const X11Display& display, const std::string& name, int width, int height, int x, int y,
                 const std::string& output = "none");

// The pattern's colour at a point of the root window, as a screen whose
// channels keep `red_bits`, `green_bits` and `blue_bits` shows it and a
// grab widens it again (high bits repeated).
struct Rgb8 {
  std::uint8_t red, green, blue;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};
Rgb8 pattern_at(std::int64_t x, std::int64_t y, int red_bits = 8, int green_bits = 8, int blue_bits = 8);

}  // namespace mq::testing
