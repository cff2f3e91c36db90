/*
 * Downloads one address into memory through a client made for the call and turns failures into
 * error texts. The request's callbacks work on the locals of fetch: on_head notes a failing status
 * and stops the transfer, on_body appends the pieces, and the code after send reads what they left
 * to choose between the body and an error.
 */
#include "updater/fetch.hpp"

#include <fmt/format.h>

#include "net/http.hpp"

namespace mq::updater {

base::Result<std::vector<unsigned char>, std::string> fetch(std::string_view url, const FetchOptions& options,
                                                            const ChunkCallback& on_chunk) {
  const std::string address(url);
  auto client = net::Client::create();
  if (!client) return base::unexpected(std::string("the download could not be set up"));
  std::vector<unsigned char> body;
  int failed_status = 0;
  net::Request request{
      .url = address,
      // A connection has 30 s to open; after that only a stall of a minute ends a download.
      .limits = {.connect = std::chrono::seconds(30), .stall = std::chrono::seconds(60), .max_body = options.max_bytes},
      .schemes = net::Schemes::HttpsOnly,
      .loopback_http = options.allow_loopback_http,
      .redirects = net::Redirects::AnyHttpsHost,
      .on_body =
          [&](std::string_view piece, std::optional<std::uint64_t> declared) {
            // The bytes are stored before the caller hears of them. The caller gets this piece's
            // length and not a running sum: pieces of 10 and 5 bytes give calls with 10 and 5.
            body.insert(body.end(), piece.begin(), piece.end());
            if (on_chunk) on_chunk(piece.size(), declared);
            return true;
          },
      // A failing status ends the download before its body is read.
      .on_head =
          [&](int status, const std::vector<net::Header>&) {
            if (status >= 400) failed_status = status;
            return status < 400;
          },
  };
  auto response = client->send(request);
  const auto status_text = [](int status) { return fmt::format("{} {}", status, net::reason_phrase(status)); };
  if (!response) {
    const net::Error& error = response.error();
    // Tested before the error's kind: on_head ended the transfer itself, so the cause to report is
    // the status it noted, say 404, and not the abort that followed.
    if (failed_status != 0) {
      return base::unexpected(fmt::format("Download of {} failed: the server answered {}", address,
                                          status_text(failed_status)));
    }
    if (error.kind == net::Error::Kind::TooLarge) {
      return base::unexpected(fmt::format("Download of {} refused: larger than {} bytes", address, options.max_bytes));
    }
    if (error.kind == net::Error::Kind::Refused) {
      return base::unexpected(fmt::format("Download of {} refused: {}", address, error.message));
    }
    return base::unexpected(fmt::format("Download of {} failed: {}", address, error.message));
  }
  if (response->status >= 400) {
    return base::unexpected(fmt::format("Download of {} failed: the server answered {}", address,
                                        status_text(response->status)));
  }
  return body;
}

}  // namespace mq::updater
