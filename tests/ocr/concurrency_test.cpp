#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <mutex>
#include <thread>

#include "fakes/recording_launcher.hpp"
#include "ocr/model_download.hpp"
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

}  // namespace
}  // namespace mq::ocr
