// Child processes started by the system launcher: outputs, exit status,
// the program lookup over the search path and the child's environment.
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "vellum/temp_dir.hpp"

namespace mq::platform {
namespace {

const std::string kSystemPath = "/usr/bin:/bin";

base::Result<ProcessOutput, vellum::IoError> sh(std::string script, std::string search_path = kSystemPath) {
  return system_launcher().run({"sh", {"-c", std::move(script)}, std::move(search_path)});
}

void write_tool(const std::filesystem::path& file, std::string_view body, std::filesystem::perms perms) {
  std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(file, perms);
}

TEST(ProcessTest, CollectsBothOutputsAndTheExitCode) {
  auto out = sh("printf 'out\\n'; printf 'err' >&2; exit 3");
  ASSERT_TRUE(out.has_value()) << out.error().to_string();
  EXPECT_EQ(out->exit_code, 3);
  EXPECT_FALSE(out->success());
  EXPECT_EQ(out->out, "out\n");
  EXPECT_EQ(out->err, "err");

  out = sh("exit 0");
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->success());
  EXPECT_EQ(out->out, "");

  // a child ended by a signal has no exit code and did not succeed
  out = sh("kill -9 $$");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->exit_code, std::nullopt);
  EXPECT_FALSE(out->success());
}

TEST(ProcessTest, TheChildReadsAnEmptyInputAndSeesTheSearchPathAsPath) {
  ::setenv("MQ_PROCESS_TEST_VALUE", "inherited", 1);
  auto out = sh("cat; printf '%s|%s' \"$PATH\" \"$MQ_PROCESS_TEST_VALUE\"; pwd", kSystemPath + ":/nowhere");
  ::unsetenv("MQ_PROCESS_TEST_VALUE");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->out, kSystemPath + ":/nowhere|inherited" + std::filesystem::current_path().string() + "\n");
}

// A default applies only where this process has no variable of that name.
TEST(ProcessTest, DefaultVariablesFillOnlyWhatTheEnvironmentLacks) {
  ::setenv("MQ_PROCESS_TEST_VALUE", "inherited", 1);
  ::unsetenv("MQ_PROCESS_TEST_OTHER");
  auto out = system_launcher().run({"sh",
                                    {"-c", "printf '%s|%s' \"$MQ_PROCESS_TEST_VALUE\" \"$MQ_PROCESS_TEST_OTHER\""},
                                    kSystemPath,
                                    {"MQ_PROCESS_TEST_VALUE=default", "MQ_PROCESS_TEST_OTHER=default"}});
  ::unsetenv("MQ_PROCESS_TEST_VALUE");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->out, "inherited|default");
}

TEST(ProcessTest, SignalsTheHostIgnoresAreDefaultInTheChild) {
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  // SigIgn is the hexadecimal mask of ignored signals; SIGPIPE is bit 12.
  auto out = system_launcher().run({"grep", {"SigIgn", "/proc/self/status"}, kSystemPath});
  ::signal(SIGPIPE, previous);
  ASSERT_TRUE(out.has_value());
  const auto mask = std::stoull(out->out.substr(out->out.find_first_of("0123456789abcdef")), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << out->out;
}

TEST(ProcessTest, ProgramsAreLookedUpInTheSearchPathInOrder) {
  vellum::testing::TempDir dir;
  const auto a = dir.path() / "a", b = dir.path() / "b", c = dir.path() / "c";
  for (const auto& f : {a, b, c}) std::filesystem::create_directory(f);
  using std::filesystem::perms;
  write_tool(a / "tool", "echo a", perms::owner_read | perms::owner_write);  // not executable
  write_tool(b / "tool", "echo b", perms::owner_all);
  write_tool(c / "tool", "echo c", perms::owner_all);
  std::filesystem::create_directory(a / "dir-tool");

  const auto run = [&](std::string program, std::string path) {
    return system_launcher().run({std::move(program), {}, std::move(path)});
  };
  auto out = run("tool", a.string() + ":" + b.string() + ":" + c.string());
  ASSERT_TRUE(out.has_value()) << out.error().to_string();
  EXPECT_EQ(out->out, "b\n");

  // a name with a '/' is a path; the search path is not consulted
  out = run((c / "tool").string(), b.string());
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->out, "c\n");

  const struct {
    std::string program;
    std::string path;
    std::string error;
  } failures[] = {
      {"tool", "", "No such file or directory (os error 2)"},
      {"missing", b.string(), "No such file or directory (os error 2)"},
      {"", b.string(), "No such file or directory (os error 2)"},
      {"dir-tool", a.string(), "No such file or directory (os error 2)"},
      {"tool", a.string(), "Permission denied (os error 13)"},
      {(a / "tool").string(), "", "Permission denied (os error 13)"},
      {std::string("to\0ol", 5), b.string(), "nul byte found in provided data"},
  };
  for (const auto& f : failures) {
    auto failed = run(f.program, f.path);
    ASSERT_FALSE(failed.has_value()) << f.program;
    EXPECT_EQ(failed.error().to_string(), f.error) << f.program;
  }
  auto failed = system_launcher().run({"sh", {"-c", std::string("echo \0 x", 8)}, kSystemPath});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), vellum::IoError::Kind::InvalidInput);
}

TEST(ProcessTest, LargeOutputsOnBothStreamsAtOnce) {
  // Each stream gets a megabyte, the error stream first: a reader that
  // waited for the end of standard output first would never see it.
  constexpr std::size_t kMiB = 1 << 20;
  auto out = sh("head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o; "
                "head -c 1048576 /dev/zero | tr '\\0' e >&2");
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->success());
  EXPECT_EQ(out->out, std::string(kMiB, 'o'));
  EXPECT_EQ(out->err, std::string(2 * kMiB, 'e'));
}

TEST(ProcessTest, RunsFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<std::string> outputs(6);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    threads.emplace_back([&outputs, i] {
      for (int round = 0; round < 4; ++round) {
        auto out = sh("printf " + std::to_string(i));
        outputs[i] += out ? out->out : "!";
      }
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], std::string(4, char('0' + i)));
}

}  // namespace
}  // namespace mq::platform
