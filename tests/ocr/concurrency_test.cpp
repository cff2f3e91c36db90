#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <mutex>
#include <thread>

#include "fakes/recording_launcher.hpp"
#include "ocr/tesseract.hpp"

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

}  // namespace
}  // namespace mq::ocr
