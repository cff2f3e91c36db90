/*
 * Builds, shares and frees the two forms of IVec. Both forms keep their tag in the first byte of
 * the union, so copying, moving and releasing test is_inline() before they touch a buffer.
 * allocate hands out a buffer with a count of one, retain adds a holder, and release drops one and
 * leaves the object an empty inline string.
 */
#include "vellum/ivec.hpp"

#include <cstdlib>
#include <limits>
#include <new>
#include <ostream>

#include "vellum/invariant.hpp"

namespace vellum {

IVec::SharedBuf* IVec::allocate(Bytes bytes) {
  void* mem = ::operator new(sizeof(SharedBuf) + bytes.size());
  auto* buf = new (mem) SharedBuf{{1}, bytes.size()};
  if (!bytes.empty()) std::memcpy(buf->bytes(), bytes.data(), bytes.size());
  return buf;
}

IVec::IVec(Bytes bytes) : inline_{} {
  if (bytes.size() <= kMaxInline) {
    inline_.tag_len = static_cast<uint8_t>(bytes.size());
    if (!bytes.empty()) std::memcpy(inline_.bytes, bytes.data(), bytes.size());
  } else {
    remote_ = Remote{kRemoteTag, 0, allocate(bytes), bytes.size()};
  }
}

IVec IVec::from_slice(Bytes bytes) {
  IVec v;
  v.remote_ = Remote{kRemoteTag, 0, allocate(bytes), bytes.size()};
  return v;
}

IVec IVec::subslice(const IVec& base, size_t offset, size_t len) {
  // Written as a subtraction so that offset + len cannot overflow; the first test keeps the
  // subtraction from wrapping.
  VELLUM_CHECK(offset <= base.size() && len <= base.size() - offset,
               "IVec sub-slice outside its buffer");
  if (base.is_inline()) return IVec(base.as_slice().subspan(offset, len));
  // Offsets count from the start of the buffer, not of base: a slice at 5 of a slice at 30 stores
  // 35.
  const size_t start = base.remote_.offset + offset;
  VELLUM_CHECK(start <= std::numeric_limits<uint32_t>::max(), "IVec sub-slice offset too large");
  base.retain();
  IVec v;
  v.remote_ = Remote{kRemoteTag, static_cast<uint32_t>(start), base.remote_.buf, len};
  return v;
}

IVec::IVec(const IVec& other) noexcept : inline_{} {
  if (other.is_inline()) {
    inline_ = other.inline_;
  } else {
    other.retain();
    remote_ = other.remote_;
  }
}

IVec::IVec(IVec&& other) noexcept : inline_{} {
  if (other.is_inline()) {
    inline_ = other.inline_;
  } else {
    remote_ = other.remote_;
    // The reference moves over without a change to the count; the inline tag keeps other's
    // destructor from dropping it.
    other.inline_.tag_len = 0;
  }
}

IVec& IVec::operator=(const IVec& other) noexcept {
  if (this != &other) {
    IVec copy(other);
    *this = std::move(copy);
  }
  return *this;
}

IVec& IVec::operator=(IVec&& other) noexcept {
  if (this != &other) {
    release();
    new (this) IVec(std::move(other));
  }
  return *this;
}

void IVec::retain() const noexcept {
  const uint64_t before = remote_.buf->refs.fetch_add(1, std::memory_order_relaxed);
  // A count that wraps would free a buffer still in use.
  if (before == std::numeric_limits<uint64_t>::max()) std::abort();
}

void IVec::release() noexcept {
  if (is_inline()) return;
  SharedBuf* buf = remote_.buf;
  // The holder that reads 1 is the last. acq_rel makes the other holders' use of the buffer happen
  // before it is freed.
  if (buf->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    buf->~SharedBuf();
    ::operator delete(buf);
  }
  inline_.tag_len = 0;
}

std::string debug_string(Bytes bytes) {
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ", ";
    out += std::to_string(bytes[i]);
  }
  out += ']';
  return out;
}

std::ostream& operator<<(std::ostream& os, const IVec& v) { return os << debug_string(v); }

}  // namespace vellum
