// The WebDAV backup at scale, beside rclone, against a private Apache.
//
//   webdav_bench [--snippets N] [--runs R]   (defaults 10000 and 7)
//   webdav_bench --smoke                     200 snippets, one run, checked
//
// The library is the one bench/library_bench builds: the root holds the
// group "Big" with N snippets of one file each (an abbreviation and about
// 200 bytes of content), an empty group "Other" and a group "Side", in a
// real store in a scratch folder.
//
// Cases, each run interleaved with its peer:
//   a  smart sync with no remote backup (an upload); bytes the server
//      received, from its access log | rclone copyto of the same exported
//      document to the same server (to a file of its own, removed first)
//   b  smart sync when in sync; its PUTs and bytes | rclone copyto of the
//      unchanged file
//   c  one snippet changed: smart sync (a conflict), then "keepLocal" |
//      rclone copyto of the changed document
//   d  download_backup (the restore, with its restore point)
//
// One CSV line per case: case,snippets,runs,median_ms,peer_median_ms,
// requests,puts,bytes_received,document_bytes.
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/backup.hpp"
#include "db/config.hpp"
#include "db/database.hpp"
#include "db/library_reads.hpp"
#include "db/trigger.hpp"
#include "platform/data_protection.hpp"
#include "records/kit.hpp"
#include "records/library.hpp"
#include "support/webdav_server.hpp"
#include "sync/webdav_backup.hpp"
#include "vellum/temp_dir.hpp"
#include "vellum/vellum.hpp"

extern char** environ;

namespace mq {
namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "webdav_bench: %s\n", what.c_str());
  std::exit(1);
}

template <class T, class E>
T check(base::Result<T, E> r, const std::string& what) {
  if (!r) fail(what + ": " + r.error().to_string());
  if constexpr (!std::is_void_v<T>) return std::move(r).value();
}

// Runs a program to its end; its standard output. Fails unless it exits 0.
std::string run(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) fail("cannot run " + argv[0]);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(argv[0] + " failed");
  return out;
}

double time_ms(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string snippet_key(int i) { return fmt::format("snippet_id_{:08x}-0000-4000-8000-000000000000", i); }
std::string file_key(int i) { return fmt::format("file_id_{:08x}-0000-4000-8000-000000000000", i); }

void put_snippet(db::Database& db, int i, std::string_view greeting) {
  records::File f;
  f.key = file_key(i);
  f.super_key = snippet_key(i);
  f.filename = fmt::format("reply{}.txt", i);
  f.content = fmt::format(
      "{} customer,\nthank you for your message about order {}. We have looked into it and will get back "
      "to you within two working days.\nKind regards,\nThe support team",
      greeting, i);
  f.env = "plain";
  f.abbr = fmt::format("r{}", i);
  f.valid = records::kFileLive;
  records::Snippet s;
  s.key = snippet_key(i);
  s.super_key = "group_id_big";
  s.description = fmt::format("Reply {} about topic{}", i, i % 100);
  s.files = {f.key};
  s.created_at = s.updated_at = "2024-01-01T00:00:00.123456700+00:00";
  check(db.put_raw(f.key, records::write_json(f)), "file");
  check(db.put_raw(s.key, records::write_json(s)), "snippet");
}

void fill(db::Database& db, int snippets) {
  const auto group = [&](std::string key, std::string title) {
    records::Group g = db::new_root_group("");
    g.key = std::move(key);
    g.super_key = db::keys::root_group("local");
    g.title = std::move(title);
    return g;
  };
  records::Group big = group("group_id_big", "Big");
  for (int i = 0; i < snippets; ++i) {
    put_snippet(db, i, "Dear");
    big.children.push_back(snippet_key(i));
  }
  check(db.put_raw(big.key, records::write_json(big)), "group");
  check(db.put_raw("group_id_other", records::write_json(group("group_id_other", "Other"))), "group");
  check(db.put_raw("group_id_side", records::write_json(group("group_id_side", "Side"))), "group");
  records::Group root = *check(db::get_root_group(db), "root");
  root.children = {"group_id_big", "group_id_other", "group_id_side"};
  check(db.put_raw(root.key, records::write_json(root)), "root");
}

struct Traffic {
  std::size_t requests = 0;
  std::size_t puts = 0;
  std::uint64_t received = 0;
};

Traffic traffic_of(const std::vector<testing::WebDavServer::Request>& requests) {
  Traffic t;
  for (const auto& r : requests) {
    ++t.requests;
    t.puts += r.method == "PUT";
    t.received += r.received;
  }
  return t;
}

}  // namespace

