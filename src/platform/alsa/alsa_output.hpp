// Audio output through ALSA (libasound), the sound layer every Linux desktop
// has, directly or beneath PulseAudio or PipeWire.
//
// Streams open the PCM device named at construction ("default": whatever
// the user's ALSA configuration routes there) for blocking playback of
// interleaved signed 16-bit samples, resampled by ALSA where the device
// needs another rate. A machine without a sound device fails to open, with
// ALSA's error text; ALSA's own messages on stderr are silenced.
//
// Thread-safety: as AudioOutput.
#pragma once

#include <string>

#include "platform/audio_output.hpp"

namespace mq::platform::alsa {

class AlsaOutput final : public AudioOutput {
 public:
  explicit AlsaOutput(std::string device = "default") : device_(std::move(device)) {}

  base::Result<std::unique_ptr<AudioStream>, std::string> open_default(PcmFormat format) override;

 private:
  std::string device_;
};

}  // namespace mq::platform::alsa
