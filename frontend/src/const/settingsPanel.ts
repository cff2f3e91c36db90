// The local-storage key of the settings panel shown last. The clipboard page
// sets it to open the settings on its own panel without loading the settings
// page (and with it every command the settings call).
export const SETTINGS_TYPE_KEY = "mirabelquill-settings-type";
