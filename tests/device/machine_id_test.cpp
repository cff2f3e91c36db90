#include "device/machine_id.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>

#include "vellum/temp_dir.hpp"

namespace mq::device {
namespace {

bool is_device_id(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(MachineIdTest, SameIdentityGivesTheSameIdentifier) {
  const std::string id = device_id_of("3d1219c7c4c5404aaa1f6d2a48adfda4");
  EXPECT_TRUE(is_device_id(id)) << id;
  EXPECT_EQ(id, device_id_of("3d1219c7c4c5404aaa1f6d2a48adfda4"));
  EXPECT_NE(id, device_id_of("3d1219c7c4c5404aaa1f6d2a48adfda5"));
  // The identifier does not show the identity.
  EXPECT_EQ(id.find("3d1219c7"), std::string::npos);
  const std::string machine = get_machine_id();
  EXPECT_TRUE(is_device_id(machine)) << machine;
  EXPECT_EQ(machine, get_machine_id());
}

TEST(MachineIdTest, IdentityComesFromTheFirstFileWithContent) {
  vellum::testing::TempDir dir;
  auto write = [&](const char* name, const char* content) {
    std::ofstream(dir.path() / name) << content;
    return dir.path() / name;
  };
  const auto missing = dir.path() / "missing";
  const auto blank = write("blank", " \n");
  const auto first = write("first", "abc123\n");
  const auto second = write("second", "def456");

  const std::filesystem::path both[] = {first, second};
  EXPECT_EQ(read_machine_identity(both), "abc123");
  const std::filesystem::path fallback[] = {missing, blank, second};
  EXPECT_EQ(read_machine_identity(fallback), "def456");
  const std::filesystem::path none[] = {missing, blank};
  EXPECT_EQ(read_machine_identity(none), std::nullopt);
}

}  // namespace
}  // namespace mq::device
