// Gist sync at scale, against the gist fake on loopback (GitHub's API, the
// costlier one: a pull reads every gist on its own), beside the HTTP floor:
// a bare libcurl loop replaying exactly the requests the operation sent, on
// one reused connection.
//
//   gist_bench [--sizes 1000,10000]
//   gist_bench --smoke        20 gists, the counts checked
//
// For each size N:
//   push          N new snippets (one file each) become N gists
//   pull_empty    the first pull into an empty library: N snippets created
//   pull_over     a pull into the library that holds the N snippets: every
//                 one overwritten
// Stores are real ones in a scratch folder, so change notices flush to disk.
//
// One CSV line per operation and size:
//   operation,gists,seconds,us_per_gist,http_floor_seconds,floor_us_per_gist
// then, with two sizes or more, the growth of pull_over's time per gist from
// the smallest to the largest size.
#include <curl/curl.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "db/library_reads.hpp"
#include "platform/data_protection.hpp"
#include "records/kit.hpp"
#include "records/library.hpp"
#include "support/gist_fake.hpp"
#include "sync/cloud.hpp"

namespace mq {
namespace {

using Clock = std::chrono::steady_clock;
using mq::testing::GistFake;
using mq::testing::HttpRequest;

[[noreturn]] void fail(std::string_view what) {
  std::fprintf(stderr, "gist_bench: %.*s\n", static_cast<int>(what.size()), what.data());
  std::exit(1);
}

template <class R>
auto check(R&& result, std::string_view what) {
  if (!result) fail(fmt::format("{}: {}", what, result.error().to_string()));
  if constexpr (!std::is_void_v<typename std::remove_cvref_t<R>::value_type>) {
    return std::move(*result);
  }
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A store in its own scratch folder, signed in to the fake's GitHub account.
class Library {
 public:
  Library(const std::filesystem::path& folder, const std::string& token) {
    std::filesystem::create_directories(folder);
    auto secrets = std::make_shared<platform::DataProtection>(folder / "secret.key");
    db_ = check(db::Database::open(folder / "store", secrets), "open");
    auto config = check(db_->get_config(), "settings");
    config.account_type = "github";
    config.github_token = token;
    check(db_->save_config(config), "save settings");
    db_->set_user_id("github");
    check(db::create_root_group(*db_), "root");
  }
  db::Database& db() { return *db_; }

  // N new snippets of one file each, written straight into the store.
  void seed(int n) {
    const std::string root_key = db::keys::root_group("github");
    records::Group root = check(db_->get_group(root_key), "root").value();
    for (int i = 0; i < n; ++i) {
      records::File file;
      file.key = fmt::format("file_id_{:08}", i);
      file.super_key = fmt::format("snippet_id_{:08}", i);
      file.filename = fmt::format("snippet{}.txt", i);
      file.content = std::string(200, 'a' + i % 26);
      file.env = "plain";
      file.abbr = fmt::format(";s{}", i);
      records::Snippet snippet;
      snippet.key = file.super_key;
      snippet.super_key = root_key;
      snippet.description = fmt::format("snippet {}", i);
      snippet.files = {file.key};
      snippet.created_at = snippet.updated_at = "2024-01-01T00:00:00+00:00";
      snippet.flag = records::kSnippetNew;
      check(db_->put_raw(file.key, records::write_json(file)), "seed file");
      check(db_->put_raw(snippet.key, records::write_json(snippet)), "seed snippet");
      root.children.push_back(snippet.key);
    }
    check(db_->put_group(root_key, root), "seed root");
  }

 private:
  std::shared_ptr<db::Database> db_;
};

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// The requests replayed one after the other on one libcurl handle.
double replay(const std::string& origin, const std::vector<HttpRequest>& requests) {
  CURL* curl = curl_easy_init();
  if (!curl) fail("curl_easy_init");
  const auto start = Clock::now();
  for (const HttpRequest& request : requests) {
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    for (const auto& [name, value] : request.headers) {
      if (name == "Host" || name == "Content-Length") continue;
      headers = curl_slist_append(headers, fmt::format("{}: {}", name, value).c_str());
    }
    const std::string url = origin + request.target;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    if (request.method == "GET") {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    if (const CURLcode code = curl_easy_perform(curl); code != CURLE_OK) fail(curl_easy_strerror(code));
    curl_slist_free_all(headers);
  }
  const double elapsed = seconds_since(start);
  curl_easy_cleanup(curl);
  return elapsed;
}

struct Phase {
  std::string name;
  double seconds = 0;
  std::vector<HttpRequest> requests;
};

std::vector<Phase> run_size(int n, const std::filesystem::path& scratch, bool smoke) {
  GistFake fake;
  const sync::Endpoints endpoints{fake.github_base(), fake.gitee_base()};
  Library a(scratch / fmt::format("a{}", n), fake.token());
  Library b(scratch / fmt::format("b{}", n), fake.token());
  a.seed(n);

  std::vector<Phase> phases;
  auto timed = [&](std::string name, auto operation, std::string_view expected) {
    fake.clear_log();
    const auto start = Clock::now();
    records::CloudSyncReport report = check(operation(), name);
    phases.push_back({std::move(name), seconds_since(start), fake.log()});
    if (smoke && report.message != expected) fail(fmt::format("{}: {}", phases.back().name, report.message));
  };
  timed("push", [&] { return sync::push_to_cloud(a.db(), endpoints); },
        fmt::format("Push completed: {} created, 0 updated, 0 deleted, 0 failed", n));
  timed("pull_empty", [&] { return sync::pull_from_cloud(b.db(), endpoints); },
        fmt::format("Pull completed: {} created, 0 updated, 0 failed", n));
  timed("pull_over", [&] { return sync::pull_from_cloud(a.db(), endpoints); },
        fmt::format("Pull completed: 0 created, {} updated, 0 failed", n));
  // Reads first: replaying the push's creates adds gists.
  const std::string origin = fake.github_base().substr(0, fake.github_base().size() - std::string("/github").size());
  double floors[3];
  floors[1] = replay(origin, phases[1].requests);
  floors[2] = replay(origin, phases[2].requests);
  floors[0] = replay(origin, phases[0].requests);
  for (std::size_t i = 0; i < phases.size(); ++i) {
    std::printf("%s,%d,%.3f,%.1f,%.3f,%.1f\n", phases[i].name.c_str(), n, phases[i].seconds,
                phases[i].seconds * 1e6 / n, floors[i], floors[i] * 1e6 / n);
    std::fflush(stdout);
  }
  return phases;
}

std::vector<int> parse_sizes(std::string_view text) {
  std::vector<int> sizes;
  while (!text.empty()) {
    const auto comma = text.find(',');
    sizes.push_back(std::atoi(std::string(text.substr(0, comma)).c_str()));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return sizes;
}

}  // namespace
}  // namespace mq

int main(int argc, char** argv) {
  bool smoke = false;
  std::vector<int> sizes = {1000, 10000};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--smoke") {
      smoke = true;
      sizes = {20};
    } else if (arg == "--sizes" && i + 1 < argc) {
      sizes = mq::parse_sizes(argv[++i]);
    } else {
      mq::fail(fmt::format("unknown argument {}", arg));
    }
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / fmt::format("gist_bench-{}", static_cast<long>(::getpid()));
  std::printf("operation,gists,seconds,us_per_gist,http_floor_seconds,floor_us_per_gist\n");
  std::vector<double> per_gist;
  for (const int n : sizes) {
    const auto phases = mq::run_size(n, scratch, smoke);
    per_gist.push_back(phases[2].seconds / n);
  }
  std::filesystem::remove_all(scratch);
  if (per_gist.size() >= 2) {
    std::printf("# pull_over time per gist, %d -> %d gists: x%.2f\n", sizes.front(), sizes.back(),
                per_gist.back() / per_gist.front());
  }
  return 0;
}
