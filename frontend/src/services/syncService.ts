// Cloud and WebDAV sync, sync logs, automatic sync.

import { invoke } from "../bridge/transport";
import type { CloudSyncReport, CloudUser, ConflictResolution, SyncLog, WebDavSyncResult } from "../types/records";

export const GetLocalDir = () => invoke<string>("get_local_dir");
export const OpenLocalDir = () => invoke<void>("open_local_dir");
export const TestWebdavConnection = () => invoke<boolean>("test_webdav_connection");
export const StartSync = () => invoke<WebDavSyncResult>("start_sync");
export const ResolveWebdavConflict = (resolution: ConflictResolution) =>
  invoke<WebDavSyncResult>("resolve_webdav_conflict", { resolution });
/** Takes no argument: anything passed is ignored. */
export const GetCloudUser = (..._ignored: unknown[]) => invoke<CloudUser>("get_cloud_user");
export const CloudPull = () => invoke<CloudSyncReport>("cloud_pull");
/** The account panel's pull: the report is not needed there. */
export const CloudPullAndForget = async (): Promise<void> => {
  await CloudPull();
};
export const CloudPush = () => invoke<CloudSyncReport>("cloud_push");
export const GetSyncLogs = (limit: number) => invoke<SyncLog[]>("get_sync_logs", { limit });
export const ClearSyncLogs = () => invoke<void>("clear_sync_logs");
export const RestartAutoSync = () => invoke<void>("restart_auto_sync");
