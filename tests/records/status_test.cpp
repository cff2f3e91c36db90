// The application core's small command results.
#include "records/status.hpp"

#include <gtest/gtest.h>

#include "records/kit.hpp"

namespace mq::records {
namespace {

// These texts pin the camelCase member names and their order, which here differ from plain C++
// naming.
TEST(StatusRecordsTest, ResultTexts) {
  EXPECT_EQ(write_json(SetupStatus{true}), R"({"backendReady":true})");
  // Backslashes in the path are doubled by the writer, and unset paths stay in the object as null.
  EXPECT_EQ(write_json(PathInfo{R"(C:\Users\me\AppData\Roaming\mirabelquill)", "db", std::nullopt, std::nullopt,
                                std::nullopt, "windows"}),
            R"({"appDataDir":"C:\\Users\\me\\AppData\\Roaming\\mirabelquill","dbPath":"db","logPath":null,)"
            R"("systemDataDir":null,"systemLocalDataDir":null,"os":"windows"})");
  EXPECT_EQ(write_json(ToastState{"loading", "sync"}), R"({"status":"loading","action":"sync"})");
  // An empty optional becomes a bare null, not an empty object.
  EXPECT_EQ(write_json(std::optional<ToastState>()), "null");
}

}  // namespace
}  // namespace mq::records
