// GitHub Gists: the header set of every request, the reads (one gist, the
// listing, the signed-in user) and the three writes.
//
//   read one gist   GET    /gists/{id}                       200; 401 auth; 404 not found
//   list a page     GET    /gists?page={}&per_page=100        200
//   the user        GET    /user                              200
//   create          POST   /gists         CreateGistRequest   201
//   update          PATCH  /gists/{id}    UpdateGistRequest   200; 404 not found
//   delete          DELETE /gists/{id}                        204 or 404
//
// The listing carries no file contents: each listed gist is read whole, and
// one that cannot be read is left out with a warning.
//
// Thread-safety: as the GistApiClient each call is given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/http.hpp"
#include "records/gist.hpp"
#include "sync/gist_api.hpp"

namespace mq::sync::github {

// Authorization "Bearer {token}" (left out when that is no valid header
// value: a byte 0x00-0x08, 0x0A-0x1F or 0x7F), Accept, User-Agent and the
// API version, in that order.
std::vector<net::Header> with_api_headers(std::string_view token);

SyncResult<records::GitHubGist> get_gist(GistApiClient& client, const std::string& base, std::string_view id);
SyncResult<std::vector<Gist>> list_all_gists(GistApiClient& client, const std::string& base);
SyncResult<records::GiteeUser> get_user(GistApiClient& client, const std::string& base);

class Service final : public GistService {
 public:
  Service(GistApiClient& client, std::string base) : client_(client), base_(std::move(base)) {}
  SyncResult<Gist> create_gist(const std::string& description, bool is_public, const FileMap& files) override;
  SyncResult<Gist> update_gist(const std::string& id, const std::string& description, const FileMap& files) override;
  SyncResult<void> delete_gist(const std::string& id) override;

 private:
  GistApiClient& client_;
  std::string base_;
};

}  // namespace mq::sync::github
