/*
 * Runs the push, pull and full sync of the signed-in cloud account and turns their counts into
 * reports. The public calls take the process-wide mutex and hand over to the `_locked` functions,
 * which expect it to be held already. Each half reads the settings through select_account, which
 * yields the account type, the service and a client carrying the token. A push gives a service
 * adapter to gist::upload_pending; a pull lists the gists and feeds them one by one to a
 * gist::Importer. Errors that stop a run return at once, while single failures only raise
 * `failed`.
 */
#include "sync/cloud.hpp"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include "base/log.hpp"
#include "db/library_reads.hpp"
#include "sync/gist.hpp"
#include "sync/gist_import.hpp"
#include "sync/gitee.hpp"
#include "sync/github.hpp"

namespace mq::sync {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::sync";
constexpr std::string_view kGistTarget = "mirabelquill_lib::sync::gist";

// Held for a whole push, pull or full sync.
std::mutex& gist_operation_mutex() {
  // A function-local static is built on first use, and the language makes that first use safe when
  // several threads arrive together.
  static std::mutex mutex;
  return mutex;
}

records::SyncError local_refused() {
  return records::SyncError::invalid_account_type("local account doesn't support cloud sync");
}

enum class Service { GitHub, Gitee };

struct Account {
  std::string type;
  Service service;
  GistApiClient client;
};

// The settings' account and a client for it. `start_line` is logged with the
// account type as stored, before it is examined.
SyncResult<Account> select_account(db::Database& db, fmt::format_string<std::string&> start_line) {
  MQ_TRY(auto config, db.get_config());
  MQ_INFO(kTarget, start_line, config.account_type);
  // Points into `config`, which lives until the function returns, so the token is not copied
  // before the client is made.
  const std::optional<std::string>* token = nullptr;
  Service service = Service::GitHub;
  if (config.account_type == "github") {
    token = &config.github_token;
  } else if (config.account_type == "gitee") {
    token = &config.gitee_token;
    service = Service::Gitee;
  } else if (config.account_type == "local") {
    return base::unexpected(local_refused());
  } else {
    return base::unexpected(records::SyncError::invalid_account_type(config.account_type));
  }
  // This catches an absent token only. An empty one passes here and is refused by
  // GistApiClient::create with the same error.
  if (!*token) return base::unexpected(records::SyncError::not_configured());
  MQ_TRY(auto client, GistApiClient::create(**token));
  return Account{std::move(config.account_type), service, std::move(client)};
}

// The caller holds the mutex. It is not recursive, so full_sync must call this and not
// push_to_cloud, which would lock it a second time.
SyncResult<records::CloudSyncReport> push_locked(db::Database& db, const Endpoints& endpoints) {
  MQ_TRY(auto account, select_account(db, "[CloudSync] Starting push to {}..."));
  // The root key limits the upload to snippets of this account type; those under another account's
  // root are filtered out.
  const std::string root = db::keys::root_group(account.type);
  records::SyncStats stats;
  if (account.service == Service::GitHub) {
    github::Service service(account.client, endpoints.github_api_base);
    MQ_TRY(stats, gist::upload_pending(db, service, root));
  } else {
    gitee::Service service(account.client, endpoints.gitee_api_base);
    MQ_TRY(stats, gist::upload_pending(db, service, root));
  }
  return make_report("push",
                     fmt::format("Push completed: {} created, {} updated, {} deleted, {} failed", stats.created,
                                 stats.updated, stats.deleted, stats.failed),
                     stats);
}

SyncResult<records::SyncStats> sync_from_cloud(db::Database& db, Account& account, const Endpoints& endpoints) {
  MQ_INFO(kGistTarget, "[CloudSync] Starting sync from cloud...");
  // The whole list is fetched before anything is imported, so a listing that fails leaves the
  // library untouched by this pull.
  MQ_TRY(auto gists, account.service == Service::GitHub
                         ? github::list_all_gists(account.client, endpoints.github_api_base)
                         : gitee::list_all_gists(account.client, endpoints.gitee_api_base));
  MQ_INFO(kGistTarget, "[CloudSync] Found {} gists", gists.size());
  MQ_TRY(auto root, db::get_root_group(db));
  if (!root) return base::unexpected(records::SyncError::database("Root group not found"));

  MQ_TRY(auto importer, gist::Importer::create(db, root->key));
  records::SyncStats stats;
  for (Gist& gist : gists) {
    // Copied first because the gist is moved into the importer, and the error line below still
    // needs its id.
    const std::string id = gist.id;
    auto imported = importer.import(std::move(gist));
    if (!imported) {
      MQ_ERROR(kGistTarget, "[CloudSync] Failed to sync gist {}: {}", id, imported.error().to_string());
      ++stats.failed;
    } else if (*imported) {
      ++stats.created;
    } else {
      ++stats.updated;
    }
  }
  // Runs once after the last gist, even when some failed. An error here ends the pull without a
  // report.
  MQ_TRY_VOID(importer.finish());
  MQ_INFO(kGistTarget, "[CloudSync] Sync completed: {} created, {} updated, {} failed", stats.created, stats.updated,
          stats.failed);
  return stats;
}

SyncResult<records::CloudSyncReport> pull_locked(db::Database& db, const Endpoints& endpoints) {
  MQ_TRY(auto account, select_account(db, "[CloudSync] Starting pull from {}..."));
  MQ_TRY(auto stats, sync_from_cloud(db, account, endpoints));
  return make_report(
      "pull",
      fmt::format("Pull completed: {} created, {} updated, {} failed", stats.created, stats.updated, stats.failed),
      stats);
}

}  // namespace

