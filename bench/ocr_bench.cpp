// Text recognition's speed and accuracy on the dense page fixture (or, with
// --smoke, once each on the four-line fixture), side by side, with the
// median time of the runs and the character error rate (white space removed,
// as the test recognition model drops some spaces between English words):
//
// 1. The model pipeline cold, as a request without session reuse pays it: a
//    fresh engine with the session cache emptied, so the three sessions are
//    built from the files.
// 2. The model pipeline warm: a fresh engine over the cached sessions, as
//    every request after the first.
// 3. The platform engine (libtesseract in-process, automatic layout).
// 4. The `tesseract` program as the Tesseract engine runs it (English and
//    simplified Chinese, its image in a temporary file, process start
//    included).
//
// Then two steps alone: the detection map of the page turned into boxes,
// and a session from the cache beside one built from the file's bytes.
//
// The models are the test set (PP-OCRv4 detection and recognition, the
// mobile direction classifier) laid out under the program's names.
//
//   build/bench/ocr_bench           dense.png, 5 runs of each
//   build/bench/ocr_bench --smoke   lines.png, one run of each
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/convert.hpp"
#include "imaging/decode.hpp"
#include "ocr/models.hpp"
#include "ocr/paddle/db_net.hpp"
#include "ocr/paddle/inference.hpp"
#include "ocr/paddle/ocr_lite.hpp"
#include "ocr/paddle/paddle_wrapper.hpp"
#include "ocr/paddle/test_models.hpp"
#include "ocr/system.hpp"
#include "ocr/tesseract.hpp"
#include "platform/process.hpp"
#include "vellum/temp_dir.hpp"

namespace {

using namespace mq;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Row {
  const char* name;
  std::function<ocr::Result<records::OcrResult>()> run;
  std::function<void()> before = [] {};
};

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const fs::path fixtures = MQ_OCR_FIXTURES;
  const fs::path page = fixtures / (smoke ? "lines.png" : "dense.png");
  const fs::path truth = fixtures / (smoke ? "lines.txt" : "dense.txt");
  const int runs = smoke ? 1 : 5;

  auto image = imaging::decode_image_file(page);
  if (!image) {
    std::fprintf(stderr, "ocr_bench: %s\n", image.error().c_str());
    return 1;
  }
  const std::string want = ocr::paddle::testing::read_bytes(truth);
  vellum::testing::TempDir dir;
  const fs::path models = dir.path() / "models";
  const auto version = records::PaddleModelVersion::Server;
  ocr::paddle::testing::lay_out_models(models, version);
  const auto pipeline = [&] {
    ocr::paddle::PaddleOcrEngine engine([&]() -> ocr::Result<fs::path> { return models; });
    return engine.recognize(*image, true, 0.8f, version);
  };

  const std::vector<Row> rows = {
      {"pipeline, cold", pipeline, [] { ocr::paddle::session_cache().clear(); }},
      {"pipeline, warm", pipeline},
      {"platform engine (libtesseract)", [&] { return ocr::system::recognize_text(*image); }},
      {"tesseract program", [&] {
         return ocr::tesseract::recognize_text(platform::system_launcher(), *image,
                                               {ocr::OcrLanguage::English, ocr::OcrLanguage::Chinese});
       }},
  };

  std::printf("%s, %d run(s) each\n%-32s %12s %10s\n", page.filename().c_str(), runs, "engine", "median ms", "CER %");
  // Warms the cache for the warm row, and the page cache for everyone.
  if (!pipeline()) std::fprintf(stderr, "ocr_bench: the pipeline failed its warm-up\n");
  int failures = 0;
  for (const Row& row : rows) {
    std::vector<double> times;
    double cer = 0;
    for (int i = 0; i < runs; ++i) {
      row.before();
      const auto start = Clock::now();
      auto result = row.run();
      times.push_back(ms_since(start));
      if (!result) {
        std::fprintf(stderr, "ocr_bench: %s failed: %s\n", row.name, result.error().chain().c_str());
        ++failures;
        break;
      }
      cer = ocr::paddle::testing::character_error_rate(result->text, want);
    }
    std::printf("%-32s %12.1f %10.2f\n", row.name, median(times), cer * 100);
  }

  // The detection map of the page, then its post-processing alone.
  ocr::paddle::OcrLite lite;
  const auto files = ocr::models::model_files(version);
  if (!ocr::paddle::init_models(lite, ocr::models::model_path(files[0], models).string(),
                                ocr::models::model_path(files[1], models).string(),
                                ocr::models::model_path(files[2], models).string(), 2)) {
    std::fprintf(stderr, "ocr_bench: the models did not load\n");
    return 1;
  }
  const imaging::Image rgb = ocr::paddle::make_padding(imaging::to_rgb8(image->view()), 50);
  const auto scale = ocr::paddle::scale_param(image->width, image->height, 50, 1024);
  const auto tensor = ocr::paddle::image_to_tensor(ocr::paddle::resize(rgb, scale.dst_width, scale.dst_height),
                                                   {123.675f, 116.28f, 103.53f},
                                                   {0.017124753f, 0.017507002f, 0.017429195f});
  auto map = ocr::paddle::run_network(lite.det.session, lite.det.input_names, tensor);
  if (!map) return 1;
  std::vector<double> box_times;
  std::size_t boxes = 0;
  for (int i = 0; i < std::max(runs, 5); ++i) {
    const auto start = Clock::now();
    boxes = ocr::paddle::boxes_from_map(map->values, scale, 0.5f, 0.3f, 1.6f).size();
    box_times.push_back(ms_since(start));
  }
  std::printf("%-32s %12.2f %10s (%zu boxes, map %ux%u)\n", "map to boxes", median(box_times), "", boxes,
              scale.dst_width, scale.dst_height);

  const fs::path rec = ocr::models::model_path(files[2], models);
  const std::string bytes = ocr::paddle::testing::read_bytes(rec);
  std::vector<double> cached, fresh;
  for (int i = 0; i < std::max(runs, 3); ++i) {
    auto start = Clock::now();
    if (!ocr::paddle::open_session(rec, 2)) ++failures;
    cached.push_back(ms_since(start));
    start = Clock::now();
    if (!ocr::paddle::session_from_bytes(bytes, 2)) ++failures;
    fresh.push_back(ms_since(start));
  }
  std::printf("%-32s %12.3f\n%-32s %12.1f\n", "recognition session, cached", median(cached),
              "recognition session, fresh", median(fresh));
  return failures == 0 ? 0 : 1;
}