int bench_main(int argc, char** argv) {
  int snippets = 10000;
  int runs = 7;
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--smoke") {
      smoke = true;
      snippets = 200;
      runs = 1;
    } else if (arg == "--snippets" && i + 1 < argc) {
      snippets = std::atoi(argv[++i]);
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      fail("usage: webdav_bench [--snippets N] [--runs R] | --smoke");
    }
  }

  testing::WebDavServer server;  // alice, "secret"
  vellum::testing::TempDir scratch;
  auto store = vellum::Db::open(scratch.path() / "store");
  if (!store) fail(store.error().to_string());
  auto db = std::make_shared<db::Database>(std::move(store).value(),
                                           std::make_shared<platform::DataProtection>(scratch.path() / "secret.key"));
  records::Config config = check(db->get_config(), "settings");
  config.webdav_enabled = true;
  config.webdav_url = server.url();
  config.webdav_username = "alice";
  config.webdav_password = "secret";
  check(db->save_config(config), "save settings");
  check(db::create_root_group(*db), "root");
  fill(*db, snippets);
  const auto points = scratch.path() / "backups";

  // rclone's remote: the same server, no configuration file, a file of its
  // own beside ours. Sharing ours would let rclone find the document our
  // upload has just written (same size, and WebDAV keeps no modification
  // time rclone can set), so it would skip the copy it is timed for.
  const std::string obscured = run({"rclone", "obscure", "secret"});
  const std::string remote =
      fmt::format(":webdav,url='{}',user=alice,pass={}:rclone/mirabelquill.json", server.url(),
                  obscured.substr(0, obscured.find_last_not_of("\r\n") + 1));
  const auto rclone_file = server.documents() / "rclone" / "mirabelquill.json";
  const auto document_file = scratch.path() / "document.json";
  const auto write_document = [&] {
    const std::string document = check(db->export_backup(), "export");
    std::ofstream(document_file, std::ios::binary | std::ios::trunc) << document;
    return document.size();
  };
  const auto rclone_copy = [&] {
    run({"rclone", "copyto", "--config", "/dev/null", document_file.string(), remote});
  };
  const auto remove_remote = [&] { check(sync::delete_remote_backup(*db), "delete"); };
  const auto print = [&](const char* name, const std::vector<double>& ours, const std::vector<double>& peer,
                         const Traffic& t, std::size_t document) {
    std::printf("%s,%d,%d,%.1f,%.1f,%zu,%zu,%llu,%zu\n", name, snippets, runs, median(ours), median(peer),
                t.requests, t.puts, static_cast<unsigned long long>(t.received), document);
    std::fflush(stdout);
  };
  std::printf("case,snippets,runs,median_ms,peer_median_ms,requests,puts,bytes_received,document_bytes\n");

  // a: an upload when the server has nothing.
  {
    std::vector<double> ours, peer;
    Traffic traffic;
    std::size_t document = 0;
    for (int r = 0; r < runs; ++r) {
      remove_remote();
      server.clear_requests();
      ours.push_back(time_ms([&] {
        auto result = check(sync::smart_sync(*db), "smart sync");
        if (result.action != "upload") fail("(a) did not upload");
      }));
      // GET, MKCOL (201 the first time, else 301 and 405), PUT, PUT
      traffic = traffic_of(server.requests(r == 0 ? 4 : 5));
      document = std::filesystem::file_size(server.documents() / "mirabelquill" / "mirabelquill.json") +
                 std::filesystem::file_size(server.documents() / "mirabelquill" / "mirabelquill.meta");
      write_document();
      std::filesystem::remove(rclone_file);
      peer.push_back(time_ms(rclone_copy));
    }
    print("a_upload", ours, peer, traffic, document);
  }

  // b: nothing to do.
  {
    check(sync::upload_to_webdav(*db), "upload");
    write_document();
    rclone_copy();  // rclone's own copy is now unchanged too
    std::vector<double> ours, peer;
    Traffic traffic;
    for (int r = 0; r < runs; ++r) {
      server.clear_requests();
      ours.push_back(time_ms([&] {
        auto result = check(sync::smart_sync(*db), "smart sync");
        if (result.action != "none") fail("(b) not in sync");
      }));
      traffic = traffic_of(server.requests(1));
      peer.push_back(time_ms(rclone_copy));
    }
    const auto meta = std::filesystem::file_size(server.documents() / "mirabelquill" / "mirabelquill.meta");
    print("b_in_sync", ours, peer, traffic, meta);
    if (traffic.puts != 0) fail("(b) sent a PUT");
  }

  // c: one snippet changed, then the user keeps the local library.
  {
    check(sync::upload_to_webdav(*db), "upload");
    std::vector<double> ours, peer;
    Traffic traffic;
    std::size_t document = 0;
    for (int r = 0; r < runs; ++r) {
      put_snippet(*db, 0, r % 2 ? "Dear" : "Hello");  // a change at every run
      server.clear_requests();
      ours.push_back(time_ms([&] {
        auto result = check(sync::smart_sync(*db), "smart sync");
        if (result.action != "conflict") fail("(c) no conflict");
        check(sync::resolve_conflict(*db, points, records::ConflictResolution::KeepLocal), "keep local");
      }));
      traffic = traffic_of(server.requests(5));  // GET, MKCOL (301, then 405), PUT, PUT
      document = write_document();
      peer.push_back(time_ms(rclone_copy));
    }
    print("c_changed_keep_local", ours, peer, traffic, document);
  }

  // d: a restore of the library on the server.
  {
    check(sync::upload_to_webdav(*db), "upload");
    std::vector<double> ours;
    Traffic traffic;
    for (int r = 0; r < runs; ++r) {
      server.clear_requests();
      ours.push_back(time_ms([&] { check(sync::download_from_webdav(*db, points), "download"); }));
      traffic = traffic_of(server.requests(2));
    }
    print("d_download", ours, {}, traffic, 0);
    if (smoke && check(db::get_root_group(*db), "root")->children.size() != 3) fail("(d) restored a wrong library");
  }
  return 0;
}

}  // namespace mq

int main(int argc, char** argv) { return mq::bench_main(argc, argv); }
