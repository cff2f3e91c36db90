// Running a snippet file, and the script runtimes.

import { invoke } from "../bridge/transport";
import type { CustomRuntime } from "../types/records";

/** Sends only the file key: the back end reads clipboard and selection itself. */
export const RunFile = (fileKey: string) => invoke<string>("run_file", { fileKey });
export const TestCustomRuntime = (runtime: CustomRuntime) => invoke<string>("test_custom_runtime", { runtime });
/** Resolves to the resolved path; rejects when the executable is not found. */
export const CheckExecutable = (path: string) => invoke<string>("check_executable", { path });
export const GetPresetRuntimes = () => invoke<CustomRuntime[]>("get_preset_runtimes");
