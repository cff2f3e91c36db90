// GIF recording over the scripted screen, with a clock whose sleeps end only
// when the test grants a turn: the recording thread's frames, pauses and
// stops happen at points the test chooses.
#include "capture/gif.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <system_error>

#include "base/log.hpp"
#include "fakes/capture_world.hpp"
#include "fakes/turn_clock.hpp"

namespace mq::capture {
namespace {

using namespace std::chrono_literals;
using fakes::CaptureWorld;
using records::RecordingConfig;
using records::Region;

// Declaration order matters here. The environment refers to the world and the clock, and the
// recorder uses the environment and the windows, so each must be built before its users and
// destroyed after them.
struct Recording {
  explicit Recording(GifRecorder::Options options = {}) : recorder(env, windows, std::move(options)) {}

  CaptureWorld w;
  fakes::TurnClock clock;
  // Threads started through the environment run inline, delayed calls are dropped and there is no
  // store. The recording thread is separate: it comes from the recorder's own options.
  Environment env{.app = w.app,
                  .grabber = *w.grabber,
                  .session = w.session,
                  .clock = clock,
                  .unix_millis = [] { return std::uint64_t{1'700'000'000'123}; },
                  .after = [](std::chrono::milliseconds, std::function<void()>) {},
                  .start_thread = [](std::function<void()> body) { body(); },
                  .focus = w.focus,
                  .clipboard = w.clipboard,
                  .store = [] { return std::shared_ptr<db::Database>(); },
                  .end_copy_toast = [](bool) {}};
  RunTimeWindows windows{env};
  GifRecorder recorder;
  // Members are destroyed in reverse order of declaration, so this one, declared last, opens the
  // clock while the recorder still exists. Otherwise its thread could stay in a sleep that nobody
  // ends.
  struct OpenClock {  // goes first: the recorder's thread must be able to run out
    fakes::TurnClock& clock;
    ~OpenClock() { clock.open(); }
  } open_clock{clock};

  // Returns once the recording thread is in its first sleep, so the first grab has already been
  // tried and tests can look at its result at once. A failed ASSERT leaves only this helper, not
  // the calling test.
  void start(Region region, std::uint32_t fps = 10) {
    const auto started = recorder.start({region, fps, 10, false});
    ASSERT_TRUE(started) << started.error();
    clock.wait_for_sleeper();
  }
  // Needs a session: without one status() holds an error instead of a value.
  std::uint32_t frames() { return recorder.status().value().frame_count; }

