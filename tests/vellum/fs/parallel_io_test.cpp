/*
 * Checks that the positioned read and write helpers carry on over short and interrupted transfers,
 * and how they report a transfer that cannot finish. The fixture opens one file in a MemoryFs, and
 * the tests set faults and transfer limits on that MemoryFs afterwards, which reach the helpers
 * through the open file.
 */
#include "vellum/fs/parallel_io.hpp"

#include <gtest/gtest.h>

#include "fakes/vellum/memory_fs.hpp"

namespace vellum::parallel_io {
namespace {

using fs::MemoryFs;
using Op = MemoryFs::Op;

class ParallelIo : public ::testing::Test {
 protected:
  void SetUp() override {
    auto f = fs_.open("/db", fs::OpenOptions::read_write_create());
    ASSERT_TRUE(f);
    file_ = std::move(*f);
  }
  MemoryFs fs_;
  std::unique_ptr<fs::File> file_;
};

TEST_F(ParallelIo, LoopsOverShortAndInterruptedTransfers) {
  // At most 3 bytes move per call, so the 31 bytes of text need eleven successful writes. The
  // injected EINTR hits the second and third calls, and the helper must retry without losing its
  // place.
  fs_.set_max_transfer(3);
  fs_.inject({.op = Op::Write, .error = EINTR, .skip = 1, .times = 2});
  fs_.inject({.op = Op::Read, .error = EINTR, .skip = 2});
  const std::string text = "positioned write of many pieces";
  ASSERT_TRUE(pwrite_all(*file_, IVec::as_bytes(text), 10));

  std::string back(text.size(), '\0');
  ASSERT_TRUE(pread_exact(*file_, {reinterpret_cast<uint8_t*>(back.data()), back.size()}, 10));
  EXPECT_EQ(back, text);

  std::vector<uint8_t> big(100);
  auto n = pread(*file_, big, 30);
  ASSERT_TRUE(n);
  // The file ends at 10 + 31 = 41, so a read from 30 yields 11 of the 100 bytes asked for.
  EXPECT_EQ(*n, 10 + text.size() - 30);  // short only at the end of the file
}

TEST_F(ParallelIo, ShortWriteAndShortReadTexts) {
  fs_.inject({.op = Op::Write, .error = 0, .skip = 1});  // second write moves nothing
  // The first write moves "ab" and the second moves nothing. That leaves a 2-byte file, from which
  // the read at offset 1 gets one byte of three.
  fs_.set_max_transfer(2);
  auto w = pwrite_all(*file_, IVec::as_bytes("abcd"), 0);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind(), IoError::Kind::WriteZero);
  EXPECT_EQ(StoreError::io(w.error()).to_string(), "IO error: failed to write whole buffer");

  uint8_t buf[3];
  auto r = pread_exact(*file_, buf, 1);  // the file holds 2 bytes
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoError::Kind::UnexpectedEof);
  EXPECT_EQ(r.error().to_string(), "failed to fill whole buffer");
}

TEST_F(ParallelIo, OtherErrorsAreReturnedAsTheyCame) {
  fs_.inject({.op = Op::Write, .error = ENOSPC});
  fs_.inject({.op = Op::Read, .error = EIO});
  EXPECT_EQ(pwrite_all(*file_, IVec::as_bytes("x"), 0).error().os_code(), ENOSPC);
  uint8_t buf[1];
  EXPECT_EQ(pread(*file_, buf, 0).error().os_code(), EIO);
}

}  // namespace
}  // namespace vellum::parallel_io
