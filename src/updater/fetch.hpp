// One HTTPS download into memory, for the update manifest and the package,
// over the program's HTTP client (net/http.hpp).
//
// Only HTTPS is spoken, on the first request and on every redirect, so a
// manifest cannot point the program at a local file or a plain-HTTP host.
// Tests may allow plain HTTP to a loopback address (127.0.0.0/8, ::1) and
// nothing else; the program never does. A body longer than `max_bytes` is
// refused: at once when the server declares a larger length, else as soon as
// that many bytes have arrived. Redirects are followed to any HTTPS host (at
// most five). A transfer cut short, a failing status (400 and above, refused
// before its body is read) and a connection that stalls for a minute are
// errors; nothing of a failed download is kept.
//
// Thread-safety: every call is independent, with a client of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mq::updater {

struct FetchOptions {
  std::uint64_t max_bytes = 0;
  bool allow_loopback_http = false;  // tests only
};

// Called for every piece of the body as it arrives, with its length and the
// body's declared length (none when the server declared none).
using ChunkCallback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

base::Result<std::vector<unsigned char>, std::string> fetch(std::string_view url, const FetchOptions& options,
                                                            const ChunkCallback& on_chunk = {});

}  // namespace mq::updater
