/*
 * Sends HTTP requests over one reusable libcurl handle and turns each outcome into a Response or
 * an Error. send checks the request, then loops over the hops of a redirect chain, giving every
 * hop a fresh Exchange that the libcurl callbacks fill through a raw pointer. Redirects are
 * followed here and not by libcurl, so that origin, scheme and credentials are judged before the
 * next request goes out. The callbacks record why they aborted in the Exchange's flags, and
 * transfer_error reads those before libcurl's own code.
 */
#include "net/http.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace mq::net {
namespace {

constexpr int kMaxRedirects = 5;

void global_init() {
  // Other threads that arrive during the first call wait in call_once, so no handle is made before
  // the set-up has finished.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first: a view need not end in NUL, and the comparison reads up to
  // a.size() characters of both.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool is_loopback(const char* ip) {
  if (ip == nullptr) return false;
  in_addr v4{};
  if (inet_pton(AF_INET, ip, &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return std::strcmp(ip, "::1") == 0;
}

// Other 3xx codes, such as 300 and 304, are ordinary answers here: their body goes straight to the
// sink and no target is looked up.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Scheme, host and port of an absolute address, lower case, the port
// filled in from the scheme when the address has none.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  friend bool operator==(const Origin&, const Origin&) = default;
};

// Gives nullopt when libcurl cannot parse the address or a part is missing; send then treats the
// origin as different. With the port filled in, an HTTPS address without a port equals the same
// host with 443 written out.
std::optional<Origin> origin_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string value(text);
    // libcurl allocated the text, so it is copied and then released with libcurl's own function.
    curl_free(text);
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    return value;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{*std::move(scheme), *std::move(host), *std::move(port)};
}

// The headers that header_list leaves out once a redirect has led away from the first origin.
bool is_credential(const Header& h) {
  return equals_ignoring_case(h.name, "Authorization") || equals_ignoring_case(h.name, "Cookie");
}

bool is_sendable(const Header& h) {
  // The length 3 is needed to include the NUL in the set. A line break would start another header
  // line, and a NUL would cut the line short where header_list passes it as a C string.
  auto clean = [](std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == s.npos; };
  return !h.name.empty() && h.name.find(':') == std::string::npos && clean(h.name) && clean(h.value);
}

// The state of one exchange (one request, or one hop of a redirect chain).
struct Exchange {
  // Only a reference: the caller's request, with its body and callbacks, has to outlive the
  // exchange.
  const Request& request;
  CURL* curl;
  Response response;
  // Body bytes seen in this hop, counted even when they go to on_body and are not kept.
  std::uint64_t received = 0;
  bool too_large = false;
  bool stopped = false;
  bool plain_http_refused = false;
  bool head_complete = false;  // the final reply's header block has ended
  bool head_reported = false;  // on_head has been told
};

long response_status(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// Tells on_head, once, before the body's first piece goes to the sink.
bool report_head(Exchange& x, long status) {
  // Later calls answer true without asking again, because a refusal on the first call already ends
  // the transfer. Without an on_head the reply counts as accepted.
  if (x.head_reported) return true;
  x.head_reported = true;
  return !x.request.on_head || x.request.on_head(static_cast<int>(status), x.response.headers);
}

// libcurl calls this once per header line, with an element size of 1 and no NUL at the end. Any
// return other than `size` aborts the transfer, so skipped lines return it too.
std::size_t on_header(char* data, std::size_t, std::size_t size, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  std::string_view line(data, size);
  if (line.starts_with("HTTP/")) {  // a new reply begins (after an interim one)
    x.response.headers.clear();
    x.head_complete = false;
    return size;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {  // the blank line that ends a header block; an interim reply's does not count
    x.head_complete = response_status(x.curl) >= 200;
    return size;
  }
  const auto colon = line.find(':');
  if (colon == line.npos) return size;
  // Only the blanks before the value are removed; "Name: \t x" is stored as "x", and blanks after
  // the value stay.
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  x.response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return size;
}

std::optional<std::uint64_t> declared_length(CURL* curl) {
  // libcurl answers -1 when the length is unknown, as with a chunked reply. A declared length of 0
  // is a real value and is passed on as 0.
  curl_off_t declared = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  if (declared < 0) return std::nullopt;
  return static_cast<std::uint64_t>(declared);
}

std::size_t on_write(char* data, std::size_t, std::size_t size, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  x.received += size;
  // Tested before the piece is kept or handed on, so the receiver never gets more than max_body.
  // With a limit of 10, pieces of 6 and 5 bytes make 11, and the second is refused whole.
  if (x.received > x.request.limits.max_body) {
    x.too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  const long status = response_status(x.curl);
  // A redirect's body is kept until we know whether the redirect is
  // followed (then it is dropped) or answered.
  if (!x.request.on_body || is_redirect(status)) {
    x.response.body.append(data, size);
  } else if (!report_head(x, status) || !x.request.on_body(std::string_view(data, size), declared_length(x.curl))) {
    x.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size;
}

// Before every connection is used: plain HTTP only to loopback addresses.
int on_prereq(void* user, char* primary_ip, char*, int, int) {
  auto& x = *static_cast<Exchange*>(user);
  const char* scheme = nullptr;
  curl_easy_getinfo(x.curl, CURLINFO_SCHEME, &scheme);
  if (scheme != nullptr && strcasecmp(scheme, "https") != 0 && !is_loopback(primary_ip)) {
    x.plain_http_refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// The header list libcurl sends: the caller's, and removals of the form
// Content-Type and the Expect header libcurl would add on its own.
Slist header_list(const std::vector<Header>& headers, bool drop_credentials) {
  curl_slist* list = nullptr;
  bool has_content_type = false;
  for (const Header& h : headers) {
    if (drop_credentials && is_credential(h)) continue;
    // A Content-Type from the caller, in any letter case, must suppress the removal line added
    // below the loop.
    has_content_type = has_content_type || equals_ignoring_case(h.name, "Content-Type");
    // "Name:" would remove the header; "Name;" sends it empty.
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    list = curl_slist_append(list, line.c_str());
  }
  if (!has_content_type) list = curl_slist_append(list, "Content-Type:");
  list = curl_slist_append(list, "Expect:");
  return Slist(list);
}

// Runs again for every hop, because send resets the handle after each one. libcurl copies the
// method's text but not the body, which must stay unchanged until the transfer has ended.
void set_method_and_body(CURL* c, const Request& request) {
  const bool custom = request.method != Method::Get && request.method != Method::Post;
  if (request.body) {
    // The explicit size lets the body hold NUL bytes; without it libcurl would measure the body as
    // a C string.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    // Setting the post fields makes the request a POST, so any other method, a GET with a body
    // included, has to put its own name back.
    if (request.method != Method::Post) {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, std::string(method_name(request.method)).c_str());
    }
  } else if (request.method == Method::Post) {
    // Sends an explicit empty body. A POST without post fields would make libcurl ask its read
    // callback, by default standard input, for data.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
  } else if (custom) {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, std::string(method_name(request.method)).c_str());
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
}

// libcurl's text for a failure, unless it repeats the address or its query,
// which may carry a token: then only the generic text of the code.
std::string failure_text(CURLcode code, const char* buffer, const std::string& url) {
  std::string text = buffer[0] != '\0' ? buffer : curl_easy_strerror(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const auto query = url.find('?');
  // For an address ending in "?key=abc", a text that contains "key=abc" is replaced even if the
  // rest of the address is absent. An empty query is not searched for, since an empty string is
  // found in every text.
  const bool leaks = (!url.empty() && text.find(url) != text.npos) ||
                     (query != url.npos && query + 1 < url.size() && text.find(url.substr(query + 1)) != text.npos);
  return leaks ? curl_easy_strerror(code) : text;
}

// The flags come first: for an abort from on_write or on_prereq libcurl reports just a general
// callback failure, which would otherwise end up as Transport.
Error transfer_error(CURLcode code, const Exchange& x, const char* buffer, const std::string& url) {
  // Two ways lead here: libcurl gives up early when the declared length exceeds the limit, and
  // on_write stops a body that grows past it.
  if (x.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return {Error::Kind::TooLarge, fmt::format("reply body larger than {} bytes", x.request.limits.max_body)};
  }
  if (x.stopped) return {Error::Kind::Stopped, "the receiver stopped the transfer"};
  if (x.plain_http_refused) return {Error::Kind::Refused, "plain HTTP is refused outside this machine"};
  if (code == CURLE_OPERATION_TIMEDOUT) return {Error::Kind::TimedOut, failure_text(code, buffer, url)};
  if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT) {
    return {Error::Kind::Refused, failure_text(code, buffer, url)};
  }
  return {Error::Kind::Transport, failure_text(code, buffer, url)};
}

}  // namespace

// The switch has no default, so a compiler can warn about an enumerator without a case; the final
// return serves values outside the enumeration.
std::string_view method_name(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Patch: return "PATCH";
    case Method::Put: return "PUT";
    case Method::Delete: return "DELETE";
    case Method::Mkcol: return "MKCOL";
    case Method::Propfind: return "PROPFIND";
  }
  return "GET";
}

std::string_view reason_phrase(int status) {
  // The registered codes (RFC 9110 and its neighbours), as IANA lists them.
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
  }
  // A code that is not listed, such as 299, has an empty phrase.
  return "";
}

// With repeated headers the first one received wins; the others can be read from `headers`. The
// view points into this Response and ends with it.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (equals_ignoring_case(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

base::Result<Client, Error> Client::create() {
  global_init();
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return base::unexpected(Error{Error::Kind::Transport, "the HTTP client cannot be set up"});
  // The Client takes ownership of the handle and its destructor cleans it up.
  return Client(handle);
}

// The source is left with a null handle, which its destructor skips and send answers with an
// error.
Client::Client(Client&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Client& Client::operator=(Client&& other) noexcept {
  // Without this test a self-assignment would clean up the handle and then keep the dead pointer.
  if (this != &other) {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Client::~Client() {
  if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

// Checks that need no network come first, then one pass of the loop per hop. A libcurl handle
// serves one transfer at a time, so a Client must not run two sends at once, whether from another
// thread or from a request's own callbacks.
base::Result<Response, Error> Client::send(const Request& request) {
  if (handle_ == nullptr) return base::unexpected(Error{Error::Kind::Transport, "the HTTP client was moved away"});
  if (!std::all_of(request.headers.begin(), request.headers.end(), is_sendable)) {
    return base::unexpected(Error{Error::Kind::Refused, "a header name or value holds a line break or NUL"});
  }
  const Limits& limits = request.limits;
  // Either limit is enough, since each of them ends a silent transfer; a connect limit alone does
  // not count, as it stops applying once connected.
  if (limits.total.count() <= 0 && limits.stall.count() <= 0) {
    return base::unexpected(Error{Error::Kind::Refused, "the request has no time limit"});
  }
  const bool https_only = request.schemes == Schemes::HttpsOnly;
  const bool check_plain_http = https_only && request.loopback_http;
  // When loopback_http widens an HttpsOnly request to both schemes, on_prereq narrows plain HTTP
  // down to loopback again.
  const char* protocols = https_only && !request.loopback_http ? "https" : "http,https";
  // Fixed once before the loop, so redirects share the total limit instead of starting it anew.
  const auto deadline = std::chrono::steady_clock::now() + limits.total;

  CURL* c = handle_;
  std::string url = request.url;
  const std::optional<Origin> first_origin = origin_of(url);
  // Once set it stays set: in a chain from origin A to B and back to A, the third request still
  // goes without credentials.
  bool drop_credentials = false;
  for (int redirects = 0;; ++redirects) {
    // A new Exchange per hop starts the byte count, flags and headers afresh, so max_body applies
    // to each hop by itself.
    Exchange x{request, c, {}};
    // Starts empty because libcurl may fail without writing a text; failure_text then falls back
    // to the code's general one.
    char error[CURL_ERROR_SIZE] = "";
    // libcurl keeps the pointer and does not copy the list, so it must live until the transfer is
    // over.
    const Slist headers = header_list(request.headers, drop_credentials);

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
    // several threads run.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    set_method_and_body(c, request);
    if (limits.total.count() > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // At least 1, because libcurl takes 0 as no limit. With a total of 30 s and 12 s spent on
      // earlier hops, 18000 ms are left; a deadline already passed gives 1 ms and so a timeout.
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, left.count())));
    }
    if (limits.connect.count() > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    if (limits.stall.count() > 0) {
      // Fewer than 1 byte per second over the stall time ends the transfer, so a slow but moving
      // one goes on.
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
    }
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    if (check_plain_http) {
      curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, on_prereq);
      curl_easy_setopt(c, CURLOPT_PREREQDATA, &x);
    }

    const CURLcode code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    std::optional<std::string> next;
    // Since libcurl is not told to follow redirects, it offers the target here, already resolved
    // to an absolute address. The text belongs to the handle, so it is copied before the reset and
    // the next hop.
    if (const char* location = nullptr; request.redirects != Redirects::None && is_redirect(status) &&
                                        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
                                        location != nullptr) {
      next = location;
    }
    std::optional<std::uint64_t> declared = declared_length(c);
    // Nothing of this exchange (buffers, callbacks, the body) may stay
    // referenced by the handle once the call returns. The reset keeps the
    // connections for the next request of the operation.
    curl_easy_reset(c);
    if (code != CURLE_OK) {
      Error failure = transfer_error(code, x, error, url);
      // A failure after the header block, such as a body over the limit, still gives the caller
      // the status and headers. The partial body is dropped.
      if (x.head_complete) failure.head = Response{static_cast<int>(status), std::move(x.response.headers), {}};
      return base::unexpected(std::move(failure));
    }
    x.response.status = static_cast<int>(status);

    if (next) {
      const std::optional<Origin> to = origin_of(*next);
      bool follow = false;
      if (request.redirects == Redirects::SameOrigin) {
        // A redirect to another origin is no error in this mode: the redirect reply itself becomes
        // the answer.
        follow = to && first_origin && *to == *first_origin;
      } else if (to && (to->scheme == "https" || (to->scheme == "http" && check_plain_http))) {
        follow = true;
        drop_credentials = drop_credentials || !first_origin || !(*to == *first_origin);
      } else {
        return base::unexpected(Error{Error::Kind::Refused, "a redirect to an address that is not HTTPS"});
      }
      if (follow) {
        // `redirects` counts those already followed, so five are followed, making six requests,
        // and a sixth redirect fails.
        if (redirects == kMaxRedirects) {
          return base::unexpected(Error{Error::Kind::Transport, fmt::format("more than {} redirects", kMaxRedirects)});
        }
        url = *std::move(next);
        continue;
      }
    }
    // With a sink set, a body is left here only when on_write held back a redirect's and the
    // redirect is not followed. It is delivered in one piece, with the length read before the
    // reset.
    if (request.on_body && !x.response.body.empty()) {
      if (!report_head(x, status) || !request.on_body(x.response.body, declared)) {
        return base::unexpected(Error{Error::Kind::Stopped, "the receiver stopped the transfer"});
      }
      // The sink has had the body, so the returned Response does not carry it a second time.
      x.response.body.clear();
    }
    return std::move(x.response);
  }
}

}  // namespace mq::net
