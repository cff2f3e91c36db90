/*
 * Checks the sound played on an expansion, from the bytes of the embedded clip to the log lines
 * when it cannot be played. The clip is walked frame by frame and then decoded, so its layout and
 * its sample count are checked separately. play_embedded_clip returns its error to the caller,
 * whereas play_expansion_sound works on threads and can only log. Tests of the latter therefore
 * let the ClipSound go out of scope, which waits for those threads, before they read any result.
 */
#include "keyboard/sound.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "base/log.hpp"
#include "fakes/fake_audio_output.hpp"
#include "platform/alsa/alsa_output.hpp"

namespace mq::keyboard {
namespace {

using base::log::Level;

// The frame headers of an MPEG-1 Layer III stream, one after the other.
struct FrameHeader {
  int bitrate_kbps;
  int rate;
  bool mono;
};

// Walks from header to header using each frame's computed length. It returns an empty list if a
// header is not where it should be, or if the last frame does not finish exactly at the end of the
// data, so stray bytes before, between or after frames are noticed.
std::vector<FrameHeader> frame_headers(std::span<const std::uint8_t> bytes) {
  static constexpr int kBitrates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr int kRates[] = {44100, 48000, 32000};
  std::vector<FrameHeader> frames;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    // Sync, MPEG-1, Layer III: 0xFFFA or 0xFFFB.
    if (bytes[at] != 0xFF || (bytes[at + 1] & 0xFE) != 0xFA) return {};
    const int bitrate = kBitrates[bytes[at + 2] >> 4];
    const int rate = kRates[(bytes[at + 2] >> 2) & 3];
    const int padding = (bytes[at + 2] >> 1) & 1;
    frames.push_back({bitrate, rate, (bytes[at + 3] >> 6) == 3});
    // The integer division gives 417 bytes for 128 kbps at 44100 Hz, and the padding bit adds one.
    // The clip's 10449 bytes are 25 * 417 + 24, so 24 of its 25 frames are padded.
    at += 144 * bitrate * 1000 / rate + padding;
  }
  return at == bytes.size() ? frames : std::vector<FrameHeader>{};
}

TEST(FeedbackClip, IsAConstantBitrateMonoStreamOfTwentyFiveFramesWithoutTags) {
  const auto clip = feedback_clip();
  ASSERT_EQ(clip.size(), 10449u);
  const auto frames = frame_headers(clip);
  ASSERT_EQ(frames.size(), 25u);
  for (const auto& frame : frames) {
    EXPECT_EQ(frame.bitrate_kbps, 128);
    EXPECT_EQ(frame.rate, 44100);
    EXPECT_TRUE(frame.mono);
  }
  const std::string_view text(reinterpret_cast<const char*>(clip.data()), clip.size());
  // The header walk alone would not reveal "Xing" or "Info", since such a tag sits inside a frame
  // that is otherwise well formed.
  for (const auto tag : {"ID3", "TAG", "Xing", "Info"}) EXPECT_EQ(text.find(tag), std::string_view::npos) << tag;

  auto samples = decode_mp3(clip);
  ASSERT_TRUE(samples.has_value()) << samples.error();
  // An MPEG-1 Layer III frame holds 1152 samples per channel, and 25 * 1152 = 28800, so no frame
  // is lost in decoding.
  EXPECT_EQ(samples->size(), 28800u);
  EXPECT_GT(*std::max_element(samples->begin(), samples->end()), 1000);  // not silence
}

TEST(ClipSound, PlaysTheWholeClipOnTheDefaultOutput) {
  fakes::FakeAudioOutput output;
  ClipSound sound(output);
  ASSERT_TRUE(sound.play_embedded_clip().has_value());
  const auto played = output.played();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].format.rate, 44100u);
  EXPECT_EQ(played[0].format.channels, 1u);
  EXPECT_EQ(played[0].samples, 28800u);
}

// The message tells how far playback got, and the steps run in the order open, decode, play. The
// failures are added from the last step to the first, and each earlier one hides those set up
// before it.
TEST(ClipSound, FailuresNameTheirStep) {
  fakes::FakeAudioOutput output;
  output.fail_play("underrun");
  EXPECT_EQ(ClipSound(output).play_embedded_clip().error(), "Failed to play audio: underrun");

  const std::uint8_t noise[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The output is still set to fail on play, but the decoding error is the one returned.
  EXPECT_EQ(ClipSound(output, noise).play_embedded_clip().error(),
            "Failed to decode audio: no MPEG audio frame in the data");

  output.fail_open("no device");  // before anything is decoded
  EXPECT_EQ(ClipSound(output, noise).play_embedded_clip().error(), "Failed to create output stream: no device");
}

// A machine without a sound device is told once, as a warning: it is how
// the machine is, not a fault of each insertion.
TEST(ClipSound, WithoutASoundDeviceOneWarningIsLoggedForAllInsertions) {
  base::log::ScopedCapture capture;
  platform::alsa::AlsaOutput missing("mq_no_such_device");
  {
    ClipSound sound(missing);
    // Three sounds may overlap on their threads, and still only one of them may log.
    for (int i = 0; i < 3; ++i) sound.play_expansion_sound();
  }  // waits for the sounds' threads
  const auto lines = capture.sink().lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, Level::Warn);
  EXPECT_EQ(lines[0].target, "mirabelquill_lib::keyboard::sound");
  // Only the start is compared, so the reason given after the device name is left open.
  EXPECT_THAT(lines[0].message,
              ::testing::StartsWith("[Sound] No sound: Failed to create output stream: mq_no_such_device: "));
}

// The counterpart of the single warning: here the device did open, so both failures are logged,
// and as errors.
TEST(ClipSound, AFailureAfterTheOutputOpenedIsAnErrorEachTime) {
  base::log::ScopedCapture capture;
  fakes::FakeAudioOutput output;
  output.fail_play("underrun");
  {
    ClipSound sound(output);
    sound.play_expansion_sound();
    sound.play_expansion_sound();
  }
  EXPECT_EQ(capture.sink().lines().size(), 2u);
  EXPECT_TRUE(capture.sink().contains(Level::Error, "[Sound] Failed to play: Failed to play audio: underrun"));
}

TEST(ClipSound, OverlappingSoundsEachOpenTheirOwnStream) {
  fakes::FakeAudioOutput output;
  {
    ClipSound sound(output);
    sound.play_expansion_sound();
    sound.play_expansion_sound();
  }
  // Counted only after the scope has closed. Inside it, a sound might not yet have reached the
  // output.
  EXPECT_EQ(output.played().size(), 2u);
}

}  // namespace
}  // namespace mq::keyboard
