#include "base/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace base {
namespace {

Result<int, std::string> parse(bool ok) {
  if (!ok) return unexpected(std::string("bad"));
  return 42;
}

Result<int, std::string> twice(bool ok) {
  MQ_TRY(int v, parse(ok));
  return v * 2;
}

Result<void, std::string> check(bool ok) {
  MQ_TRY_VOID(parse(ok));
  return {};
}

TEST(Result, ValueAndErrorPropagate) {
  EXPECT_EQ(*twice(true), 84);
  EXPECT_EQ(twice(false).error(), "bad");
  EXPECT_TRUE(check(true).has_value());
  EXPECT_EQ(check(false).error(), "bad");
}

TEST(Result, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>, std::string> r = std::make_unique<int>(5);
  auto p = std::move(r).value();
  EXPECT_EQ(*p, 5);
}

// A Result<bool> is itself convertible to bool: copying one, from a const or
// a non-const value, must keep it as it is.
TEST(Result, CopiesOfBoolResultsKeepTheirState) {
  Result<bool, std::string> failed = unexpected(std::string("bad"));
  Result<bool, std::string> no = false;
  Result<bool, std::string> copy_of_failed = failed;
  Result<bool, std::string> copy_of_no = no;
  EXPECT_EQ(copy_of_failed.error(), "bad");
  EXPECT_FALSE(*copy_of_no);
  copy_of_no = failed;
  EXPECT_FALSE(copy_of_no.has_value());
}

}  // namespace
}  // namespace base
