// Records exchanged with the gist services (GitHub and Gitee): the replies
// read from them (a gist, a file of a gist, the signed-in user), the request
// bodies written to them, and the user record get_cloud_user returns.
//
// Each service has its own reply types, with the same members and rules; only
// their names differ (they appear in failure texts: "struct GiteeGist").
// Member names are the services' snake_case names. Replies: unknown members
// are skipped whatever their type; no member has a reading fallback. Bodies
// are written compact; within a `files` object the entries come in the map's
// order, which the services do not rely on.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "records/kit.hpp"

namespace mq::records {

enum class GistService { GitHub, Gitee };

// One entry of a gist's `files`; the service may leave out any member.
template <GistService S>
struct GistFile {
  std::optional<std::int64_t> size;
  std::optional<std::string> raw_url;
  std::optional<std::string> type;
  std::optional<std::string> content;

  static const RecordDef& json_def();
  friend bool operator==(const GistFile&, const GistFile&) = default;
};

// One gist as a service returns it; one snippet of the library. The
// description carries the snippet's description and its files' settings.
template <GistService S>
struct Gist {
  std::string id;
  std::optional<std::string> description;
  std::map<std::string, GistFile<S>> files;  // by file name
  std::string html_url;
  bool is_public = false;                 // `public`
  std::optional<std::string> updated_at;  // the service's date-time text

  static const RecordDef& json_def();
  friend bool operator==(const Gist&, const Gist&) = default;
};

// The signed-in account. Written, it is the result of get_cloud_user for
// either service.
template <GistService S>
struct GistUser {
  std::string login;
  std::optional<std::string> email;  // when the service discloses it
  std::optional<std::string> avatar_url;

  static const RecordDef& json_def();
  friend bool operator==(const GistUser&, const GistUser&) = default;
};

using GitHubGistFile = GistFile<GistService::GitHub>;
using GiteeGistFile = GistFile<GistService::Gitee>;
using GitHubGist = Gist<GistService::GitHub>;
using GiteeGist = Gist<GistService::Gitee>;
using GitHubUser = GistUser<GistService::GitHub>;
using GiteeUser = GistUser<GistService::Gitee>;

// A file of a create body (both services).
struct GistFileContent {
  std::optional<std::string> content;  // written as null when absent

  static const RecordDef& json_def();
  friend bool operator==(const GistFileContent&, const GistFileContent&) = default;
};

// A file to write in an update body; an absent entry (null) removes the file.
struct GistFileUpdate {
  std::string content;

  static const RecordDef& json_def();
  friend bool operator==(const GistFileUpdate&, const GistFileUpdate&) = default;
};

// The body that creates a gist at GitHub.
struct CreateGistRequest {
  std::string description;
  bool is_public = false;
  std::map<std::string, GistFileContent> files;

  static const RecordDef& json_def();
  friend bool operator==(const CreateGistRequest&, const CreateGistRequest&) = default;
};

// The body that changes a gist at GitHub.
struct UpdateGistRequest {
  std::string description;
  std::map<std::string, std::optional<GistFileUpdate>> files;  // null: remove

  static const RecordDef& json_def();
  friend bool operator==(const UpdateGistRequest&, const UpdateGistRequest&) = default;
};

// The body that creates a gist at Gitee, which takes the token in the body.
struct GiteeCreateGistRequest {
  std::string access_token;
  std::string description;
  bool is_public = false;
  std::map<std::string, GistFileContent> files;

  static const RecordDef& json_def();
  friend bool operator==(const GiteeCreateGistRequest&, const GiteeCreateGistRequest&) = default;
};

// The body that changes a gist at Gitee.
struct GiteeUpdateGistRequest {
  std::string access_token;
  std::string description;
  std::map<std::string, std::optional<GistFileUpdate>> files;  // null: remove

  static const RecordDef& json_def();
  friend bool operator==(const GiteeUpdateGistRequest&, const GiteeUpdateGistRequest&) = default;
};

// The body that deletes a gist at Gitee.
struct GiteeTokenBody {
  std::string access_token;

  static const RecordDef& json_def();
  friend bool operator==(const GiteeTokenBody&, const GiteeTokenBody&) = default;
};

}  // namespace mq::records
