// Types of the fake back end's snippet library, for the TypeScript tests.
import type { FakeTable } from "../src/bridge/fake";
import type { FakeState, LibraryOptions, LibraryState } from "./fake-table.mjs";

export function createLibraryState(options?: LibraryOptions): LibraryState;
export function libraryCommands(state: FakeState): FakeTable;
