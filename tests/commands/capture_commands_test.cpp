// The capture commands' replies over a scripted screen: their JSON texts
// and the failures that only the command layer makes.
#include "commands/capture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "base/base64.hpp"
#include "fakes/capture_world.hpp"
#include "fakes/desktop.hpp"
#include "fakes/recording_events.hpp"
#include "fakes/recording_pointer.hpp"
#include "fakes/scripted_screen.hpp"
#include "fakes/windows.hpp"
#include "imaging/png.hpp"
#include "support/command_args.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::commands {
namespace {

using testing::args;

// Builds what the capture commands take, mostly on fakes. Members are constructed in declaration
// order and later ones use earlier ones: `picker` needs `grabber`, `gif` needs `run_time`, and
// `services` comes after everything it is given. Keep that order when adding or moving one.
struct Fixture {
  vellum::testing::TempDir dir;
  std::shared_ptr<fakes::ScriptedScreen> screen = std::make_shared<fakes::ScriptedScreen>();
  // The last argument is a callback that drops the work it is given, so nothing the grabber hands
  // to it ever runs.
  std::shared_ptr<screen_grabber::ScreenGrabber> grabber =
      screen_grabber::ScreenGrabber::create(screen, base::system_clock(), [](std::function<void()>) {});
  capture::Session session;
  capture::ColorPicker picker{grabber, base::system_clock()};
  fakes::CaptureWorld world;
  capture::RunTimeWindows run_time{*world.env};
  capture::GifRecorder gif{*world.env, run_time};
  fakes::RecordingPointer pointer;
  CaptureCommandServices services{*grabber, session, picker, world.env, run_time, gif, pointer};
  fakes::FakeWindows windows;
  fakes::RecordingEvents events;
  lib::Runtime runtime{2};
  fakes::FakeMonitors monitors;
  // The closure reads `dir` through `this`, so a Fixture must stay where it was built.
  // capture_monitor's file is expected in this folder, under `captures`.
  lib::AppHandle app{windows, events, runtime, monitors,
                     [this] { return base::Result<std::filesystem::path, std::string>(dir.path()); }};

