/*
 * Finalizes a claimed message slot: it stamps the checksum, then leaves the IO buffer. complete,
 * abort and the destructor all end in flush, which may run once per claim. flushed_ tracks that
 * and is set on the source of a move, so a moved-from object does nothing when destroyed.
 */
#include "vellum/pagecache/reservation.hpp"

#include "base/log.hpp"
#include "vellum/invariant.hpp"
#include "vellum/pagecache/blob_io.hpp"
#include "vellum/pagecache/iobuf.hpp"

namespace vellum {

Reservation::Reservation(IoBufs& iobufs, std::shared_ptr<IoBuf> iobuf, std::span<uint8_t> buf, DiskPtr pointer,
                         Lsn lsn, uint64_t header_len, bool is_blob_rewrite)
    : iobufs_(&iobufs),
      iobuf_(std::move(iobuf)),
      buf_(buf),
      pointer_(pointer),
      lsn_(lsn),
      header_len_(header_len),
      is_blob_rewrite_(is_blob_rewrite) {}

Reservation::Reservation(Reservation&& other) noexcept
    : iobufs_(other.iobufs_),
      iobuf_(std::move(other.iobuf_)),
      buf_(other.buf_),
      pointer_(other.pointer_),
      lsn_(other.lsn_),
      header_len_(other.header_len_),
      flushed_(std::exchange(other.flushed_, true)),
      is_blob_rewrite_(other.is_blob_rewrite_) {}

Reservation::~Reservation() {
  if (flushed_) return;
  // Nobody to hand an error to: the slot must still leave the buffer, or
  // the buffer could never be written.
  if (auto finalized = flush(false); !finalized) iobufs_->config().inner.set_global_error(finalized.error());
}

StoreResult<std::pair<Lsn, DiskPtr>> Reservation::complete() {
  auto result = flush(true);
  iobuf_.reset();
  return result;
}

StoreResult<std::pair<Lsn, DiskPtr>> Reservation::abort() {
  // The flushed_ test keeps a second finalization from deleting the blob of a completed message
  // before flush can stop it.
  if (pointer_.is_blob() && !is_blob_rewrite_ && !flushed_) {
    MQ_TRACE("vellum::pagecache::reservation", "removing blob for aborted reservation at lsn {}",
             debug_string(pointer_));
    blob_io::remove_blob(iobufs_->config().inner, pointer_.blob_lsn);
  }
  auto result = flush(false);
  iobuf_.reset();
  return result;
}

StoreResult<std::pair<Lsn, DiskPtr>> Reservation::flush(bool valid) {
  VELLUM_CHECK(!flushed_, "flushing already-flushed reservation!");
  flushed_ = true;
  // The kind byte lies in the header handed to the checksum, so it has to change first.
  if (!valid) buf_[4] = static_cast<uint8_t>(MessageKind::Canceled);
  const uint32_t crc = calculate_message_crc32(buf_.first(header_len_), buf_.subspan(header_len_));
  // Little-endian: 0x11223344 is stored as 44 33 22 11. This precedes exit_reservation, after
  // which the buffer may be written.
  for (int i = 0; i < 4; ++i) buf_[i] = static_cast<uint8_t>(crc >> (8 * i));
  MQ_TRY_VOID(iobufs_->exit_reservation(iobuf_));
  return std::pair{lsn_, pointer_};
}

}  // namespace vellum
