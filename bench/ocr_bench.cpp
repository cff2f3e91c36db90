// Text recognition's speed and accuracy on the dense page fixture and the
// dark terminal fixture (or, with --smoke, once each on the four-line
// fixture), side by side, with the median time of the runs and the character
// error rate (white space removed, as the test recognition model drops some
// spaces between English words):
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
// Then, per page, one warm run of the pipeline's steps one by one (where a
// page's time goes, how many lines the direction step turned, each read
// both ways, and how many of those read better unturned) and the pipeline run with 1, 2 and 4 intra-op
// threads (median time and the process's CPU time per run); then the
// detection map turned into boxes, and a session from the cache beside one
// built from the file's bytes.
//
// --once runs the pipeline cold on one page in a fresh process and prints
// each line it found (reading order, score, text) and the process's peak
// resident memory, to compare the output and the memory of two builds.
//
// The models are the test set (PP-OCRv4 detection and recognition, the
// mobile direction classifier) laid out under the program's names.
//
//   build/bench/ocr_bench                    dense.png and terminal.png, 5 runs of each
//   build/bench/ocr_bench --smoke            lines.png, one run of each
//   build/bench/ocr_bench --once dense.png   one cold run: its lines and peak RSS
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "imaging/convert.hpp"
#include "imaging/decode.hpp"
#include "ocr/models.hpp"
#include "ocr/paddle/angle_net.hpp"
#include "ocr/paddle/crnn_net.hpp"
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

struct Page {
  std::string name;
  imaging::Image image;
  std::string truth;
};

std::optional<Page> load_page(const fs::path& fixtures, const std::string& name) {
  auto image = imaging::decode_image_file(fixtures / name);
  if (!image) {
    std::fprintf(stderr, "ocr_bench: %s\n", image.error().c_str());
    return std::nullopt;
  }
  const std::string stem = fs::path(name).stem().string();
  return Page{name, std::move(*image), ocr::paddle::testing::read_bytes(fixtures / (stem + ".txt"))};
}

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

long peak_rss_kib() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The models laid out in a temporary folder, and the pipeline's engine over
// them as a request makes it.
class Models {
 public:
  Models() { ocr::paddle::testing::lay_out_models(folder(), kVersion, {}); }
  fs::path folder() const { return dir_.path() / "models"; }
  fs::path file(int index) const { return ocr::models::model_path(ocr::models::model_files(kVersion)[index], folder()); }
  ocr::Result<records::OcrResult> recognize(const imaging::Image& image) const {
    ocr::paddle::PaddleOcrEngine engine([&]() -> ocr::Result<fs::path> { return folder(); });
    return engine.recognize(image, true, 0.8f, kVersion);
  }

  static constexpr auto kVersion = records::PaddleModelVersion::Server;

 private:
  vellum::testing::TempDir dir_;
};

// The pipeline's steps one by one, as detect runs them with the engine's
// options, each timed.
void print_stages(const ocr::paddle::OcrLite& lite, const imaging::Image& image) {
  namespace p = ocr::paddle;
  const p::DetectOptions options{.angle_rollback = true, .rollback_threshold = 0.8f};
  auto start = Clock::now();
  const imaging::Image rgb = imaging::to_rgb8(image.view());
  const imaging::Image padded = p::make_padding(rgb, options.padding);
  const auto scale = p::scale_param(rgb.width, rgb.height, options.padding, options.max_side_len);
  auto boxes = p::get_text_boxes(lite.det, padded, scale, options.box_score_thresh, options.box_thresh,
                                 options.unclip_ratio);
  if (!boxes) return;
  const double detection = ms_since(start);

  start = Clock::now();
  std::vector<imaging::Image> crops;
  for (const p::TextBox& box : *boxes)
    if (auto crop = p::crop_text_box(padded, box.points)) crops.push_back(std::move(*crop));
  const double cutting = ms_since(start);

  start = Clock::now();
  auto angles = p::get_angles(lite.cls, crops, true, false);
  if (!angles) return;
  const double direction = ms_since(start);

  std::map<std::size_t, imaging::Image> unturned;
  for (std::size_t i = 0; i < crops.size(); ++i) {
    if ((*angles)[i].index != 1) continue;
    unturned.emplace(i, crops[i]);
    crops[i] = p::rotate_180(crops[i]);
  }
  start = Clock::now();
  auto lines = p::get_text_lines(lite.rec, crops, unturned);
  if (!lines) return;
  const double recognition = ms_since(start);

  // Turned lines whose unturned reading won (outside the timing).
  std::size_t unturned_won = 0;
  for (const auto& [i, copy] : unturned) {
    auto turned = p::get_text_line(lite.rec, crops[i]);
    if (turned && turned->text != (*lines)[i].text) ++unturned_won;
  }
  std::printf("  %-30s %12.1f  (map %ux%u, %zu boxes)\n", "detection", detection, scale.dst_width,
              scale.dst_height, boxes->size());
  std::printf("  %-30s %12.1f\n", "crops", cutting);
  std::printf("  %-30s %12.1f  (%zu turned)\n", "direction", direction, unturned.size());
  std::printf("  %-30s %12.1f  (%zu lines, %zu read both ways, %zu of them better unturned)\n", "recognition",
              recognition, crops.size(), unturned.size(), unturned_won);
}

