// Gitee Gists: the reads (the listing with the contents, the signed-in user)
// and the three writes. The token never travels in a header: reads carry it
// percent-encoded as the query value `access_token`, writes as the first
// member `access_token` of their JSON body. Every request carries only the
// header Content-Type "application/json" of its own.
//
//   list a page  GET    /gists?access_token={}&page={}&per_page=20   200
//   the user     GET    /user?access_token={}                        200
//   create       POST   /gists        GiteeCreateGistRequest         200 or 201
//   update       PATCH  /gists/{id}   GiteeUpdateGistRequest         200; 404 not found
//   delete       DELETE /gists/{id}   GiteeTokenBody                 200, 204 or 404
//
// Thread-safety: as the GistApiClient each call is given.
#pragma once

#include <string>
#include <vector>

#include "net/http.hpp"
#include "records/gist.hpp"
#include "sync/gist_api.hpp"

namespace mq::sync::gitee {

std::vector<net::Header> json_headers();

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

}  // namespace mq::sync::gitee
