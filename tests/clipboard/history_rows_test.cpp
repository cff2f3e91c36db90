// The history row list against a sorted vector.
#include "clipboard/history_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace mq::db {
namespace {

using records::ClipboardGroup;

// The callback returns whether to go on. It adds the row before it tests the limit, so a limit of
// 0 would still give one row; the callers use 99 and 700.
std::vector<std::uint32_t> walked(const HistoryRows& rows, ClassMask mask, std::uint64_t offset,
                                  std::size_t limit) {
  std::vector<std::uint32_t> docs;
  rows.walk(mask, offset, [&](const HistoryRow& row) {
    docs.push_back(row.doc);
    return docs.size() < limit;
  });
  return docs;
}

// The same walk done the slow way. The offset counts only rows whose class is in the mask, so rows
// of other classes use up none of it.
std::vector<std::uint32_t> expected(const std::vector<HistoryRow>& model, ClassMask mask, std::uint64_t offset,
                                    std::size_t limit) {
  std::vector<std::uint32_t> docs;
  for (const HistoryRow& row : model) {
    if ((mask >> row.row_class() & 1) == 0) continue;
    if (offset > 0) {
      --offset;
      continue;
    }
    if (docs.size() == limit) break;
    docs.push_back(row.doc);
  }
  return docs;
}

TEST(HistoryRowsTest, OrderIsNewestFirstThenEarlierAddition) {
  HistoryRows rows;
  // t1 and t2 differ only in the second, finer part. The order is 4 (time 200), 2 (100 and 5),
  // then 1 and 3, which tie on t1 and are ordered by their sequence numbers 0 and 2.
  const records::UtcTime t1{100, 0}, t2{100, 5}, t3{200, 0};
  rows.insert(HistoryRow(t1, 1, 0, row_class(ClipboardGroup::Text, false)));
  rows.insert(HistoryRow(t2, 2, 1, row_class(ClipboardGroup::Text, false)));
  rows.insert(HistoryRow(t1, 3, 2, row_class(ClipboardGroup::Image, true)));
  rows.insert(HistoryRow(t3, 4, 3, row_class(ClipboardGroup::Files, false)));
  EXPECT_EQ(walked(rows, kAllClasses, 0, 99), (std::vector<std::uint32_t>{4, 2, 1, 3}));
  EXPECT_EQ(rows.count(kAllClasses), 4u);
  EXPECT_EQ(rows.count(1u << row_class(ClipboardGroup::Image, true)), 1u);
}

TEST(HistoryRowsTest, RandomChangesMatchASortedList) {
  // Enough rows for many chunks, splits and merges; few distinct times, so
  // ties are common.
  HistoryRows rows;
  std::vector<HistoryRow> model;
  // A fixed seed, so a failure repeats with the same steps.
  std::mt19937 rng(3);
  std::uint64_t seq = 0;
  const auto check = [&] {
    ASSERT_EQ(rows.size(), model.size());
    // All classes, two neighbouring ones, every other one, and a single one.
    for (ClassMask mask : {kAllClasses, ClassMask{0b000011}, ClassMask{0b101010}, ClassMask{0b010000}}) {
      std::uint64_t n = 0;
      for (const HistoryRow& row : model) n += mask >> row.row_class() & 1;
      ASSERT_EQ(rows.count(mask), n);
      // Offsets of n and n + 5 start at and past the end, where both walks must be empty.
      for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{1}, n / 2, n, n + 5}) {
        ASSERT_EQ(walked(rows, mask, offset, 700), expected(model, mask, offset, 700)) << int(mask) << " " << offset;
      }
    }
  };
  for (int step = 0; step < 12000; ++step) {
    // Two steps in three insert and one erases, so the list grows by about a third of a row per
    // step, to around 4000 rows.
    if (model.empty() || rng() % 3 != 0) {
      const HistoryRow row({static_cast<std::int64_t>(rng() % 40), static_cast<std::uint32_t>(rng() % 2)},
                           static_cast<std::uint32_t>(step), seq++, static_cast<unsigned>(rng() % kRowClasses));
      rows.insert(row);
      // Keeps the model sorted by the order under test. Sequence numbers are unique, so no two
      // rows compare equal.
      model.insert(std::upper_bound(model.begin(), model.end(), row, history_before), row);
    } else {
      const auto at = model.begin() + static_cast<std::ptrdiff_t>(rng() % model.size());
      rows.erase(*at);
      model.erase(at);
    }
    if (step % 1500 == 0) check();
  }
  check();
  // Empty it again: the chunks go with their rows.
  while (!model.empty()) {
    rows.erase(model.back());
    model.pop_back();
    // Comparing is slow, so it is done only when the size is a multiple of 997, the empty list
    // included.
    if (model.size() % 997 == 0) check();
  }
  check();
}

}  // namespace
}  // namespace mq::db
