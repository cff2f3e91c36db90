/*
 * Decodes an MP3 clip held in memory and plays it, decoding afresh each time. play_expansion_sound
 * runs play_and_report on a detached thread that logs failures; play_embedded_clip works on the
 * caller's thread and returns the error instead. Both open the stream first, then go through
 * play_clip. playing_, guarded by mutex_, counts the detached threads, and the destructor waits
 * for zero because they use the object.
 */
#include "keyboard/sound.hpp"

#include <mpg123.h>

#include <memory>
#include <system_error>
#include <thread>

#include "base/log.hpp"

// The embedded clip (mq_embed_file in CMakeLists.txt).
extern const unsigned char mq_feedback_clip[];
extern const std::size_t mq_feedback_clip_size;

namespace mq::keyboard {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::keyboard::sound";

struct DecoderDeleter {
  void operator()(mpg123_handle* decoder) const {
    mpg123_close(decoder);
    mpg123_delete(decoder);
  }
};

}  // namespace

std::span<const std::uint8_t> feedback_clip() { return {mq_feedback_clip, mq_feedback_clip_size}; }

base::Result<std::vector<std::int16_t>, std::string> decode_mp3(std::span<const std::uint8_t> mp3) {
  int error = MPG123_OK;
  std::unique_ptr<mpg123_handle, DecoderDeleter> decoder(mpg123_new(nullptr, &error));
  if (!decoder) return base::unexpected(std::string(mpg123_plain_strerror(error)));
  // Reads the last error kept in the handle, so call it before another decoder call can replace
  // that error.
  const auto failed = [&] { return base::unexpected(std::string(mpg123_strerror(decoder.get()))); };
  // Quiet: the decoder would otherwise write its complaints to stderr.
  if (mpg123_param(decoder.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK ||
      mpg123_format_none(decoder.get()) != MPG123_OK ||
      mpg123_format(decoder.get(), kClipFormat.rate, MPG123_MONO, MPG123_ENC_SIGNED_16) != MPG123_OK ||
      mpg123_open_feed(decoder.get()) != MPG123_OK || mpg123_feed(decoder.get(), mp3.data(), mp3.size()) != MPG123_OK) {
    return failed();
  }
  std::vector<std::int16_t> samples;
  std::int16_t buffer[4096];
  for (;;) {
    std::size_t bytes = 0;
    const int status = mpg123_read(decoder.get(), buffer, sizeof buffer, &bytes);
    // Taken before the status is looked at, since the read that reports the end may also deliver
    // samples. A full buffer is 8192 bytes, hence 4096 samples.
    samples.insert(samples.end(), buffer, buffer + bytes / sizeof(std::int16_t));
    // All the data was fed at once: asking for more means the end.
    if (status == MPG123_NEED_MORE || status == MPG123_DONE) break;
    if (status != MPG123_OK && status != MPG123_NEW_FORMAT) return failed();
  }
  // Bytes without a frame end the loop with NEED_MORE, which is no error to the decoder.
  if (samples.empty()) return base::unexpected(std::string("no MPEG audio frame in the data"));
  return samples;
}

ClipSound::~ClipSound() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return playing_ == 0; });
}

void ClipSound::play_expansion_sound() {
  {
    // Counted before the thread exists, so a destructor entered right after this call already
    // waits for it.
    std::lock_guard lock(mutex_);
    ++playing_;
  }
  const auto body = [this] {
    play_and_report();
    std::lock_guard lock(mutex_);
    --playing_;
    // Notified under the lock, so the destructor cannot see zero and destroy ended_ while
    // notify_all still uses it.
    ended_.notify_all();
  };
  try {
    std::thread(body).detach();
  } catch (const std::system_error& e) {
    MQ_ERROR(kTarget, "[Sound] Failed to play: cannot start its thread: {}", e.what());
    // No thread will take this count back, and the destructor would wait for it for ever.
    std::lock_guard lock(mutex_);
    --playing_;
  }
}

void ClipSound::play_and_report() {
  auto stream = output_.open_default(kClipFormat);
  if (!stream) {
    // exchange returns the old value, so of several threads failing together just one warns.
    if (!missing_output_reported_.exchange(true)) {
      MQ_WARN(kTarget, "[Sound] No sound: Failed to create output stream: {}; insertions go on without it",
              stream.error());
    }
    return;
  }
  if (auto played = play_clip(**stream); !played) MQ_ERROR(kTarget, "[Sound] Failed to play: {}", played.error());
}

base::Result<void, std::string> ClipSound::play_embedded_clip() {
  auto stream = output_.open_default(kClipFormat);
  if (!stream) return base::unexpected("Failed to create output stream: " + stream.error());
  return play_clip(**stream);
}

base::Result<void, std::string> ClipSound::play_clip(platform::AudioStream& stream) {
  auto samples = decode_mp3(clip_);
  if (!samples) return base::unexpected("Failed to decode audio: " + samples.error());
  if (auto played = stream.play(*samples); !played) {
    return base::unexpected("Failed to play audio: " + played.error());
  }
  return {};
}

}  // namespace mq::keyboard
