// The feedback sound: a short chime at the start of each insertion the
// executor makes, when the settings ask for it.
//
// The clip is compiled into the program: assets/feedback.mp3 (made by
// scripts/make-feedback-clip.sh), 10,449 bytes of MPEG-1 Layer III, 25
// frames at a constant 128 kbit/s, 44,100 Hz mono, 28,800 samples (0.65 s),
// without ID3 or other tags. Each playback decodes it from memory (libmpg123)
// and opens an output stream of its own, so chimes close together overlap.
//
// Sounds never hold up an insertion: `play_expansion_sound` starts a thread
// and returns. An output that cannot be opened (a machine without a sound
// device, most often) is reported once per ClipSound at warning level
// ("[Sound] No sound: " and the reason), and each insertion still tries it
// (a device may come later); any other failure is logged ("[Sound] Failed
// to play: " and the reason). Neither changes anything else.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/audio_output.hpp"

namespace mq::keyboard {

// The embedded clip's bytes.
std::span<const std::uint8_t> feedback_clip();

// The format every clip is decoded to, and its output stream opened with.
inline constexpr platform::PcmFormat kClipFormat{44100, 1};

// Decodes MPEG audio from memory to kClipFormat. Fails with the decoder's
// text, or when the bytes hold no audio frame.
base::Result<std::vector<std::int16_t>, std::string> decode_mp3(std::span<const std::uint8_t> mp3);

// What the executor asks of the sound.
class FeedbackSound {
 public:
  virtual ~FeedbackSound() = default;

  // Starts the sound and returns at once.
  virtual void play_expansion_sound() = 0;
};

class ClipSound final : public FeedbackSound {
 public:
  explicit ClipSound(platform::AudioOutput& output, std::span<const std::uint8_t> clip = feedback_clip())
      : output_(output), clip_(clip) {}
  // Waits for the sounds still playing.
  ~ClipSound() override;

  // Plays the clip on a thread of its own, which logs a failure.
  void play_expansion_sound() override;

  // Plays the clip to its end on the calling thread: opens the default
  // output ("Failed to create output stream: " and the device's error),
  // decodes ("Failed to decode audio: " and the decoder's error) and plays
  // ("Failed to play audio: " and the device's error).
  base::Result<void, std::string> play_embedded_clip();

 private:
  // Decodes and plays on an open stream.
  base::Result<void, std::string> play_clip(platform::AudioStream& stream);
  // The body of a sound's thread.
  void play_and_report();

  platform::AudioOutput& output_;
  std::span<const std::uint8_t> clip_;
  std::atomic<bool> missing_output_reported_{false};

  std::mutex mutex_;
  std::condition_variable ended_;
  int playing_ = 0;
};

}  // namespace mq::keyboard