  Fixture() {
    screen->set_monitors({{.handle = 3, .x = 0, .y = 0, .width = 4u, .height = 2u, .name = std::string("only"),
                           .primary = true}});
  }
};

TEST(CaptureCommandsTest, RepliesAreTheirRecordsAsJson) {
  Fixture f;
  EXPECT_EQ(get_monitors(f.services).value(),
            R"([{"id":3,"name":"only","x":0,"y":0,"width":4,"height":2,"scale_factor":1.0,"is_primary":true}])");
  const auto captured = capture_monitor(f.services, f.app, args(R"({"monitorId":3})"));
  ASSERT_TRUE(captured) << captured.error();
  EXPECT_TRUE(captured->starts_with(R"({"width":4,"height":2,"path":")" + (f.dir.path() / "captures").string()))
      << *captured;
  // The region is x, y, width, height: columns 1 and 2 of the 4-wide monitor, both rows. The first
  // 23 characters end at the quote that opens the next key, which keeps the path out of the
  // comparison.
  EXPECT_EQ(capture_region(f.services, f.app, args(R"({"region":[1,0,2,2]})")).value().substr(0, 23),
            R"({"width":2,"height":2,")");
  EXPECT_EQ(capture_window(f.services, f.app, args(R"({"windowId":7})")).error(), "Window not found: 7");

  // A pointer left of the monitor is reported as it is, sign included. The reply is one JSON
  // string: the colour in hex, then x and y.
  f.screen->set_pointer(platform::ScreenPoint{-5, 300});
  f.screen->set_pixel(platform::Rgb{255, 255, 255});
  EXPECT_EQ(get_pixel_color(f.services).value(), R"("#FFFFFF,-5,300")");
  EXPECT_EQ(start_color_picker(f.services, f.app).value(), "null");
  EXPECT_EQ(stop_color_picker(f.services).value(), "null");
}

TEST(CaptureCommandsTest, AListingThatThrowsIsATaskJoinError) {
  Fixture f;
  // The exception must not leave the command: it comes back as an error reply, the prefix followed
  // by its what() text.
  f.screen->on_monitor_listing([] { throw std::runtime_error("the listing broke"); });
  EXPECT_EQ(get_windows(f.services).error(), "Task join error: the listing broke");
}


// The saving commands' own part: strict base64, the temporary folder, and
// the code image's reply.
TEST(CaptureCommandsTest, SavingCommandsDecodeStrictBase64IntoTheTemporaryFolder) {
  vellum::testing::TempDir tmp;
  const char* old_tmpdir = std::getenv("TMPDIR");
  // Copied now because setenv may invalidate the pointer getenv returned. Later that pointer is
  // only compared with null, which tells an unset TMPDIR from an empty one.
  const std::string restore = old_tmpdir != nullptr ? old_tmpdir : "";
  ::setenv("TMPDIR", tmp.path().c_str(), 1);

  // In turn: a data URL prefix, missing padding, a line break after the padding, a space inside.
  // The doubled backslash leaves a JSON escape in the request, which parsing turns into a real
  // line break.
  for (const char* bad : {"data:image/png;base64,iVBORw0KGgo=", "aGk", "aGk=\\n", "a GkK"}) {
    SCOPED_TRACE(bad);
    const std::string base64 = std::string(R"(")") + bad + R"(")";
    for (const auto& reply : {save_code_image(args(R"({"base64":)" + base64 + R"(,"width":3,"height":4})")),
                              save_temp_screenshot_base64(args(R"({"base64":)" + base64 + "}")),
                              save_screenshot_base64(args(R"({"base64":)" + base64 + R"(,"destPath":")" +
                                                          (tmp.path() / "x.png").string() + R"("})"))}) {
      ASSERT_FALSE(reply);
      EXPECT_TRUE(reply.error().starts_with("Base64 decode failed: ")) << reply.error();
    }
  }
  // The letters of `data` are valid base64 symbols, so the first bad one is the colon, code 58, at
  // offset 4 counted from zero.
  EXPECT_EQ(save_code_image(args(R"({"base64":"data:","width":1,"height":1})")).error(),
            "Base64 decode failed: Invalid symbol 58, offset 4.");

  // `aGk=` is the text `hi`, not an image, so success here shows that the content is not checked.
  // Width and height are echoed from the request.
  const auto code = save_code_image(args(R"({"base64":"aGk=","width":30,"height":40})"));
  ASSERT_TRUE(code) << code.error();
  const std::string prefix = R"({"height":40,"path":")" + (tmp.path() / "code_image_").string();
  EXPECT_TRUE(code->starts_with(prefix)) << *code;
  EXPECT_TRUE(code->ends_with(R"(.png","width":30})")) << *code;

  const auto shot = save_temp_screenshot_base64(args(R"({"base64":"aGk="})"));
  ASSERT_TRUE(shot) << shot.error();
  EXPECT_TRUE(shot->starts_with("\"" + (tmp.path() / "screenshot_").string())) << *shot;

  ASSERT_EQ(save_screenshot_base64(args(R"({"base64":"aGk=","destPath":")" + (tmp.path() / "x.png").string() + R"("})"))
                .value(),
            "null");
  std::ifstream written(tmp.path() / "x.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "hi");

  // The environment belongs to the whole process, so later tests would otherwise be pointed at a
  // folder that goes away with `tmp`.
  if (old_tmpdir != nullptr) ::setenv("TMPDIR", restore.c_str(), 1); else ::unsetenv("TMPDIR");
}

TEST(CaptureCommandsTest, CopyScreenshotToClipboardTakesStrictBase64OfAnImage) {
  Fixture f;
  EXPECT_TRUE(copy_screenshot_to_clipboard(f.services, args(R"({"base64":"data:image/png;base64,iVBORw0KGgo="})"))
                  .error()
                  .starts_with("Base64 decode failed: "));
  // Valid base64 of `hi` gets past the decoding and fails as an image.
  EXPECT_TRUE(copy_screenshot_to_clipboard(f.services, args(R"({"base64":"aGk="})"))
                  .error()
                  .starts_with("Failed to decode image: "));
  EXPECT_FALSE(f.world.clipboard.image());

  // Three bytes and no alpha: the clipboard must hold the pixel as four, with 255 added for
  // opaque.
  const imaging::Image pixel{1, 1, imaging::PixelFormat::Rgb8, {10, 20, 30}};
  const std::string png = base::encode_base64(imaging::encode_png(pixel.view()).value());
  EXPECT_EQ(copy_screenshot_to_clipboard(f.services, args(R"({"base64":")" + png + R"("})")).value(), "null");
  const auto held = f.world.clipboard.image();
  ASSERT_TRUE(held);
  EXPECT_EQ(std::vector<std::uint8_t>(held->bytes().begin(), held->bytes().end()),
            (std::vector<std::uint8_t>{10, 20, 30, 255}));
}

TEST(CaptureCommandsTest, DialogsOfferTheImageTypesAndAnswerThePathOrNull) {
  using Filters = std::vector<platform::FileFilter>;
  fakes::FakeSaveDialog save;
  // With no choice set the dialog yields no path, and the command answers null rather than an
  // error.
  EXPECT_EQ(show_save_dialog(save, args(R"({"defaultName":"capture_1.png"})")).value(), "null");
  ASSERT_EQ(save.asks.size(), 1u);
  EXPECT_EQ(save.asks[0].suggested_name, "capture_1.png");
  EXPECT_EQ(save.asks[0].filters,
            (Filters{{"PNG Image", {"png"}}, {"JPEG Image", {"jpg", "jpeg"}}, {"WebP Image", {"webp"}}}));
  save.choice = "/home/u/\"quoted\" name.webp";
  // An empty default name is accepted, while a missing one fails below. Quotes in the path are
  // escaped in the reply.
  EXPECT_EQ(show_save_dialog(save, args(R"({"defaultName":""})")).value(), R"("/home/u/\"quoted\" name.webp")");
  EXPECT_FALSE(show_save_dialog(save, args("{}")));

  fakes::FakeOpenDialog open;
  EXPECT_EQ(show_open_image_dialog(open).value(), "null");
  ASSERT_EQ(open.asks.size(), 1u);
  EXPECT_EQ(open.asks[0], (Filters{{"Images", {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"}}}));
  open.choice = "/tmp/picture.JPG";
  EXPECT_EQ(show_open_image_dialog(open).value(), R"("/tmp/picture.JPG")");
}

}  // namespace
}  // namespace mq::commands
