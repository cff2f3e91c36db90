#include "platform/alsa/alsa_output.hpp"

#include <alsa/asoundlib.h>
#include <fmt/format.h>

#include <mutex>

namespace mq::platform::alsa {
namespace {

// Latency ALSA may buffer: short, for a sound that marks a moment.
constexpr unsigned kLatencyMicroseconds = 100'000;

// ALSA writes its own complaints to stderr; our callers report failures
// themselves.
void ignore_message(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa_messages() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(ignore_message); });
}

class AlsaStream final : public AudioStream {
 public:
  AlsaStream(snd_pcm_t* pcm, unsigned channels) : pcm_(pcm), channels_(channels) {}
  ~AlsaStream() override { snd_pcm_close(pcm_); }

  base::Result<void, std::string> play(std::span<const std::int16_t> samples) override {
    const snd_pcm_uframes_t frames = samples.size() / channels_;
    snd_pcm_uframes_t written = 0;
    while (written < frames) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples.data() + written * channels_, frames - written);
      if (n < 0) {
        // An underrun or a suspended device: recover once and go on.
        if (const int recovered = snd_pcm_recover(pcm_, static_cast<int>(n), 1); recovered < 0) {
          return base::unexpected(std::string(snd_strerror(recovered)));
        }
        continue;
      }
      written += static_cast<snd_pcm_uframes_t>(n);
    }
    if (const int drained = snd_pcm_drain(pcm_); drained < 0) return base::unexpected(std::string(snd_strerror(drained)));
    return {};
  }

 private:
  snd_pcm_t* pcm_;
  unsigned channels_;
};

}  // namespace

base::Result<std::unique_ptr<AudioStream>, std::string> AlsaOutput::open_default(PcmFormat format) {
  quiet_alsa_messages();
  snd_pcm_t* pcm = nullptr;
  if (const int opened = snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0); opened < 0) {
    return base::unexpected(fmt::format("{}: {}", device_, snd_strerror(opened)));
  }
  if (const int set = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                                         format.rate, 1, kLatencyMicroseconds);
      set < 0) {
    snd_pcm_close(pcm);
    return base::unexpected(fmt::format("{}: {}", device_, snd_strerror(set)));
  }
  return std::unique_ptr<AudioStream>(new AlsaStream(pcm, format.channels));
}

}  // namespace mq::platform::alsa
