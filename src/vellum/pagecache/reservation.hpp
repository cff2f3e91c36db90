// Reservation: one claimed message slot in an IO buffer, between the claim
// and the moment its writer knows whether the page change it logs won.
//
// The slot already holds the serialized message (header with checksum 0,
// then the body; a blob message's blob file is already written and synced).
// complete() makes it a valid message by writing its checksum; abort()
// turns it into a Canceled one that readers skip, and deletes the blob file
// it created (never the blob of a rewrite, which belongs to the page's
// existing state). Either way the writer leaves the buffer, and the last
// writer out of a sealed buffer queues its write. A reservation dropped
// without either is finalized as Canceled (its blob is left for start-up to
// collect), and an error from that goes to the background-error slot.
//
// An open reservation holds back the write of its whole buffer: finalize it
// as soon as the outcome is known.
//
// Thread-safety: owned by the thread that reserved it; move-only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "vellum/error.hpp"
#include "vellum/disk_pointer.hpp"

namespace vellum {

struct IoBuf;
class IoBufs;

class Reservation {
 public:
  // `iobufs` must outlive the reservation (the log that reserved it does).
  Reservation(IoBufs& iobufs, std::shared_ptr<IoBuf> iobuf, std::span<uint8_t> buf, DiskPtr pointer, Lsn lsn,
              uint64_t header_len, bool is_blob_rewrite);
  Reservation(Reservation&& other) noexcept;
  Reservation& operator=(Reservation&&) = delete;
  ~Reservation();

  // The message's Lsn and where it will live.
  Lsn lsn() const { return lsn_; }
  const DiskPtr& pointer() const { return pointer_; }
  // Log bytes the message occupies, header included.
  uint64_t log_size() const { return buf_.size(); }

  // Finalize as a valid message. Finalizing twice stops the process.
  StoreResult<std::pair<Lsn, DiskPtr>> complete();
  // Finalize as Canceled, deleting the blob this reservation wrote.
  StoreResult<std::pair<Lsn, DiskPtr>> abort();

 private:
  StoreResult<std::pair<Lsn, DiskPtr>> flush(bool valid);

  // Not shared ownership: every writer would otherwise bump one shared
  // count per message.
  IoBufs* iobufs_;
  std::shared_ptr<IoBuf> iobuf_;
  std::span<uint8_t> buf_;  // header then body, inside the buffer
  DiskPtr pointer_;
  Lsn lsn_;
  uint64_t header_len_;
  bool flushed_ = false;
  bool is_blob_rewrite_;
};

}  // namespace vellum