  // Stops once the thread sleeps: no frame can come between the stop's
  // taking the frames and the thread's end.
  base::Result<records::RecordingResult, std::string> stop() {
    // stop() waits for the recording thread, which is asleep until the clock opens. It therefore
    // runs on a second thread, leaving this one free to open the clock.
    auto stopping = std::async(std::launch::async, [this] { return recorder.stop(); });
    for (;;) {
      const auto status = recorder.status();
      // Either no session or one no longer recording means that the stop has taken hold.
      if (!status || !status->is_recording) break;
      std::this_thread::yield();
    }
    // Opened any earlier, the clock could wake the thread while it still counts as recording, and
    // one more frame might slip in.
    clock.open();
    return stopping.get();
  }
};

// The primary monitor at the origin and, at 150 %, one to its right whose
// logical origin is (1920, 0).
void two_monitors(CaptureWorld& w) {
  // The second monitor's 2880 x 1620 pixels at 1.5 are 1920 x 1080 logical units, and its physical
  // x of 2880 is logical 1920. Physical columns 1280 to 2879 belong to neither monitor.
  w.screen->set_monitors({{.handle = 1, .x = 0, .y = 0, .width = 1280u, .height = 1200u, .primary = true},
                          {.handle = 2, .x = 2880, .y = 0, .width = 2880u, .height = 1620u, .scale = 1.5f}});
}

struct Decoded {
  int width = 0, height = 0;
  std::vector<GifImageDesc> frames;  // without their colour tables
  std::vector<int> delays;
  bool loops = false;
};

// Reads a GIF with giflib and hands each frame's RGB pixels to `look`.
Decoded decode(const std::string& path,
               const std::function<void(int, const std::vector<std::array<std::uint8_t, 3>>&)>& look = {}) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  EXPECT_NE(gif, nullptr) << path;
  // EXPECT_NE only records the failure, and ASSERT cannot be used in a function that returns a
  // value, so the null file is left by hand.
  if (gif == nullptr) return {};
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  Decoded out{gif->SWidth, gif->SHeight, {}, {}, false};
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    out.frames.push_back(image.ImageDesc);
    // The colour table belongs to the GIF file object and is freed when that is closed. Clearing
    // the copied pointer keeps it from dangling in the result.
    out.frames.back().ColorMap = nullptr;
    GraphicsControlBlock control;
    // Delays are in hundredths of a second. -1 marks a frame without a graphics control block, so
    // a missing delay cannot pass for a delay of 0.
    out.delays.push_back(DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK ? control.DelayTime : -1);
    for (int e = 0; e < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = image.ExtensionBlocks[e];
      // Looping is stored as two consecutive blocks, the 11-byte application name and then its
      // data, so the name counts only if another block follows it.
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && e + 1 < image.ExtensionBlockCount) {
        const ExtensionBlock& loop = image.ExtensionBlocks[e + 1];
        // The data is a 1 followed by a two-byte repeat count, where 0 means repeat forever. Any
        // other count leaves `loops` false.
        out.loops = loop.ByteCount == 3 && loop.Bytes[0] == 1 && loop.Bytes[1] == 0 && loop.Bytes[2] == 0;
      }
    }
    if (look) {
      std::vector<std::array<std::uint8_t, 3>> pixels;
      // Pixels are looked up in the frame's own table, so a frame handed to `look` must carry one.
      const ColorMapObject* table = image.ImageDesc.ColorMap;
      for (int p = 0; p < image.ImageDesc.Width * image.ImageDesc.Height; ++p) {
        const GifColorType c = table->Colors[image.RasterBits[p]];
        pixels.push_back({c.Red, c.Green, c.Blue});
      }
      look(i, pixels);
    }
  }
  DGifCloseFile(gif, &error);
  return out;
}

