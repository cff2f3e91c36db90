/*
 * Turns path-based calls into authenticated HTTP requests and their replies into a value or a
 * SyncError. Each public operation builds its address with url_for and goes through send, which
 * adds the credentials, limits and redirect rule; reply_of then separates a reply from no reply,
 * and refused maps the statuses an operation does not accept. put adds one retry on top of
 * put_once, with ensure_directory in between. The free functions build a client from the stored
 * settings, form backup paths and hand out the process-wide lock that callers hold across their
 * requests.
 */
#include "sync/webdav.hpp"

#include <sodium.h>

#include <chrono>

#include "text/unicode.hpp"

namespace mq::sync {
namespace {

using records::SyncError;

std::string base64(std::string_view bytes) {
  // The encoded length from libsodium includes the terminating NUL: three bytes such as "a:b" need
  // 5, and the resize below leaves the 4 characters "YTpi".
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// The result is a view into the caller's text and must not outlive it. Text made only of slashes
// becomes empty when either side is trimmed.
std::string_view trim_slashes(std::string_view text, bool leading, bool trailing) {
  while (leading && text.starts_with('/')) text.remove_prefix(1);
  while (trailing && text.ends_with('/')) text.remove_suffix(1);
  return text;
}

SyncError status_error(int status, std::string_view body) {
  return SyncError::web_dav(static_cast<std::uint16_t>(status), text::utf8_lossy(body));
}

// What a request came back with: the status and body of the reply; for a
// reply whose body could not be read, its status and an empty body.
struct Reply {
  int status = 0;
  std::string body;
};

// The reply, or the HTTP error when none arrived at all.
SyncResult<Reply> reply_of(base::Result<net::Response, net::Error> sent) {
  if (sent) return Reply{sent->status, std::move(sent->body)};
  // An error that carries a head means the server did answer, so its status still counts; only an
  // error without one becomes an HTTP error.
  if (!sent.error().head) return base::unexpected(SyncError::http(sent.error().message));
  return Reply{sent.error().head->status, {}};
}

// The common tail of every status table: 401 and any other status.
SyncError refused(const Reply& reply) {
  if (reply.status == 401) return SyncError::auth_failed();
  return status_error(reply.status, reply.body);
}

}  // namespace

net::Limits WebDavClient::default_limits() {
  return net::Limits{
      .total = std::chrono::milliseconds(0),
      .connect = std::chrono::seconds(30),
      .stall = std::chrono::seconds(30),
      .max_body = std::uint64_t{1} << 30,
  };
}

SyncResult<WebDavClient> WebDavClient::create(std::string_view url, std::string_view username,
                                              std::string_view password, net::Limits limits) {
  if (url.empty()) return base::unexpected(SyncError::invalid_url("URL is empty"));
  std::string credentials(username);
  credentials += ':';
  credentials += password;
  std::string auth = "Basic " + base64(credentials);
  // The wipe has to follow the encoding, which reads these same bytes.
  sodium_memzero(credentials.data(), credentials.size());
  auto http = net::Client::create();
  if (!http) return base::unexpected(SyncError::http(http.error().message));
  return WebDavClient(std::move(http).value(), std::string(trim_slashes(url, false, true)), std::move(auth), limits);
}

// With base "B", the path "/x/y.json" gives "B/x/y.json", and "" or "/" gives "B" itself. The path
// is appended as it stands, with no percent-encoding, and its trailing slashes are kept.
std::string WebDavClient::url_for(std::string_view path) const {
  const std::string_view rest = trim_slashes(path, true, false);
  if (rest.empty()) return base_url_;
  std::string url = base_url_;
  url += '/';
  url += rest;
  return url;
}

// The one place where requests are made, so a header or limit that every request needs belongs
// here.
base::Result<net::Response, net::Error> WebDavClient::send(net::Method method, std::string url,
                                                            std::optional<std::string> body,
                                                            std::vector<net::Header> extra) {
  net::Request request;
  request.method = method;
  request.url = std::move(url);
  request.headers.push_back({"Authorization", auth_value_});
  for (net::Header& h : extra) request.headers.push_back(std::move(h));
  request.body = std::move(body);
  request.limits = limits_;
  request.redirects = net::Redirects::SameOrigin;
  return http_.send(request);
}

// MKCOL does not create missing parents, so each level is requested after the one above it:
// "/a//b/" sends "/a" and then "/a/b". An empty folder sends nothing.
void WebDavClient::ensure_directory(std::string_view folder) {
  std::string_view rest = trim_slashes(folder, true, true);
  std::string running;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // The last level has no slash after it. Without the npos case, slash + 1 would wrap to 0 and
    // the loop would never end.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty()) continue;
    running += '/';
    running += part;
    // Whatever the answer (created, already there, refused) or none at all:
    // the PUT that follows tells whether the folder is usable.
    (void)send(net::Method::Mkcol, url_for(running));
  }
}

SyncResult<std::string> WebDavClient::get(std::string_view path) {
  auto sent = send(net::Method::Get, url_for(path));
  // A 200 whose body cannot be read is the transport's failure.
  if (!sent && sent.error().head && sent.error().head->status == 200) {
    // This must come before reply_of, which would turn the failure into a 200 with an empty body,
    // and the caller would take it for an empty file.
    return base::unexpected(SyncError::http(sent.error().message));
  }
  MQ_TRY(Reply reply, reply_of(std::move(sent)));
  if (reply.status == 200) return std::move(reply.body);
  if (reply.status == 404) return base::unexpected(SyncError::remote_not_found());
  return base::unexpected(refused(reply));
}

SyncResult<void> WebDavClient::put_once(std::string_view path, std::string_view content, int& status) {
  // The content is copied into the request, so put can send the same view again. Unlike in get, an
  // accepted status counts as success even when the reply body could not be read.
  MQ_TRY(Reply reply, reply_of(send(net::Method::Put, url_for(path), std::string(content),
                                    {{"Content-Type", "application/json"}})));
  status = reply.status;
  if (reply.status == 200 || reply.status == 201 || reply.status == 204) return {};
  return base::unexpected(refused(reply));
}

SyncResult<void> WebDavClient::put(std::string_view path, std::string_view content) {
  int status = 0;
  auto first = put_once(path, content, status);
  if (first || status != 409) return first;
  // 409: the folder holding the file is missing. Create it and try once more.
  const SyncError conflict = SyncError::web_dav(409, "Conflict");
  // The empty path and a lone separator have no folder to make.
  if (path.find_first_not_of("/\\") == std::string_view::npos) return base::unexpected(conflict);
  // For "a/b.json" the folder is "a". For "b.json" or "/b.json" it is empty, so no MKCOL is sent,
  // but the PUT is still repeated.
  const std::size_t separator = path.find_last_of("/\\");
  ensure_directory(separator == std::string_view::npos ? std::string_view() : path.substr(0, separator));
  auto second = put_once(path, content, status);
  if (!second && status == 409) return base::unexpected(conflict);
  return second;
}

SyncResult<void> WebDavClient::remove(std::string_view path) {
  MQ_TRY(Reply reply, reply_of(send(net::Method::Delete, url_for(path))));
  if (reply.status == 200 || reply.status == 204 || reply.status == 404) return {};
  return base::unexpected(refused(reply));
}

SyncResult<void> WebDavClient::propfind_base() {
  // The empty path addresses the base URL, and Depth 0 asks about that resource alone, not its
  // children.
  MQ_TRY(Reply reply, reply_of(send(net::Method::Propfind, url_for(""), std::nullopt, {{"Depth", "0"}})));
  if (reply.status == 200 || reply.status == 207) return {};
  return base::unexpected(refused(reply));
}

SyncResult<std::pair<WebDavClient, std::string>> webdav_client_from_config(db::Database& db) {
  auto config = db.get_config();
  if (!config) return base::unexpected(SyncError(config.error()));
  if (!config->webdav_enabled) return base::unexpected(SyncError::disabled());
  // Only absent values stop here. A URL that is present but empty goes on to create, which answers
  // with an invalid URL error instead.
  if (!config->webdav_url || !config->webdav_username || !config->webdav_password) {
    return base::unexpected(SyncError::not_configured());
  }
  MQ_TRY(WebDavClient client,
         WebDavClient::create(*config->webdav_url, *config->webdav_username, *config->webdav_password));
  std::string folder = config->webdav_backup_path ? *config->webdav_backup_path : std::string(kDefaultBackupFolder);
  return std::pair<WebDavClient, std::string>(std::move(client), std::move(folder));
}

// The folder "/a/b/" and the name "n" give "a/b/n". With an empty folder the result starts with
// "/", which url_for drops again.
std::string backup_file_path(std::string_view folder, std::string_view name) {
  std::string path(trim_slashes(folder, true, true));
  path += '/';
  path += name;
  return path;
}

// The mutex is not recursive, so a function that already holds the lock must not call one that
// takes it. Keep the result in a named variable for the whole operation: a discarded one unlocks
// at once.
std::unique_lock<std::mutex> operation_lock() {
  static std::mutex one_operation;
  return std::unique_lock<std::mutex>(one_operation);
}

}  // namespace mq::sync
