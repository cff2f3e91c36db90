/*
 * Answers the requests a LoopbackServer receives as two gist services would, from gists kept in
 * memory. Each request goes from the server's connection thread to answer(), which picks the
 * service by path prefix, takes a matching scripted rule, checks the token and lets act() read or
 * change the store. Tests and connection threads share the gists and rules under mutex_. That
 * mutex is not recursive, so new_id() and gist_json() take no lock of their own; new_id() counts
 * on its caller holding it.
 */
#include "support/gist_fake.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

namespace mq::testing {
namespace {

using Json = nlohmann::json;

// Floored to whole seconds, so no fraction is printed: 12:00:05.9 becomes "12:00:05Z". Two writes
// within one second therefore carry the same time.
std::string now_z() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", now);
}

HttpResponse reply(int status, std::string body = {}) { return HttpResponse{.status = status, .body = std::move(body)}; }

// Each member of `files` (name to {"content": text} or null) applied to `gist`.
void apply_files(GistFake::StoredGist& gist, const Json& files) {
  // A files member of another shape leaves the gist's files alone. Names that are not listed are
  // kept too, so a PATCH changes just the files it names.
  if (!files.is_object()) return;
  for (const auto& [name, file] : files.items()) {
    if (file.is_null()) {
      gist.files.erase(name);
    } else if (file.is_object() && file.contains("content") && file["content"].is_string()) {
      gist.files[name] = file["content"].get<std::string>();
    }
  }
}

}  // namespace

GistFake::GistFake(std::string token) : token_(std::move(token)) {
  // Both entries exist from the start because gists() and gist() are const and use at(), which
  // would throw for a service not yet made. The handler is set last: server_ already accepts
  // connections here, and a request must find both services.
  services_[Flavor::GitHub];
  services_[Flavor::Gitee];
  server_.handle([this](const HttpRequest& request) { return answer(request); });
}

// The counter is padded to 30 hex digits, so number 16 ends in "10" and sorts after number 15,
// which ends in "0f". Without the padding the map's text order would part from creation order.
std::string GistFake::new_id(Flavor flavor) {
  Service& service = services_[flavor];
  return fmt::format("{}{:030x}", flavor == Flavor::GitHub ? "gh" : "ge", service.next_id++);
}

std::string GistFake::add_gist(Flavor flavor, std::string description, std::map<std::string, std::string> files,
                               bool is_public) {
  std::lock_guard lock(mutex_);
  StoredGist gist{.id = new_id(flavor),
                  .description = std::move(description),
                  .files = std::move(files),
                  .is_public = is_public,
                  .updated_at = now_z()};
  services_[flavor].gists.emplace(gist.id, gist);
  return gist.id;
}

void GistFake::set_files(Flavor flavor, const std::string& id, std::map<std::string, std::string> files) {
  std::lock_guard lock(mutex_);
  // An unknown id changes nothing and reports nothing.
  if (auto found = services_[flavor].gists.find(id); found != services_[flavor].gists.end()) {
    found->second.files = std::move(files);
    found->second.updated_at = now_z();
  }
}

std::vector<GistFake::StoredGist> GistFake::gists(Flavor flavor) const {
  std::lock_guard lock(mutex_);
  std::vector<StoredGist> out;
  for (const auto& [id, gist] : services_.at(flavor).gists) out.push_back(gist);
  return out;
}

std::optional<GistFake::StoredGist> GistFake::gist(Flavor flavor, const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto& gists = services_.at(flavor).gists;
  const auto found = gists.find(id);
  return found == gists.end() ? std::nullopt : std::optional(found->second);
}

void GistFake::script(Rule rule) {
  std::lock_guard lock(mutex_);
  rules_.push_back(std::move(rule));
}

// Counted from the server's log, so writes to both services are included, as are those answered
// 401 or by a scripted rule.
int GistFake::writes() const {
  const auto requests = server_.log();
  return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const HttpRequest& r) {
    return r.method == "POST" || r.method == "PATCH" || r.method == "DELETE";
  }));
}

std::string GistFake::gist_json(Flavor flavor, const StoredGist& gist, bool with_content) const {
  Json files = Json::object();
  for (const auto& [name, content] : gist.files) {
    Json file = {{"filename", name},
                 {"type", "text/plain"},
                 {"raw_url", fmt::format("https://gist.example/raw/{}/{}", gist.id, name)},
                 {"size", content.size()}};
    if (with_content) file["content"] = content;
    files[name] = std::move(file);
  }
  Json out = {{"id", gist.id},
              {"description", gist.description},
              {"files", std::move(files)},
              {"html_url", fmt::format("https://gist.example/{}/{}", flavor == Flavor::GitHub ? "gh" : "ge", gist.id)},
              {"public", gist.is_public},
              {"updated_at", gist.updated_at},
              {"owner", {{"login", "someone"}}}};
  return out.dump();
}