// The pipeline object's run with its sessions on `threads` intra-op threads.
void print_threads(const Models& models, const imaging::Image& image, int runs) {
  const imaging::Image rgb = imaging::to_rgb8(image.view());
  const ocr::paddle::DetectOptions options{.angle_rollback = true, .rollback_threshold = 0.8f};
  for (const std::uint32_t threads : {1u, 2u, 4u}) {
    ocr::paddle::OcrLite lite;
    if (!ocr::paddle::init_models(lite, models.file(0).string(), models.file(1).string(), models.file(2).string(),
                                  threads) ||
        !ocr::paddle::detect(lite, rgb, options))
      return;
    std::vector<double> times, cpu;
    for (int i = 0; i < runs; ++i) {
      const auto start = Clock::now();
      const double cpu_start = cpu_ms();
      (void)ocr::paddle::detect(lite, rgb, options);
      times.push_back(ms_since(start));
      cpu.push_back(cpu_ms() - cpu_start);
    }
    std::printf("  %u intra-op thread(s) %17.1f  (CPU %.1f ms)\n", threads, median(times), median(cpu));
  }
}

int once(const fs::path& fixtures, const std::string& name) {
  const auto page = load_page(fixtures, name);
  if (!page) return 1;
  const Models models;
  const long before = peak_rss_kib();
  const auto start = Clock::now();
  auto result = models.recognize(page->image);
  const double ms = ms_since(start);
  if (!result) {
    std::fprintf(stderr, "ocr_bench: %s\n", result.error().chain().c_str());
    return 1;
  }
  for (const auto& line : nlohmann::json::parse(result->details)) {
    const std::string text = line["text"].get<std::string>();
    if (line["score"].is_null())
      std::printf("null\t%s\n", text.c_str());
    else
      std::printf("%.3f\t%s\n", line["score"].get<double>(), text.c_str());
  }
  std::printf("# %s: %.1f ms cold, CER %.2f %%, peak RSS %ld KiB (%ld KiB before the run)\n", name.c_str(), ms,
              ocr::paddle::testing::character_error_rate(result->text, page->truth) * 100, peak_rss_kib(), before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path fixtures = MQ_OCR_FIXTURES;
  if (argc > 2 && std::strcmp(argv[1], "--once") == 0) return once(fixtures, argv[2]);
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int runs = smoke ? 1 : 5;

  std::vector<Page> pages;
  for (const char* name : smoke ? std::vector<const char*>{"lines.png"} : std::vector<const char*>{"dense.png", "terminal.png"}) {
    auto page = load_page(fixtures, name);
    if (!page) return 1;
    pages.push_back(std::move(*page));
  }
  const Models models;
  ocr::paddle::OcrLite lite;
  if (!ocr::paddle::init_models(lite, models.file(0).string(), models.file(1).string(), models.file(2).string(), 2)) {
    std::fprintf(stderr, "ocr_bench: the models did not load\n");
    return 1;
  }

  int failures = 0;
  for (const Page& page : pages) {
    const imaging::Image& image = page.image;
    const std::vector<Row> rows = {
        {"pipeline, cold", [&] { return models.recognize(image); }, [] { ocr::paddle::session_cache().clear(); }},
        {"pipeline, warm", [&] { return models.recognize(image); }},
        {"platform engine (libtesseract)", [&] { return ocr::system::recognize_text(image); }},
        {"tesseract program", [&] {
           return ocr::tesseract::recognize_text(platform::system_launcher(), image,
                                                 {ocr::OcrLanguage::English, ocr::OcrLanguage::Chinese});
         }},
    };
    std::printf("%s, %d run(s) each\n%-32s %12s %10s\n", page.name.c_str(), runs, "engine", "median ms", "CER %");
    // Warms the cache for the warm row, and the page cache for everyone.
    if (!models.recognize(image)) std::fprintf(stderr, "ocr_bench: the pipeline failed its warm-up\n");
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
        cer = ocr::paddle::testing::character_error_rate(result->text, page.truth);
      }
      std::printf("%-32s %12.1f %10.2f\n", row.name, median(times), cer * 100);
    }
    std::printf("the pipeline's steps, one warm run (ms):\n");
    print_stages(lite, image);
    if (smoke) continue;
    std::printf("the pipeline object by thread count (median ms):\n");
    print_threads(models, image, runs);
  }

  // The detection map of the first page, then its post-processing alone.
  const imaging::Image& image = pages.front().image;
  const ocr::paddle::DetectOptions options;
  const imaging::Image rgb = ocr::paddle::make_padding(imaging::to_rgb8(image.view()), options.padding);
  const auto scale = ocr::paddle::scale_param(image.width, image.height, options.padding, options.max_side_len);
  const auto tensor = ocr::paddle::image_to_tensor(ocr::paddle::resize(rgb, scale.dst_width, scale.dst_height),
                                                   {123.675f, 116.28f, 103.53f},
                                                   {0.017124753f, 0.017507002f, 0.017429195f});
  auto map = ocr::paddle::run_network(lite.det.session, lite.det.input_names, tensor);
  if (!map) return 1;
  std::vector<double> box_times;
  std::size_t boxes = 0;
  for (int i = 0; i < std::max(runs, 5); ++i) {
    const auto start = Clock::now();
    boxes = ocr::paddle::boxes_from_map(map->values, scale, options.box_score_thresh, options.box_thresh,
                                        options.unclip_ratio)
                .size();
    box_times.push_back(ms_since(start));
  }
  std::printf("%-32s %12.2f %10s (%zu boxes, map %ux%u)\n", "map to boxes", median(box_times), "", boxes,
              scale.dst_width, scale.dst_height);

  const fs::path rec = models.file(2);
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