TEST(GifTimingTest, RatesIntervalsDelaysAndTargetSizes) {
  struct Rate {
    std::uint32_t fps, clamped;
    std::chrono::milliseconds interval;
    std::uint16_t delay;
  };
  // The rate is held between 1 and 30, and both divisions drop the remainder: at 7 frames a second
  // the interval is 1000 / 7 = 142 ms and the delay 100 / 7 = 14 hundredths. A rate of 0 becomes
  // 1, which also avoids dividing by zero.
  for (const Rate& r : {Rate{0, 1, 1000ms, 100}, Rate{1, 1, 1000ms, 100}, Rate{7, 7, 142ms, 14},
                        Rate{26, 26, 38ms, 3}, Rate{30, 30, 33ms, 3}, Rate{60, 30, 33ms, 3}}) {
    const GifTiming t = gif_timing(r.fps);
    EXPECT_EQ(t.fps, r.clamped) << r.fps;
    EXPECT_EQ(t.interval, r.interval) << r.fps;
    EXPECT_EQ(t.delay, r.delay) << r.fps;
  }
  // Single precision: 1078 x 600 and 1134 x 600 come out otherwise in double,
  // and a thin strip keeps one column.
  struct Fit {
    std::uint32_t width, height;
    GifSize target;
  };
  // The target fits within 800 x 600, keeps the proportions and never enlarges. Sizes are cut, not
  // rounded: 800 x 601 shrinks by 600 / 601, and 798.67 columns become 798. For 1 x 1109 the width
  // would be 0.54, so it is held at 1.
  for (const Fit& f : {Fit{1920, 1080, {800, 450}}, Fit{2560, 1440, {800, 450}}, Fit{1600, 1200, {800, 600}},
                       Fit{801, 600, {800, 599}}, Fit{800, 601, {798, 600}}, Fit{1234, 567, {800, 367}},
                       Fit{1078, 600, {800, 445}}, Fit{1134, 600, {799, 423}}, Fit{1, 1109, {1, 600}},
                       Fit{800, 600, {800, 600}}, Fit{1, 1, {1, 1}}}) {
    EXPECT_EQ(gif_target_size(f.width, f.height), f.target) << f.width << "x" << f.height;
  }
  EXPECT_EQ(duration_seconds(1500ms), 1.5F);
  // Floats near 3 lie about 2.4e-7 apart, so the extra nanosecond disappears and both sides are
  // 3.0F.
  EXPECT_EQ(duration_seconds(std::chrono::nanoseconds(3'000'000'001)), 3.0F + 1.0F / 1e9F);
}

TEST(GifRecorderTest, GrabsOnlyTheRegionOnTheSessionsMonitorAndOpensTheGifInAnEditor) {
  Recording r;
  two_monitors(r.w);
  // The session's logical origin (1920, 0) and scale 1.5 pick the second monitor.
  r.w.session.set({"bg_1.lz4", 1.5, 1920, 0, 1920, 1080});
  r.start({100, 50, 300, 200}, 10);
  // The region is scaled first, (100, 50, 300, 200) to (150, 75, 450, 300), and then moved by the
  // monitor's physical origin, which gives x = 3030.
  EXPECT_EQ(r.w.screen->last_area(), (platform::ScreenRect{2880 + 150, 75, 450, 300}));
  r.clock.turn();
  r.clock.turn();
  // One frame comes at the start and one for each turn of 100 ms, so three frames span only 0.2
  // seconds.
  EXPECT_EQ(r.recorder.status().value(), (records::RecordingStatus{true, false, 3, 0.2F}));

  const auto result = r.stop();
  ASSERT_TRUE(result) << result.error();
  const std::string path = (r.w.captures() / "recording_1700000000123.gif").string();
  EXPECT_EQ(*result, (records::RecordingResult{path, 450, 300, 3, 0.2F, std::filesystem::file_size(path)}));
  const Decoded gif = decode(path);
  EXPECT_EQ(gif.width, 450);
  EXPECT_EQ(gif.frames.size(), 3U);
  // Every frame is shown for 10 hundredths of a second, the last one too, so playback takes 0.3
  // seconds although the recorded duration is 0.2.
  EXPECT_EQ(gif.delays, (std::vector<int>{10, 10, 10}));
  EXPECT_TRUE(gif.loops);
  const auto editor = r.w.windows.window("editor_1");
  ASSERT_TRUE(editor);
  // The editor gets the size of the finished GIF, in physical pixels, not that of the logical
  // region.
  EXPECT_NE(editor->config.url.find("width=450&height=300"), std::string::npos) << editor->config.url;
  EXPECT_EQ(r.recorder.status().error(), "No recording session");
  // One recording opens exactly one editor.
  EXPECT_EQ(r.w.windows.window("editor_2"), std::nullopt);

  // Without a capture session: the first monitor at scale 1.
  Recording plain;
  two_monitors(plain.w);
  plain.start({100, 50, 300, 200});
  // Neither scaling nor an offset applies, so the grabbed area equals the requested region.
  EXPECT_EQ(plain.w.screen->last_area(), (platform::ScreenRect{100, 50, 300, 200}));
}

TEST(GifRecorderTest, PausedTimeNeverCountsAndAStopWhilePausedKeepsTheEarlierFrames) {
  Recording r;
  two_monitors(r.w);
  r.start({0, 0, 16, 16}, 5);  // 200 ms a frame
  r.clock.turn();              // t = 200: a second frame
  EXPECT_EQ(r.recorder.toggle_pause().value(), (records::RecordingStatus{true, true, 2, 0.2F}));
  // A paused recording still occupies the recorder.
  EXPECT_EQ(r.recorder.start({{0, 0, 16, 16}, 5, 5, false}).error(), "Recording already in progress");
  // The pause does not cut the current sleep short. The thread finishes its 200 ms interval and
  // from then on looks every 50 ms whether recording has resumed.
  r.clock.turn();  // t = 400: the interval ends, the thread sees the pause
  r.clock.turn();  // t = 450: polled
  // Time has moved from 200 to 450 ms, but neither the frame count nor the duration follows.
  EXPECT_EQ(r.recorder.status().value(), (records::RecordingStatus{true, true, 2, 0.2F}));
  EXPECT_EQ(r.recorder.toggle_pause().value(), (records::RecordingStatus{true, false, 2, 0.2F}));
  r.clock.turn();  // t = 500: recording again, a third frame
  EXPECT_EQ(r.frames(), 3U);
  r.recorder.toggle_pause().value();
  // A second pause, now a long one: this second must not appear in the result.
  r.clock.advance(1000ms);
  const auto result = r.stop();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->frame_count, 3U);
  // 0 to 200 ms before the first pause plus 450 to 500 ms after it make 0.25 seconds.
  EXPECT_FLOAT_EQ(result->duration, 0.25F);
  // The delays follow from the frame rate alone, so the pause does not stretch the frame before
  // it.
  EXPECT_EQ(decode(result->path).delays, (std::vector<int>{20, 20, 20}));
}

TEST(GifRecorderTest, WithoutARecordingAndWithoutFrames) {
  Recording r;
  two_monitors(r.w);
  EXPECT_EQ(r.recorder.status().error(), "No recording session");
  EXPECT_EQ(r.recorder.toggle_pause().error(), "No recording session");
  EXPECT_EQ(r.recorder.stop().error(), "No recording session");
  // Cancelling without a session must be harmless. It has no result to check.
  r.recorder.cancel();

  // Every grab fails: nothing recorded, and a new recording may start.
  r.w.screen->fail_grabs("the screen is locked");
  // A failing grab does not fail the start: the thread runs on and could record once the screen
  // can be read again.
  r.start({0, 0, 16, 16});
  EXPECT_EQ(r.frames(), 0U);
  EXPECT_EQ(r.stop().error(), "No frames recorded");
  // Started directly rather than through start(), which waits for a sleeper: the stop above has
  // opened the clock. Success here shows that the failed stop released its session.
  EXPECT_TRUE(r.recorder.start({{0, 0, 16, 16}, 10, 10, false}));
  r.recorder.cancel();
  EXPECT_EQ(r.recorder.status().error(), "No recording session");
  // Neither the stop without frames nor the cancel leaves a GIF. The name is known because the
  // environment's time is fixed.
  EXPECT_FALSE(std::filesystem::exists(r.w.captures() / "recording_1700000000123.gif"));
}

TEST(GifRecorderTest, NoEmptyFramesAndEveryFrameBroughtToTheFirstFramesSize) {
  {  // Right of the monitor: nothing of it to grab.
    Recording r;
    two_monitors(r.w);
    // Without a session the first monitor is used. It is 1280 wide, so a region from x = 2000 has
    // nothing in common with it.
    r.start({2000, 0, 100, 100});
    r.clock.turn();
    EXPECT_EQ(r.frames(), 0U);
    // The screen is not asked at all, rather than asked for an empty area.
    EXPECT_EQ(r.w.screen->area_grabs(), 0);
    EXPECT_EQ(r.stop().error(), "No frames recorded");
  }
  {  // Cut by the monitor's edge, which then moves: 80 then 50 columns.
    Recording r;
    two_monitors(r.w);
    r.start({1200, 0, 200, 100});
    // Columns 1200 to 1399 are asked for and the monitor ends at 1280, which leaves 80.
    EXPECT_EQ(r.w.screen->last_area(), (platform::ScreenRect{1200, 0, 80, 100}));
    // The monitor list is read again for each frame, so the narrower monitor cuts the next grab to
    // 1250 - 1200 = 50 columns.
    r.w.screen->set_monitors({{.handle = 1, .x = 0, .y = 0, .width = 1250u, .height = 1200u}});
    r.clock.turn();
    EXPECT_EQ(r.w.screen->last_area(), (platform::ScreenRect{1200, 0, 50, 100}));
    const auto result = r.stop();
    ASSERT_TRUE(result) << result.error();
    const Decoded gif = decode(result->path);
    EXPECT_EQ(gif.width, 80);
    ASSERT_EQ(gif.frames.size(), 2U);
    // The second frame was grabbed with 50 columns, yet both are stored as 80 x 100, the size set
    // by the first.
    for (const GifImageDesc& frame : gif.frames) {
      EXPECT_EQ(frame.Width, 80);
      EXPECT_EQ(frame.Height, 100);
    }
  }
  {  // A one-pixel-wide strip taller than 600 rows stays one pixel wide.
    Recording r;
    two_monitors(r.w);
    r.start({5, 0, 1, 1109});
    const auto result = r.stop();
    ASSERT_TRUE(result) << result.error();
    // 600 / 1109 of one column would be cut to 0, and an image without columns could not be
    // encoded.
    EXPECT_EQ(result->width, 1U);
    EXPECT_EQ(result->height, 600U);
  }
}

TEST(GifRecorderTest, AThreadThatCannotStartLeavesNoSession) {
  int spawns = 0;
  GifRecorder::Options options;
  // The first call throws what std::thread throws when the system has no threads left, and later
  // calls start a real one. `spawns` is declared before the recorder, so the reference outlives
  // it.
  options.spawn = [&spawns](std::function<void()> body) {
    if (spawns++ == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
  Recording r(options);
  two_monitors(r.w);
  EXPECT_EQ(r.recorder.start({{0, 0, 16, 16}, 10, 10, false}).error(), "failed to spawn thread");
  // The failed start has to undo its session, or the next start would be refused as already in
  // progress.
  EXPECT_EQ(r.recorder.status().error(), "No recording session");
  r.start({0, 0, 16, 16});
  EXPECT_EQ(r.frames(), 1U);
}

TEST(GifRecorderTest, KeepsNoMoreThanItsLimitWarningOnce) {
  GifRecorder::Options options;
  // The first frame comes with the start and the second with the first turn, so the three
  // remaining turns find the limit reached.
  options.limits.frames = 2;
  Recording r(options);
  two_monitors(r.w);
  // Installed before the recording starts, so that no warning from its thread is missed.
  base::log::ScopedCapture log(base::log::Level::Warn);
  r.start({0, 0, 16, 16});
  for (int i = 0; i < 4; ++i) r.clock.turn();
  EXPECT_EQ(r.frames(), 2U);
  int warnings = 0;
  for (const auto& line : log.sink().lines()) {
    warnings += line.message.find("later frames are not kept") != std::string::npos ? 1 : 0;
  }
  // Three frames were dropped, but only the first of them is logged.
  EXPECT_EQ(warnings, 1);
  const auto result = r.stop();
  ASSERT_TRUE(result) << result.error();
  // Reaching the limit is not an error: the stop still writes a GIF of the frames that were kept.
  EXPECT_EQ(result->frame_count, 2U);
}

// Frames of `colours` colours (at most 256 keep them exactly) or the
// desktop pattern (thousands).
FrameSpool spool_of(const std::filesystem::path& folder, int count, std::uint32_t width, std::uint32_t height) {
  FrameSpool spool = FrameSpool::create(folder, {}).value();
  for (int i = 0; i < count; ++i) {
    platform::RgbaImage frame = platform::RgbaImage::uninitialized(width, height);
    for (std::uint32_t p = 0; p < width * height; ++p) {
      std::uint8_t* px = frame.data() + p * 4;
      const std::uint32_t x = p % width, y = p / width;
      // Even frames have bands eight pixels wide, shifted by the frame number. In frame 0, x = 8
      // falls in band 1 and gets the colour (60, 205, 0).
      if (i % 2 == 0) {  // flat: four colours in bands
        const std::uint8_t band = static_cast<std::uint8_t>((x / 8 + i) % 4);
        px[0] = band * 60, px[1] = 255 - band * 50, px[2] = static_cast<std::uint8_t>(i * 9);
      } else {
        // Odd frames far exceed the 256 colours a GIF table can hold. At 48 x 40 each of the 1920
        // pixels has its own colour, since R differs in every column and G in every row.
        px[0] = static_cast<std::uint8_t>(x * 5 + i), px[1] = static_cast<std::uint8_t>(y * 7), px[2] = static_cast<std::uint8_t>(x ^ y);
      }
      px[3] = 255;
    }
    // append() also reports whether the frame was kept, so a full spool would fail here and not
    // surface later as a wrong count.
    EXPECT_TRUE(spool.append(FrameSpool::pack(frame)).value());
  }
  return spool;
}

std::vector<unsigned char> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(GifEncodeTest, TheFileIsTheSameOnAnyThreadCountAndFewColoursSurviveExactly) {
  vellum::testing::TempDir dir;
  // 25 frames mix exact and reduced palettes, and the count is no multiple of ten, which matters
  // for the progress lines below.
  const FrameSpool spool = spool_of(dir.path(), 25, 48, 40);
  base::log::ScopedCapture log(base::log::Level::Debug);
  const auto one = encode_gif(spool, 10, 2.5F, dir.path(), 1, 1);
  ASSERT_TRUE(one) << one.error();
  // The last argument is the thread count and the one before it goes into the file name. It
  // differs from the first call's, so the first file stays there to be compared.
  const auto four = encode_gif(spool, 10, 2.5F, dir.path(), 2, 4);
  ASSERT_TRUE(four) << four.error();
  // Whichever thread finishes first, frames must be written in order, and no palette may depend on
  // how the work was divided.
  EXPECT_EQ(bytes_of(one->path), bytes_of(four->path));
  EXPECT_EQ(*one, (records::RecordingResult{(dir.path() / "recording_1.gif").string(), 48, 40, 25, 2.5F,
                                            std::filesystem::file_size(one->path)}));
  std::vector<std::string> progress;
  for (const auto& line : log.sink().lines()) {
    if (line.message.starts_with("[Capture] GIF encoding: ")) progress.push_back(line.message);
  }
  // A line comes after every tenth frame and none at the end, so 25 frames give two. Both
  // encodings log the same lines in rising order, with four threads as with one.
  EXPECT_EQ(progress, (std::vector<std::string>{"[Capture] GIF encoding: 10/25 frames", "[Capture] GIF encoding: 20/25 frames",
                                                "[Capture] GIF encoding: 10/25 frames", "[Capture] GIF encoding: 20/25 frames"}));

  decode(one->path, [&](int index, const std::vector<std::array<std::uint8_t, 3>>& pixels) {
    // Odd frames have too many colours to survive exactly, so only the even ones are compared.
    if (index % 2 != 0) return;
    // 48 x 40 is below the 800 x 600 limit, so nothing was resized and pixel p of the GIF matches
    // pixel p of the spooled frame.
    const platform::RgbaImage frame = spool.read(index).value();
    for (std::size_t p = 0; p < pixels.size(); ++p) {
      const std::uint8_t* px = frame.data() + p * 4;
      ASSERT_EQ(pixels[p], (std::array<std::uint8_t, 3>{px[0], px[1], px[2]})) << "frame " << index << " pixel " << p;
    }
  });
}

TEST(GifEncodeTest, FailuresNameTheirStep) {
  vellum::testing::TempDir dir;
  // The spool lives in a folder that exists, so only creating the output file can fail.
  const FrameSpool spool = spool_of(dir.path(), 1, 8, 8);
  // The encoder does not create its output folder. The error names the failed step first and then
  // gives the system's text.
  EXPECT_EQ(encode_gif(spool, 10, 0.1F, dir.path() / "missing", 1, 2).error(),
            "Failed to create file: No such file or directory");
}

}  // namespace
}  // namespace mq::capture
