// Audio output: 16-bit PCM played on the default output device.
//
// Each stream is one open device: the program opens one per sound and lets
// it go when the sound has played, so that sounds started close together
// play over each other.
//
// Thread-safety: an AudioOutput may be used from any thread; a stream
// belongs to the thread that opened it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.hpp"

namespace mq::platform {

struct PcmFormat {
  unsigned rate = 44100;  // frames per second
  unsigned channels = 1;  // samples of a frame, interleaved
};

class AudioStream {
 public:
  virtual ~AudioStream() = default;  // closes the device

  // Queues the samples at full volume and blocks until they have played.
  virtual base::Result<void, std::string> play(std::span<const std::int16_t> samples) = 0;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Opens the default output device for `format`; fails with the device's
  // own error text.
  virtual base::Result<std::unique_ptr<AudioStream>, std::string> open_default(PcmFormat format) = 0;
};

}  // namespace mq::platform
