// The WebDAV client that all backup work goes through: Basic authentication,
// paths joined to a base URL, and four methods (MKCOL, GET, PUT, DELETE)
// whose statuses become success or a SyncError. It knows nothing of
// backups.
//
// - The base URL is the configured one with every trailing "/" removed; a
//   path's leading "/" are dropped and the rest is joined with one "/"
//   (url_for). Only the empty URL is refused at construction ("Invalid URL:
//   URL is empty"); one that does not parse as an http(s) address fails each
//   request with an HTTP error.
// - Every request carries the Authorization header, and a PUT also
//   Content-Type "application/json"; of the HTTP client's own headers only
//   Accept and the body's length go out (net/http.hpp).
// - Limits: 30 s to connect and 30 s without a byte in either direction,
//   with no total limit, so a large backup on a slow link is not cut off
//   while it moves; a reply body over 1 GiB is refused.
// - Redirects are followed to the same origin only (Apache's mod_dir sends
//   a folder address without its "/" to the address with it), so the
//   credentials never reach another host.
// - Statuses: GET succeeds on 200 alone; PUT on 200, 201, 204 and retries
//   once after creating the folders on 409; DELETE on 200, 204, 404. 401 is
//   "Authentication failed", a GET's 404 "Remote file not found", any other
//   status "WebDAV error: {status} - {body as lossy UTF-8}" (an unreadable
//   body gives an empty message).
// - Folders: ensure_directory sends one MKCOL per level, top down, and
//   ignores every outcome; the PUT that follows reports what the server
//   refused.
//
// The password sits in `auth_value` in reversible form: it is never logged
// and no error text carries it (the HTTP client's texts never carry the
// address or headers).
//
// Thread-safety: a client serves one thread at a time and belongs to one
// operation; one WebDAV operation runs at a time in the process
// (operation_lock).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "db/database.hpp"
#include "net/http.hpp"
#include "records/errors.hpp"

namespace mq::sync {

template <class T>
using SyncResult = base::Result<T, records::SyncError>;

// The folder used when the settings name none.
inline constexpr std::string_view kDefaultBackupFolder = "mirabelquill";

class WebDavClient {
 public:
  // 30 s to connect, 30 s without a byte, no total limit, 1 GiB of body.
  static net::Limits default_limits();

  // Fails with InvalidUrl for the empty URL and with Http when the HTTP
  // client cannot be made. Tests shorten the limits.
  static SyncResult<WebDavClient> create(std::string_view url, std::string_view username, std::string_view password,
                                         net::Limits limits = default_limits());

  const std::string& base_url() const { return base_url_; }
  // "Basic " + base64(username + ":" + password), from the UTF-8 bytes.
  const std::string& auth_value() const { return auth_value_; }
  std::string url_for(std::string_view path) const;

  // One MKCOL per level of `folder` (empty levels skipped); always succeeds.
  void ensure_directory(std::string_view folder);
  SyncResult<std::string> get(std::string_view path);
  SyncResult<void> put(std::string_view path, std::string_view content);
  SyncResult<void> remove(std::string_view path);  // DELETE
  // PROPFIND with Depth 0 and no body to the base URL itself: success on
  // 200 or 207.
  SyncResult<void> propfind_base();

 private:
  WebDavClient(net::Client http, std::string base_url, std::string auth_value, net::Limits limits)
      : http_(std::move(http)),
        base_url_(std::move(base_url)),
        auth_value_(std::move(auth_value)),
        limits_(limits) {}

  base::Result<net::Response, net::Error> send(net::Method method, std::string url,
                                                std::optional<std::string> body = {},
                                                std::vector<net::Header> extra = {});
  SyncResult<void> put_once(std::string_view path, std::string_view content, int& status);

  net::Client http_;
  std::string base_url_;
  std::string auth_value_;
  net::Limits limits_;
};

// The client and the backup folder from the settings, checked in this order:
// the settings load ("Database error: ..."), webdavEnabled ("Sync
// disabled"), then the URL, user name and password being present ("Sync not
// configured"; empty ones are used as they are), then the client. The
// folder is webdavBackupPath when present, even empty, else "mirabelquill".
SyncResult<std::pair<WebDavClient, std::string>> webdav_client_from_config(db::Database& db);

// The path of a backup file: the folder without leading and trailing "/",
// then "/" and the name ("/mirabelquill.json" for the empty folder).
std::string backup_file_path(std::string_view folder, std::string_view name);

// Held by each WebDAV operation across its requests, so that two operations
// never interleave on the server and the metadata always describes the data
// file written with it.
std::unique_lock<std::mutex> operation_lock();

}  // namespace mq::sync
