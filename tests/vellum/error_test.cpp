#include "vellum/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace vellum {
namespace {

struct TextCase {
  const char* name;
  StoreError error;
  std::string display;
  std::string debug;
};

TEST(StoreError, DisplayAndDebugTexts) {
  const std::vector<TextCase> cases = {
      {"collection", StoreError::collection_not_found(IVec("ab")), "Collection [97, 98] does not exist",
       "CollectionNotFound([97, 98])"},
      {"unsupported", StoreError::unsupported("segment_size should be <= 16mb"),
       "Unsupported: segment_size should be <= 16mb", "Unsupported(\"segment_size should be <= 16mb\")"},
      {"unsupported quoted", StoreError::unsupported("a \"b\"\n"), "Unsupported: a \"b\"\n",
       "Unsupported(\"a \\\"b\\\"\\n\")"},
      {"bug", StoreError::reportable_bug("x"), "Unexpected bug has happened: x. PLEASE REPORT THIS BUG!",
       "ReportableBug(\"x\")"},
      {"corruption none", StoreError::corruption(), "Read corrupted data at file offset None backtrace ()",
       "Corruption { at: None, bt: () }"},
      {"corruption inline", StoreError::corruption(DiskPtr::inline_at(20)),
       "Read corrupted data at file offset Some(Inline(20)) backtrace ()",
       "Corruption { at: Some(Inline(20)), bt: () }"},
      {"corruption blob", StoreError::corruption(DiskPtr::blob_at(40, 7)),
       "Read corrupted data at file offset Some(Blob(40, 7)) backtrace ()",
       "Corruption { at: Some(Blob(40, 7)), bt: () }"},
      {"io custom", StoreError::io(IoError::custom(IoError::Kind::UnexpectedEof, "failed to fill whole buffer")),
       "IO error: failed to fill whole buffer",
       "Io(Custom { kind: UnexpectedEof, error: \"failed to fill whole buffer\" })"},
      {"io os", StoreError::io(IoError::from_errno(ENOSPC)), "IO error: No space left on device (os error 28)",
       "Io(Os { code: 28, kind: StorageFull, message: \"No space left on device\" })"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug_string(), c.debug);
  }
}

TEST(StoreError, CloneOfIoKeepsKindAndCarriesTheDebugText) {
  const StoreError original = StoreError::io(IoError::from_errno(EIO));
  const StoreError copy = original.clone();
  EXPECT_EQ(copy.io_error().kind(), IoError::Kind::Other);
  EXPECT_FALSE(copy.io_error().os_code().has_value());
  EXPECT_EQ(copy.to_string(), "IO error: Os { code: 5, kind: Other, message: \"Input/output error\" }");
}

TEST(StoreError, ClonesOfOtherKindsAreEqual) {
  for (const StoreError& e : {StoreError::corruption(DiskPtr::inline_at(9)), StoreError::unsupported("u"),
                              StoreError::collection_not_found(IVec(std::string(40, 'n')))}) {
    EXPECT_EQ(e.clone(), e);
  }
}

}  // namespace
}  // namespace vellum
