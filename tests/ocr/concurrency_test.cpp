#include <gtest/gtest.h>

#include <barrier>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "fakes/recording_launcher.hpp"
#include "ocr/model_download.hpp"
#include "ocr/paddle/ocr_lite.hpp"
#include "ocr/paddle/scripted_session.hpp"
#include "ocr/tesseract.hpp"
#include "support/loopback_server.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::ocr {
namespace {

// Both runs are inside the program at the same moment, each with its own
// file.
TEST(OcrConcurrencyTest, TwoRecognitionsUseTheirOwnTemporaryFiles) {
  std::barrier both_running(2);
  fakes::RecordingLauncher launcher([&](const platform::ProcessRequest& request) {
    both_running.arrive_and_wait();
    EXPECT_TRUE(std::filesystem::exists(request.args[0]));
    both_running.arrive_and_wait();  // neither file goes before both were seen
    return platform::ProcessOutput{0, "level\n", ""};
  });
  const imaging::Image image = imaging::Image::blank(16, 16, imaging::PixelFormat::Rgb8);
  const auto recognize = [&] { EXPECT_TRUE(tesseract::recognize_text(launcher, image, {OcrLanguage::English})); };
  std::thread first(recognize), second(recognize);
  first.join();
  second.join();
  const auto requests = launcher.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].args[0], requests[1].args[0]);
  for (const auto& request : requests) EXPECT_FALSE(std::filesystem::exists(request.args[0]));
}

// The second download waits for the first and then finds the files: each
// is fetched once.
TEST(OcrConcurrencyTest, TwoDownloadsAtOnceFetchEachFileOnce) {
  testing::LoopbackServer server;
  auto first_held = std::make_shared<testing::Gate>();
  const auto files = models::model_files(records::PaddleModelVersion::Mobile);
  for (const auto& file : files) {
    server.serve("/RapidAI/RapidOCR/resolve/master/onnx/PP-OCRv5/" + std::string(models::kind_name(file.kind)) + "/" +
                     file.file_name,
                 {.body = std::string(4096, 'm'), .hold = file.kind == models::ModelKind::Det ? first_held : nullptr});
  }
  vellum::testing::TempDir dir;
  models::DownloadSettings settings;
  settings.hub = server.url("");
  settings.timeout = std::chrono::seconds(20);
  settings.loopback_http = true;
  // The bodies are taken as they are: ONNX Runtime's own threads are not
  // instrumented, so it stays out of the suites run under ThreadSanitizer.
  settings.check_model = [](std::string_view) -> Result<void> { return {}; };
  const auto download = [&] {
    auto paths = models::download_models(dir.path(), records::PaddleModelVersion::Mobile, settings);
    EXPECT_TRUE(paths) << paths.error().chain();
  };
  std::thread first(download);
  ASSERT_TRUE(first_held->wait_arrived());
  std::thread second(download);
  first_held->release();
  first.join();
  second.join();
  EXPECT_EQ(server.log().size(), 3u);
}


// Requests share the cached sessions: many threads opening one model file
// all get a session and the cache keeps one; pipelines over the same
// sessions run at once and read the same text. Scripted networks stand in
// for ONNX Runtime, whose own threads are not instrumented.
TEST(OcrConcurrencyTest, CachedSessionsServeManyRequestsAtOnce) {
  using namespace paddle;
  vellum::testing::TempDir dir;
  const auto model = dir.path() / "model.onnx";
  std::ofstream(model) << "model bytes";
  std::atomic<int> created = 0;
  SessionCache cache([&](std::string_view bytes, std::uint32_t) -> Outcome<std::shared_ptr<const Session>> {
    EXPECT_EQ(bytes, "model bytes");
    ++created;
    return std::shared_ptr<const Session>(std::make_shared<testing::ScriptedSession>(
        std::vector<Outcome<NetOutput>>{NetOutput{{1, 2}, {0.1f, 0.9f}}}));
  });

  // A 200 × 60 image pads to 300 × 160 and is detected at 288 × 160.
  std::vector<float> map(288 * 160, 0.0f);
  for (std::size_t y = 70; y < 90; ++y)
    for (std::size_t x = 60; x < 240; ++x) map[y * 288 + x] = 0.9f;
  OcrLite ocr;
  ocr.det = testing::network(std::make_shared<testing::ScriptedSession>(
      std::vector<Outcome<NetOutput>>{NetOutput{{1, 1, 160, 288}, map}}));
  ocr.rec.keys = {"#", "o", "k", " "};
  session_io_names(ocr.rec, std::make_shared<testing::ScriptedSession>(std::vector<Outcome<NetOutput>>{
                                NetOutput{{1, 3, 4}, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}}}));
  imaging::Image image = imaging::Image::blank(200, 60, imaging::PixelFormat::Rgb8);

  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      auto session = cache.open(model, 2);
      ASSERT_TRUE(session);
      OcrLite mine = ocr;
      session_io_names(mine.cls, *session);
      auto blocks = detect(mine, image, DetectOptions{.angle_rollback = true, .rollback_threshold = 0.8f});
      ASSERT_TRUE(blocks) << blocks.error().text();
      ASSERT_EQ(blocks->size(), 1u);
      EXPECT_EQ((*blocks)[0].text, "ok");
      EXPECT_EQ((*blocks)[0].angle_index, 1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_GE(created.load(), 1);
  const int after_race = created.load();
  EXPECT_TRUE(cache.open(model, 2));
  EXPECT_EQ(created.load(), after_race);  // the cache serves it now
}

}  // namespace
}  // namespace mq::ocr
