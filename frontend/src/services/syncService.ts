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
export const CloudPush = () => invoke<CloudSyncReport>("cloud_push");
export const GetSyncLogs = (limit: number) => invoke<SyncLog[]>("get_sync_logs", { limit });
export const ClearSyncLogs = () => invoke<void>("clear_sync_logs");
export const RestartAutoSync = () => invoke<void>("restart_auto_sync");
/** Opens the provider's sign-in window; the code arrives as "oauth-github-code", a close as "oauth-github-closed". */
export const OpenGithubOauth = () => invoke<void>("open_github_oauth");
export const OpenGiteeOauth = () => invoke<void>("open_gitee_oauth");
/** Exchanges a sign-in code for an access token, which the back end stores; resolves to the token. */
export const ExchangeGithubCode = (code: string) => invoke<string>("exchange_github_code", { code });
export const ExchangeGiteeCode = (code: string) => invoke<string>("exchange_gitee_code", { code });
