// What the two gist services (GitHub and Gitee) share: where they are, the
// per-operation client that holds the account's token, the service-neutral
// gist the rest of cloud sync works with, the three writes every service
// offers (GistService), and the reading of a service's reply.
//
// A GistApiClient is made for one operation (a push, a pull, an account
// query) from the token as stored, and dropped when it ends; all its
// requests go through one HTTP client, one after the other, each limited
// to 30 s in all and to a 64 MiB reply body.
//
// Failures are SyncErrors: a request that cannot be sent or a success body
// that does not decode is SyncError::Http (the client's text, never the
// address: the second service reads with the token in the query); 401 is
// SyncError::AuthFailed; any other unexpected status SyncError::Api with the
// status and the reply body (invalid UTF-8 replaced by U+FFFD).
//
// Gist ids reach request paths percent-encoded as one segment: an id read
// from a reply or a restored backup ("../user") cannot address anything but
// a gist.
//
// Thread-safety: a GistApiClient serves one thread at a time; Endpoints
// and Gist are plain values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "net/http.hpp"
#include "records/errors.hpp"
#include "records/gist.hpp"
#include "records/kit.hpp"

namespace mq::sync {

template <class T>
using SyncResult = base::Result<T, records::SyncError>;

// The services' API bases, without a trailing "/"; the second one ends in
// its "/api/v5". The program uses the build's settings (default_endpoints);
// tests point them at a loopback fake.
struct Endpoints {
  std::string github_api_base;
  std::string gitee_api_base;
};

// The bases the program was built with (MQ_GITHUB_API_BASE, MQ_GITEE_API_BASE).
Endpoints default_endpoints();

// A file of a gist as the rest of cloud sync sees it.
struct GistFile {
  std::optional<std::string> type;
  std::optional<std::string> raw_url;
  std::optional<std::int64_t> size;
  std::string content;  // empty when the service gave none
  friend bool operator==(const GistFile&, const GistFile&) = default;
};

// One gist, whichever service it came from.
struct Gist {
  std::string id;
  std::string description;  // empty when the service gave none
  std::map<std::string, GistFile> files;
  std::string html_url;
  bool is_public = false;
  std::optional<std::string> updated_at;
  friend bool operator==(const Gist&, const Gist&) = default;
};

// Either service's gist record in the neutral form: absent description and
// contents become empty texts, everything else is carried over.
template <records::GistService S>
Gist convert_gist(records::Gist<S> gist);

// The files of a write, by name. Content: the file is written; none: it is
// removed from the gist (updates only).
using FileMap = std::map<std::string, std::optional<std::string>>;

class GistApiClient {
 public:
  // An empty token is SyncError::NotConfigured; it is neither trimmed nor
  // checked further. A client libcurl cannot make is SyncError::Http.
  static SyncResult<GistApiClient> create(std::string token);

  const std::string& token() const { return token_; }

  // Sends one request with the gist limits; a failure to send is
  // SyncError::Http with the client's own text.
  SyncResult<net::Response> send(net::Method method, std::string url, std::vector<net::Header> headers,
                                 std::optional<std::string> body = std::nullopt);

 private:
  GistApiClient(std::string token, net::Client client) : token_(std::move(token)), client_(std::move(client)) {}
  std::string token_;
  net::Client client_;
};

// The three writes of a gist service, over one operation's client.
class GistService {
 public:
  virtual ~GistService() = default;
  virtual SyncResult<Gist> create_gist(const std::string& description, bool is_public, const FileMap& files) = 0;
  virtual SyncResult<Gist> update_gist(const std::string& id, const std::string& description,
                                       const FileMap& files) = 0;
  virtual SyncResult<void> delete_gist(const std::string& id) = 0;
};

// ------------------------------------------------------------- reply reading
// SyncError::Api with the status and the body as text, each invalid UTF-8
// sequence replaced by U+FFFD.
records::SyncError api_error(const net::Response& reply);

// Reads a success body as T; a body that does not decode is SyncError::Http.
template <class T>
SyncResult<T> decode_reply(const net::Response& reply) {
  auto value = records::read_json<T>(reply.body);
  if (!value) return base::unexpected(records::SyncError::http("error decoding response body: " + value.error().to_string()));
  return std::move(*value);
}

// "/gists/" and the id as one percent-encoded path segment.
std::string gist_path(std::string_view id);

}  // namespace mq::sync