records::CloudSyncReport make_report(std::string action, std::string message, const records::SyncStats& stats) {
  records::CloudSyncReport report;
  // One failed item is enough to make the report unsuccessful, although the call itself still
  // returns a report and not an error.
  report.success = stats.failed == 0;
  report.action = std::move(action);
  report.message = std::move(message);
  report.stats = stats;
  report.timestamp =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return report;
}

SyncResult<records::CloudSyncReport> push_to_cloud(db::Database& db, const Endpoints& endpoints) {
  std::lock_guard lock(gist_operation_mutex());
  return push_locked(db, endpoints);
}

SyncResult<records::CloudSyncReport> pull_from_cloud(db::Database& db, const Endpoints& endpoints) {
  std::lock_guard lock(gist_operation_mutex());
  return pull_locked(db, endpoints);
}

SyncResult<records::CloudSyncReport> full_sync(db::Database& db, const Endpoints& endpoints) {
  std::lock_guard lock(gist_operation_mutex());
  MQ_TRY(auto config, db.get_config());
  if (config.account_type == "local") return base::unexpected(local_refused());
  MQ_INFO(kTarget, "[CloudSync] Starting full sync (push first, then pull)...");
  // Only an error that stopped the push ends the sync here. Snippets counted as failed do not, so
  // the pull still runs and their count joins the total.
  MQ_TRY(auto push, push_locked(db, endpoints));
  MQ_TRY(auto pull, pull_locked(db, endpoints));
  // A gist handled by both halves counts in both: a push with 1 created and 2 updated, then a pull
  // with 3 updated, gives 1 created and 5 updated. The pull never counts deletions, so the push's
  // number stands alone.
  records::SyncStats stats{.created = push.stats.created + pull.stats.created,
                           .updated = push.stats.updated + pull.stats.updated,
                           .deleted = push.stats.deleted,
                           .failed = push.stats.failed + pull.stats.failed};
  return make_report("sync",
                     fmt::format("Sync completed: {} created, {} updated, {} deleted, {} failed", stats.created,
                                 stats.updated, stats.deleted, stats.failed),
                     stats);
}

// The account type is matched before the token is looked at, so a local or unknown type gets its
// own error whatever tokens are stored. Both services answer in the same user record.
SyncResult<records::GiteeUser> get_cloud_user_info(db::Database& db, const Endpoints& endpoints) {
  MQ_TRY(auto config, db.get_config());
  if (config.account_type == "github") {
    if (!config.github_token) return base::unexpected(records::SyncError::not_configured());
    MQ_TRY(auto client, GistApiClient::create(*config.github_token));
    return github::get_user(client, endpoints.github_api_base);
  }
  if (config.account_type == "gitee") {
    if (!config.gitee_token) return base::unexpected(records::SyncError::not_configured());
    MQ_TRY(auto client, GistApiClient::create(*config.gitee_token));
    return gitee::get_user(client, endpoints.gitee_api_base);
  }
  if (config.account_type == "local") return base::unexpected(local_refused());
  return base::unexpected(records::SyncError::invalid_account_type(config.account_type));
}

}  // namespace mq::sync
