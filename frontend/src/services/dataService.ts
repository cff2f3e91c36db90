// Raw store reads and the data wipe.

import { invoke } from "../bridge/transport";

/** The stored value as text, or null when the key holds nothing. */
export const DbGet = (key: string) => invoke<string | null>("db_get", { key });
export const DeleteAllData = () => invoke<void>("delete_all_data");
