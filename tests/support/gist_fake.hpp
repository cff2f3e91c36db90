// A fake of both gist services on a LoopbackServer, for the tests and the
// benchmark of cloud sync. Each service keeps its own gists:
//
//   GitHub at github_base():  Authorization "Bearer {token}" on every request
//     GET /gists?page&per_page (no file contents), GET /gists/{id}, GET /user,
//     POST /gists (201), PATCH /gists/{id} (200), DELETE /gists/{id} (204)
//   Gitee at gitee_base() (".../api/v5"): access_token in the query of reads
//     and as a member of every write body
//     GET /gists?access_token&page&per_page (with contents), GET /user,
//     POST /gists (201), PATCH /gists/{id} (200), DELETE /gists/{id} (204)
//
// A request without the token is answered 401; an unknown gist 404. A
// write with files mapped to null removes those files; a gist's updated_at
// is the time of its last write, in whole seconds, "Z" form.
//
// Scripting: script() adds a rule for the next request of a method (and,
// optionally, a path ending): answer this status and body instead, or act
// and then hold the reply until its Gate is released. Rules are used once,
// in the order given. log() has every request as received.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/loopback_server.hpp"

namespace mq::testing {

class GistFake {
 public:
  enum class Flavor { GitHub, Gitee };

  struct StoredGist {
    std::string id;
    std::string description;
    std::map<std::string, std::string> files;
    bool is_public = false;
    std::string updated_at;
  };

  struct Rule {
    std::string method;                  // "POST", "PATCH", ...
    std::string path_suffix{};           // empty: any path
    std::optional<int> status{};         // answer this instead of acting
    std::string body{};                  // with the status
    std::shared_ptr<Gate> hold{};        // act, then hold the reply here
    bool cut = false;                    // a 200 whose connection ends mid-body
  };

  explicit GistFake(std::string token = "tok-secret");

  std::string github_base() const { return server_.url("/github"); }
  std::string gitee_base() const { return server_.url("/gitee/api/v5"); }
  const std::string& token() const { return token_; }

  // Adds a gist as though made by a client; returns its id.
  std::string add_gist(Flavor flavor, std::string description, std::map<std::string, std::string> files,
                       bool is_public = false);
  // Replaces a gist's files as though changed on the service's site.
  void set_files(Flavor flavor, const std::string& id, std::map<std::string, std::string> files);
  // Stored gists in creation order.
  std::vector<StoredGist> gists(Flavor flavor) const;
  std::optional<StoredGist> gist(Flavor flavor, const std::string& id) const;

  void script(Rule rule);

  std::vector<HttpRequest> log() const { return server_.log(); }
  void clear_log() { server_.clear_log(); }
  // POST, PATCH and DELETE requests received since the last clear_log.
  int writes() const;

 private:
  struct Service {
    std::map<std::string, StoredGist> gists;  // ids are fixed-width: in creation order
    int next_id = 1;
  };
  std::optional<HttpResponse> answer(const HttpRequest& request);
  HttpResponse act(Flavor flavor, const std::string& path, const HttpRequest& request);
  std::string gist_json(Flavor flavor, const StoredGist& gist, bool with_content) const;
  std::string new_id(Flavor flavor);

  std::string token_;
  mutable std::mutex mutex_;
  std::map<Flavor, Service> services_;
  std::vector<Rule> rules_;
  LoopbackServer server_;
};

}  // namespace mq::testing
