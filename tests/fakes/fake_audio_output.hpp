// An AudioOutput that plays nothing: it records each stream's format and
// the samples played on it, and can be told to fail opening or playing.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_output.hpp"

namespace mq::fakes {

class FakeAudioOutput : public platform::AudioOutput {
 public:
  struct Played {
    platform::PcmFormat format;
    std::size_t samples = 0;
  };

  void fail_open(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    open_error_ = std::move(error);
  }
  void fail_play(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    play_error_ = std::move(error);
  }

  std::vector<Played> played() const {
    std::lock_guard lock(mutex_);
    return played_;
  }

  base::Result<std::unique_ptr<platform::AudioStream>, std::string> open_default(platform::PcmFormat format) override {
    std::lock_guard lock(mutex_);
    if (open_error_) return base::unexpected(*open_error_);
    return std::unique_ptr<platform::AudioStream>(new Stream(*this, format));
  }

 private:
  class Stream : public platform::AudioStream {
   public:
    Stream(FakeAudioOutput& output, platform::PcmFormat format) : output_(output), format_(format) {}
    base::Result<void, std::string> play(std::span<const std::int16_t> samples) override {
      std::lock_guard lock(output_.mutex_);
      if (output_.play_error_) return base::unexpected(*output_.play_error_);
      output_.played_.push_back({format_, samples.size()});
      return {};
    }

   private:
    FakeAudioOutput& output_;
    platform::PcmFormat format_;
  };

  mutable std::mutex mutex_;
  std::optional<std::string> open_error_;
  std::optional<std::string> play_error_;
  std::vector<Played> played_;
};

}  // namespace mq::fakes
