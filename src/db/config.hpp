// The settings store: the one settings record under "config_id_shared" and
// the capture settings under "capture_config" (the operations are members of
// Database: get_config, save_config, set_github_token, set_gitee_token,
// get_capture_config, set_capture_config).
//
// The settings are read from the store at every use and never cached, so
// the text expansion engine's reload at each key release sees the last save.
// When nothing is stored the default record is made and saved; the legacy
// record under "config_id_local" is carried over, its text copied unchanged,
// the first time the shared key is missing.
//
// Secret members (githubToken, giteeToken, webdavPassword) are clear text in
// memory and protected at rest (platform::DataProtection): every save seals
// each present secret, a loaded record has them opened. A stored secret
// without the protection marker (an older record) reads unchanged and is
// sealed at the next save. A sealed secret that cannot be opened (another
// user's key, a damaged value) reads as absent, with a warning.
//
// A save of the settings announces nothing (no flush, no change notice); a
// save of the capture settings flushes and announces the change.
//
// Thread-safety: each load is one read and each save one write of one key;
// a reader sees a whole record. Nothing serialises a caller's load and save.
#pragma once

#include "db/database.hpp"
#include "records/settings.hpp"

namespace mq::db {

// A new default settings record around this machine's device identifier.
records::Config default_config();

}  // namespace mq::db
