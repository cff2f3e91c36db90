/*
 * Holds the JSON name tables for gist replies and request bodies. The reply tables are templates
 * over the service, so GitHub and Gitee share one member list and differ only in the record name
 * that pick chooses. The request bodies are separate plain records, because the Gitee ones also
 * carry an access token. Each table is a function-local static, built on first use and then handed
 * out by reference.
 */
#include "records/gist.hpp"

namespace mq::records {
namespace {

// Everything other than GitHub gets the Gitee text, so a further service needs its own branch
// here.
constexpr std::string_view pick(GistService s, std::string_view github, std::string_view gitee) {
  return s == GistService::GitHub ? github : gitee;
}

}  // namespace

template <GistService S>
const RecordDef& GistFile<S>::json_def() {
  // Each instantiation has its own static, so the two services never share a table or a name.
  static const RecordDef def = RecordDef::of<GistFile>(pick(S, "GitHubGistFile", "GiteeGistFile"), {
      optional<&GistFile::size>("size"),
      optional<&GistFile::raw_url>("raw_url"),
      optional<&GistFile::type>("type"),
      optional<&GistFile::content>("content"),
  });
  return def;
}

template <GistService S>
const RecordDef& Gist<S>::json_def() {
  // The member is is_public because `public`, its JSON name, is a C++ keyword.
  static const RecordDef def = RecordDef::of<Gist>(pick(S, "GitHubGist", "GiteeGist"), {
      required<&Gist::id>("id"),
      optional<&Gist::description>("description"),
      required<&Gist::files>("files"),
      required<&Gist::html_url>("html_url"),
      required<&Gist::is_public>("public"),
      optional<&Gist::updated_at>("updated_at"),
  });
  return def;
}

template <GistService S>
const RecordDef& GistUser<S>::json_def() {
  static const RecordDef def = RecordDef::of<GistUser>(pick(S, "GitHubUser", "GiteeUser"), {
      required<&GistUser::login>("login"),
      optional<&GistUser::email>("email"),
      optional<&GistUser::avatar_url>("avatar_url"),
  });
  return def;
}

// The template bodies are visible only in this source, so other sources link against these six
// instantiations. A new service needs its own three, or its json_def calls fail to link.
template struct GistFile<GistService::GitHub>;
template struct GistFile<GistService::Gitee>;
template struct Gist<GistService::GitHub>;
template struct Gist<GistService::Gitee>;
template struct GistUser<GistService::GitHub>;
template struct GistUser<GistService::Gitee>;

const RecordDef& GistFileContent::json_def() {
  // Content is optional here but required in GistFileUpdate, where a null map entry takes the
  // place of absent content.
  static const RecordDef def = RecordDef::of<GistFileContent>("GistFileContent", {
      optional<&GistFileContent::content>("content"),
  });
  return def;
}

const RecordDef& GistFileUpdate::json_def() {
  static const RecordDef def = RecordDef::of<GistFileUpdate>("GistFileUpdate", {
      required<&GistFileUpdate::content>("content"),
  });
  return def;
}

const RecordDef& CreateGistRequest::json_def() {
  static const RecordDef def = RecordDef::of<CreateGistRequest>("CreateGistRequest", {
      required<&CreateGistRequest::description>("description"),
      required<&CreateGistRequest::is_public>("public"),
      required<&CreateGistRequest::files>("files"),
  });
  return def;
}

const RecordDef& UpdateGistRequest::json_def() {
  // There is no `public` member, so an update body says nothing about visibility.
  static const RecordDef def = RecordDef::of<UpdateGistRequest>("UpdateGistRequest", {
      required<&UpdateGistRequest::description>("description"),
      required<&UpdateGistRequest::files>("files"),
  });
  return def;
}

const RecordDef& GiteeCreateGistRequest::json_def() {
  // Repeats the members of CreateGistRequest after the token. The tables are independent, so a
  // member added to one must be added to the other by hand.
  static const RecordDef def = RecordDef::of<GiteeCreateGistRequest>("GiteeCreateGistRequest", {
      required<&GiteeCreateGistRequest::access_token>("access_token"),
      required<&GiteeCreateGistRequest::description>("description"),
      required<&GiteeCreateGistRequest::is_public>("public"),
      required<&GiteeCreateGistRequest::files>("files"),
  });
  return def;
}

const RecordDef& GiteeUpdateGistRequest::json_def() {
  static const RecordDef def = RecordDef::of<GiteeUpdateGistRequest>("GiteeUpdateGistRequest", {
      required<&GiteeUpdateGistRequest::access_token>("access_token"),
      required<&GiteeUpdateGistRequest::description>("description"),
      required<&GiteeUpdateGistRequest::files>("files"),
  });
  return def;
}

const RecordDef& GiteeTokenBody::json_def() {
  static const RecordDef def = RecordDef::of<GiteeTokenBody>("GiteeTokenBody", {
      required<&GiteeTokenBody::access_token>("access_token"),
  });
  return def;
}

}  // namespace mq::records
