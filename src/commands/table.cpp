/*
 * Builds the whole command table by handing one empty table to each area's register function in
 * turn. Each area receives just the services it needs, and the finished table is returned by
 * value. Its handlers may keep references into `services`.
 */
#include "commands/table.hpp"

namespace mq::commands {

lib::CommandTable command_table(CommandServices& services) {
  lib::CommandTable table;
  register_library_commands(table);
  register_sync_log_commands(table);
  // The manual and the automatic sync rows each get their own copy of the same default endpoints.
  register_sync_commands(table, sync::default_endpoints());
  register_auto_sync_commands(table, services.state, sync::default_endpoints());
  register_oauth_commands(table, oauth::default_oauth_settings());
  register_webdav_commands(table);
  register_clipboard_commands(table);
  register_settings_commands(table, services);
  register_code_runner_commands(table, services);
  register_app_commands(table, services);
  register_keyboard_commands(table, services.expansion);
  register_usage_commands(table, services.expansion);
  register_search_commands(table, services.expansion);
  register_update_commands(table, services.updates);
  register_application_list_commands(table, services.applications);
  register_ocr_commands(table, services.ocr);
  register_capture_commands(table, services.capture);
  register_capture_dialog_commands(table, services.save_dialog, services.open_dialog);
  return table;
}

}  // namespace mq::commands
