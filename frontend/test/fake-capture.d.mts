// Types of the fake screen capture, for the TypeScript tests.
import type { FakeTable } from "../src/bridge/fake";
import type { CaptureResult, RecordingStatus, WindowInfo } from "../src/services/captureService";

export interface CaptureState {
  calls: ({ command: string } & Record<string, unknown>)[];
  failing: Record<string, string>;
  visible: boolean;
  crop: CaptureResult;
  windows: WindowInfo[];
  saveDialogAnswers: (string | null)[];
  openDialogAnswer: string | null;
  recognisedText: string;
  editors: number;
  pins: number;
  temps: number;
  thumbnailsMissing: string[];
  recording: RecordingStatus | null;
  scrolled: CaptureResult;
}

export function captureState(): CaptureState;
export function captureCommands(state: unknown): FakeTable;
