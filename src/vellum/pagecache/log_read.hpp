// LogRead, what reading one log message gives, and the decoder that both
// the log's own reads (Log::read, from the data file) and recovery's
// (recovery::read_message, from a segment in memory) share.
//
// The decoder never trusts a message whose length, checksum or segment
// number does not fit: it reports it as Corrupted. Input/output failures,
// and a blob file that exists but cannot be read, are errors.
//
// Log target: vellum::pagecache::logger.
//
// Thread-safety: plain values and pure functions (the blob read aside).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "vellum/config.hpp"
#include "vellum/error.hpp"
#include "vellum/pagecache/message.hpp"

namespace vellum {

// The outcome of reading one message. `len` is the log bytes the message
// occupies (header and body): the next message starts that far on.
namespace log_read {
struct Inline {  // Free, Counter, InlineMeta, InlineNode or InlineLink
  MessageHeader header;
  std::vector<uint8_t> body;
  uint32_t len;
};
struct Blob {  // BlobMeta, BlobNode or BlobLink, with its blob file's item
  MessageHeader header;
  std::vector<uint8_t> item;
  Lsn blob_lsn;
  uint32_t len;
};
struct Canceled {
  uint32_t len;
};
struct Cap {
  SegmentNumber segment_number;
};
struct Corrupted {};
struct DanglingBlob {  // a blob message whose blob file does not exist
  MessageHeader header;
  Lsn blob_lsn;
  uint32_t len;
};
struct BatchManifest {
  Lsn lsn;
  uint32_t len;
};
}  // namespace log_read

using LogRead = std::variant<log_read::Inline, log_read::Blob, log_read::Canceled, log_read::Cap,
                             log_read::Corrupted, log_read::DanglingBlob, log_read::BatchManifest>;

// Inline(MessageHeader { ... }, [1, 2], 10), Corrupted, Cap(SegmentNumber(3)), ...
std::string debug_string(const LogRead& read);

namespace log_read {

// A message is decoded from the (up to) 128 bytes at its offset; a body that
// runs past them is fetched.
inline constexpr size_t kWindow = 128;
using Window = std::array<uint8_t, kWindow>;
// The `len` body bytes that start `offset` bytes after the message's start,
// in memory that stays valid until decode returns.
using FetchBody = std::function<StoreResult<Bytes>(uint64_t offset, uint64_t len)>;

// Decodes the message at file offset `lid`, whose first bytes `window`
// holds (zero-padded), expecting segment number `expected`; a blob message
// reads its blob file. Without `keep_body`, an Inline read comes back with
// an empty body: the replay needs only where messages lie.
StoreResult<LogRead> decode(const StoreConfig& config, LogOffset lid, SegmentNumber expected, const Window& window,
                            const FetchBody& fetch_body, bool keep_body = true);

// Stops the process when `lid` lies in a segment header or a red zone: no
// pointer the store made points there.
void check_position(uint64_t segment_size, LogOffset lid);

}  // namespace log_read

}  // namespace vellum
