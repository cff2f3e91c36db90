#include "updater/fetch.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace mq::updater {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_loopback(const char* ip) {
  if (ip == nullptr) return false;
  in_addr v4{};
  if (inet_pton(AF_INET, ip, &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return std::strcmp(ip, "::1") == 0;
}

struct Transfer {
  CURL* curl = nullptr;
  const FetchOptions* options = nullptr;
  const ChunkCallback* on_chunk = nullptr;
  std::vector<unsigned char> body;
  bool too_large = false;
  bool not_loopback = false;
};

std::size_t on_write(char* data, std::size_t, std::size_t size, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.body.size() + size > t.options->max_bytes) {
    t.too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t.body.insert(t.body.end(), data, data + size);
  if (*t.on_chunk) {
    curl_off_t declared = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    std::optional<std::uint64_t> total;
    if (declared >= 0) total = static_cast<std::uint64_t>(declared);
    (*t.on_chunk)(size, total);
  }
  return size;
}

// Before every request, redirects included: plain HTTP only to loopback.
int on_request(void* user, char* primary_ip, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  const char* scheme = nullptr;
  curl_easy_getinfo(t.curl, CURLINFO_SCHEME, &scheme);
  if (scheme != nullptr && strcasecmp(scheme, "https") != 0 && !is_loopback(primary_ip)) {
    t.not_loopback = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

}  // namespace

base::Result<std::vector<unsigned char>, std::string> fetch(std::string_view url, const FetchOptions& options,
                                                            const ChunkCallback& on_chunk) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return base::unexpected(std::string("the download could not be set up"));
  Transfer t;
  t.curl = curl.get();
  t.options = &options;
  t.on_chunk = &on_chunk;
  const std::string address(url);
  const char* protocols = options.allow_loopback_http ? "http,https" : "https";
  char error[CURL_ERROR_SIZE] = "";

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (options.allow_loopback_http) {
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, on_request);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
  }

  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) return std::move(t.body);
  if (t.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return base::unexpected(fmt::format("Download of {} refused: larger than {} bytes", address, options.max_bytes));
  }
  if (t.not_loopback) {
    return base::unexpected(fmt::format("Download of {} refused: plain HTTP outside this machine", address));
  }
  return base::unexpected(
      fmt::format("Download of {} failed: {}", address, error[0] != '\0' ? error : curl_easy_strerror(code)));
}

}  // namespace mq::updater