std::optional<HttpResponse> GistFake::answer(const HttpRequest& request) {
  static constexpr std::string_view kGitHub = "/github";
  static constexpr std::string_view kGitee = "/gitee/api/v5";
  Flavor flavor;
  std::string path;
  if (request.path.starts_with(kGitHub)) {
    flavor = Flavor::GitHub;
    path = request.path.substr(kGitHub.size());
  } else if (request.path.starts_with(kGitee)) {
    flavor = Flavor::Gitee;
    path = request.path.substr(kGitee.size());
  } else {
    return std::nullopt;
  }

  std::optional<Rule> rule;
  {
    std::lock_guard lock(mutex_);
    // The earliest matching rule wins, and the suffix is tested against the whole path without its
    // query. "/gists" fits both "/github/gists" and "/gitee/api/v5/gists", so either service can
    // use up such a rule.
    const auto found = std::find_if(rules_.begin(), rules_.end(), [&](const Rule& r) {
      return r.method == request.method && request.path.ends_with(r.path_suffix);
    });
    if (found != rules_.end()) {
      rule = std::move(*found);
      rules_.erase(found);
    }
  }
  // The client is promised 4096 bytes and gets two. This and a scripted status come before the
  // token check and act(), so the store stays unchanged and a hold in the same rule has no effect.
  if (rule && rule->cut) {
    return HttpResponse{.status = 200, .body = "[{", .content_length = 4096, .cut_after = std::size_t{2}};
  }
  if (rule && rule->status) return reply(*rule->status, rule->body);

  // The token: a header at GitHub; the query or the body at Gitee.
  bool authorised = false;
  if (flavor == Flavor::GitHub) {
    authorised = request.header("Authorization") == "Bearer " + token_;
  } else if (request.method == "GET") {
    authorised = request.query_value("access_token") == token_;
  } else {
    // Unparsable text gives a discarded value instead of an exception; it is not an object, so the
    // answer is 401 and act() is not reached. A DELETE needs the token in its body too.
    const Json body = Json::parse(request.body, nullptr, false);
    authorised = body.is_object() && body.contains("access_token") && body["access_token"] == token_;
  }
  HttpResponse response = authorised ? act(flavor, path, request) : reply(401, R"({"message":"Bad credentials"})");
  // Attached after act() has run: while the client waits at the gate, the store already shows the
  // write, and mutex_ is free for the test to look.
  if (rule) response.hold = rule->hold;
  return response;
}

HttpResponse GistFake::act(Flavor flavor, const std::string& path, const HttpRequest& request) {
  std::lock_guard lock(mutex_);
  Service& service = services_[flavor];
  if (request.method == "GET" && path == "/user") {
    return reply(200, R"({"login":"fake-user","email":null,"avatar_url":"https://avatars.example/u.png"})");
  }
  if (request.method == "GET" && path == "/gists") {
    const std::size_t page = std::stoul(request.query_value("page").value_or("1"));
    const std::size_t per_page = std::stoul(request.query_value("per_page").value_or("30"));
    Json list = Json::array();
    // Pages count from 1: page 2 with 10 per page skips 10 gists. A page past the end gives an
    // empty list.
    const std::size_t first = (page - 1) * per_page;
    auto it = service.gists.begin();
    for (std::size_t i = 0; i < first && it != service.gists.end(); ++i) ++it;
    for (std::size_t n = 0; n < per_page && it != service.gists.end(); ++n, ++it) {
      // gist_json() returns text, so it is parsed back to go in as an object and not as a quoted
      // string.
      list.push_back(Json::parse(gist_json(flavor, it->second, flavor == Flavor::Gitee)));
    }
    return reply(200, list.dump());
  }
  if (request.method == "POST" && path == "/gists") {
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object()) return reply(400, R"({"message":"Problems parsing JSON"})");
    StoredGist gist{.id = new_id(flavor),
                    .description = body.value("description", ""),
                    .files = {},
                    .is_public = body.value("public", false),
                    .updated_at = now_z()};
    apply_files(gist, body.value("files", Json::object()));
    service.gists.emplace(gist.id, gist);
    return reply(201, gist_json(flavor, gist, true));
  }
  if (!path.starts_with("/gists/")) return reply(404, R"({"message":"Not Found"})");
  const std::string id = path.substr(7);
  const auto entry = service.gists.find(id);
  if (entry == service.gists.end()) return reply(404, R"({"message":"Not Found"})");
  StoredGist* found = &entry->second;
  if (request.method == "GET") return reply(200, gist_json(flavor, *found, true));
  if (request.method == "PATCH") {
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object()) return reply(400, R"({"message":"Problems parsing JSON"})");
    if (body.contains("description")) found->description = body.value("description", "");
    apply_files(*found, body.value("files", Json::object()));
    found->updated_at = now_z();
    return reply(200, gist_json(flavor, *found, true));
  }
  if (request.method == "DELETE") {
    // The counter does not go back, so a deleted gist's id is not given out again.
    service.gists.erase(entry);
    return reply(204);
  }
  return reply(404, R"({"message":"Not Found"})");
}

}  // namespace mq::testing
