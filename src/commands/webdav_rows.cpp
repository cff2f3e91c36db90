// The WebDAV backup rows. Everything but get_local_dir talks to the server
// and runs on the runtime.
#include "commands/table.hpp"
#include "commands/webdav.hpp"

namespace mq::commands {

void register_webdav_commands(lib::CommandTable& table) {
  using lib::Mode;
  using namespace lib::args;
  const std::vector<lib::StateParam> db = {lib::StateParam::Db};

  table.add({"get_local_dir", Mode::Sync, {}, {},
             lib::Handler([](const lib::CommandContext&, const records::CommandArgs& args) {
               return get_local_dir(args);
             })});
  table.add({"test_webdav_connection", Mode::Async, db, {}, with_db<test_webdav_connection>()});
  table.add({"get_remote_metadata", Mode::Async, db, {}, with_db<get_remote_metadata>()});
  table.add({"upload_backup", Mode::Async, db, {}, with_db<upload_backup>()});
  table.add({"download_backup", Mode::Async, db, {}, with_db<download_backup>()});
  table.add({"delete_remote_backup", Mode::Async, db, {}, with_db<delete_remote_backup>()});
  table.add({"resolve_webdav_conflict", Mode::Async, db, {record("resolution", "ConflictResolution")}, with_db<resolve_webdav_conflict>()});
  table.add({"start_sync", Mode::Async, db, {}, with_db<start_sync>()});
}

}  // namespace mq::commands
