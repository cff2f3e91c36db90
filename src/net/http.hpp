// The program's one HTTP client: every request the program sends to another
// machine (the gist services, WebDAV servers, sign-in token endpoints,
// downloads) goes through a net::Client, over libcurl's easy interface.
//
// One Client is one libcurl handle, made for one operation (a push, a pull,
// a backup) and dropped when it ends; its requests go one after the other
// and reuse its connections. Nothing outlives the Client.
//
// What a request sends and nothing else:
// - the method, the address and the caller's headers, in the caller's order;
//   of libcurl's own headers only Host, Accept (unless the caller sets one)
//   and the body's length. libcurl's form Content-Type and its
//   "Expect: 100-continue" are never sent: a body's Content-Type is the
//   caller's to set. A header whose name or value holds CR, LF or NUL is
//   refused before anything is sent.
// - the body, when the request has one, with its length.
//
// Limits are the caller's (Limits): a time for the whole request, redirects
// included, or a connect time plus a stall time (no byte in either
// direction for that long), and a cap on the reply body (a larger declared
// length is refused at once, an undeclared one as soon as the cap is
// passed). A request must have the total or the stall limit.
//
// Addresses: http and https only (Schemes), never file: or another scheme.
// HttpsOnly refuses plain HTTP, except to a loopback address when the
// request allows it (tests of the downloads, which the program never
// allows).
//
// Redirects (301, 302, 303, 307, 308 with a Location), at most 5, by the
// request's Redirects:
// - SameOrigin: followed only to the same scheme, host and port, with the
//   method, headers and body kept; any other is answered as it is (its
//   status, headers and body), so a credential never reaches another origin.
// - AnyHttpsHost: followed to any https address (plain HTTP to loopback when
//   allowed); on a change of origin the caller's Authorization and Cookie
//   headers are left behind.
// - None: every redirect is answered as it is.
// A sixth redirect fails the request.
//
// Errors carry libcurl's description of the failure, never the request's
// address: a token may sit in its query. The status of a reply is no error:
// any status is a Response. A failure after a reply's header block had
// arrived (its body cut short, too large or stopped) keeps that status and
// those headers (Error::head), so a caller can tell it from a failure to
// connect or to receive the reply at all.
//
// Thread-safety: a Client serves one thread at a time; distinct Clients are
// independent. libcurl's global set-up runs once, on the first Client.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mq::net {

enum class Method { Get, Post, Patch, Put, Delete, Mkcol, Propfind };

// "GET", "POST", ... as sent.
std::string_view method_name(Method method);

struct Header {
  std::string name;
  std::string value;
  friend bool operator==(const Header&, const Header&) = default;
};

enum class Schemes { HttpAndHttps, HttpsOnly };

enum class Redirects { SameOrigin, AnyHttpsHost, None };

struct Limits {
  std::chrono::milliseconds total{0};    // the whole request, redirects included; 0: none
  std::chrono::milliseconds connect{0};  // each connection; 0: libcurl's default
  std::chrono::seconds stall{0};         // no byte for this long ends it; 0: none
  std::uint64_t max_body = 0;            // the reply body's cap in bytes
};

// Receives the reply body piece by piece as it arrives, with the length the
// server declared (none when it declared none); false stops the request
// (Error::Kind::Stopped). Bodies of redirects that are followed never reach
// it.
using BodySink = std::function<bool(std::string_view piece, std::optional<std::uint64_t> declared)>;

// Told the status and headers of the reply whose body goes to the BodySink,
// just before its first piece (a reply without a body never calls it);
// false stops the request (Error::Kind::Stopped) before any piece arrives.
using HeadCheck = std::function<bool(int status, const std::vector<Header>& headers)>;

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<Header> headers{};
  std::optional<std::string> body{};  // none: no body and no length
  Limits limits{};
  Schemes schemes = Schemes::HttpAndHttps;
  bool loopback_http = false;  // with HttpsOnly: plain HTTP to 127.0.0.0/8 and ::1 too
  Redirects redirects = Redirects::SameOrigin;
  BodySink on_body{};  // none: the body is collected into Response::body
  HeadCheck on_head{};
};

struct Response {
  int status = 0;
  std::vector<Header> headers;  // of the reply answered, names as the server wrote them
  std::string body;             // empty when the request had a BodySink

  // The first header of that name, compared without ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct Error {
  enum class Kind {
    Refused,    // not sent, or not followed: scheme, address, header, limits
    Transport,  // could not connect, send or read; a broken reply; too many redirects
    TimedOut,   // the total or the stall limit
    TooLarge,   // the reply body is over the cap
    Stopped,    // the BodySink asked to stop
  };
  Kind kind = Kind::Transport;
  std::string message;  // libcurl's description or ours; never the address
  // The status and headers (no body) when the reply's header block had
  // arrived before the failure; none when it had not.
  std::optional<Response> head{};
};

// The standard reason phrase of a status ("Not Found" for 404), from our own
// table of the registered codes; empty for any other number.
std::string_view reason_phrase(int status);

class Client {
 public:
  // A client with a handle of its own; fails when libcurl cannot make one.
  static base::Result<Client, Error> create();

  Client(Client&& other) noexcept;
  Client& operator=(Client&& other) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // Sends the request, follows its redirects and answers the last reply.
  base::Result<Response, Error> send(const Request& request);

 private:
  explicit Client(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;  // libcurl's easy handle
};

}  // namespace mq::net
