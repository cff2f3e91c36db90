/*
 * Exercises fetch() against a loopback HTTP server: the body it returns, the chunk callback, the
 * size limit and the URL schemes it accepts. Each test registers responses on the server first,
 * then fetches their URLs. Plain HTTP works here only because kLoopback allows it.
 */
#include "updater/fetch.hpp"

#include <gtest/gtest.h>

#include "support/loopback_server.hpp"
#include "updater/signing.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::updater {
namespace {

using testing::HttpResponse;
using testing::LoopbackServer;

// The limit is 1048576 bytes, the number the size error must name below.
const FetchOptions kLoopback{.max_bytes = 1 << 20, .allow_loopback_http = true};

std::string text(const std::vector<unsigned char>& b) { return {b.begin(), b.end()}; }

struct Seen {
  std::uint64_t bytes = 0;
  std::vector<std::optional<std::uint64_t>> totals;
};

// The callback keeps a reference to `seen`, which must outlive the fetch.
ChunkCallback recorder(Seen& seen) {
  return [&seen](std::size_t chunk, std::optional<std::uint64_t> total) {
    seen.bytes += chunk;
    seen.totals.push_back(total);
  };
}

TEST(FetchTest, BodyWithAndWithoutDeclaredLength) {
  LoopbackServer server;
  const std::string body(100000, 'x');
  server.serve("/with", {.body = body});
  server.serve("/without", {.body = body, .send_length = false});
  server.serve("/empty", {.body = ""});

  for (const char* path : {"/with", "/without"}) {
    Seen seen;
    const auto got = fetch(server.url(path), kLoopback, recorder(seen));
    ASSERT_TRUE(got) << path << ": " << got.error();
    EXPECT_EQ(text(*got), body) << path;
    EXPECT_EQ(seen.bytes, body.size()) << path;
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(seen.totals.empty()) << path;
    for (const auto& total : seen.totals) {
      EXPECT_EQ(total, std::string_view(path) == "/with" ? std::optional<std::uint64_t>(body.size()) : std::nullopt);
    }
  }
  Seen seen;
  const auto empty = fetch(server.url("/empty"), kLoopback, recorder(seen));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  // An empty body is a success that never calls the callback.
  EXPECT_TRUE(seen.totals.empty());
}

TEST(FetchTest, FailuresKeepNothing) {
  LoopbackServer server;
  vellum::testing::TempDir dir;
  const auto local = dir.path() / "secret.txt";
  testing::write_text(local, "local file");
  // The header promises 50000 bytes but 20000 arrive, so a short body must count as an error.
  server.serve("/cut", {.body = std::string(50000, 'x'), .cut_after = 20000});
  // The target file exists, so a failure cannot come from a missing file.
  server.serve("/to-file", {.status = 302, .location = "file://" + local.string()});
  server.serve("/missing", {.status = 404, .body = "no"});
  server.serve("/declared-large", {.body = "tiny", .content_length = (1u << 20) + 1});
  // With no length declared, the excess of one byte shows only by counting what arrives.
  server.serve("/undeclared-large", {.body = std::string((1u << 20) + 1, 'x'), .send_length = false});

  for (const char* path : {"/cut", "/to-file", "/missing", "/declared-large", "/undeclared-large"}) {
    const auto got = fetch(server.url(path), kLoopback);
    EXPECT_FALSE(got) << path << " gave " << got->size() << " bytes";
  }
  const auto large = fetch(server.url("/declared-large"), kLoopback);
  ASSERT_FALSE(large);
  // The four-byte body would also fail as incomplete, so the message is checked to prove that the
  // declared size was the reason.
  EXPECT_NE(large.error().find("larger than 1048576 bytes"), std::string::npos) << large.error();
}

TEST(FetchTest, SpeaksOnlyHttpsUnlessLoopbackHttpIsAllowed) {
  LoopbackServer server;
  server.serve("/package", {.body = "bytes"});
  server.serve("/moved", {.status = 301, .location = "/package"});

  EXPECT_FALSE(fetch(server.url("/package"), {.max_bytes = 1 << 20}));
  // Refusal comes before any request reaches the server.
  EXPECT_EQ(server.requests(), 0);
  // The Location is relative, so it must be resolved against the URL that was fetched.
  const auto redirected = fetch(server.url("/moved"), kLoopback);
  ASSERT_TRUE(redirected) << redirected.error();
  EXPECT_EQ(text(*redirected), "bytes");
  EXPECT_FALSE(fetch("file:///etc/hostname", kLoopback));
}

}  // namespace
}  // namespace mq::updater
