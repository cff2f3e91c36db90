// The writes of the snippet editor's file fields.
//
// Each field of each file has its own 388 ms debounce, bound to the file key
// it was typed for: switching files never sends a value to the wrong file.
// The writes of one file form a chain: a write reads the stored file with
// get_file only after the previous update_file of that file has settled, sets
// its member(s) and writes the whole record back, so two fields changed close
// together both survive. A failed write is reported and its value kept: it
// goes out again with the file's next write (of any field), or on `retry`.

import type { File } from "../../types/records";

export const FIELD_DEBOUNCE_MS = 388;

export type FileField = "filename" | "abbr" | "env" | "content";
export type FileChanges = Partial<Pick<File, FileField>>;

export interface FileWriteStore {
  getFile(key: string): Promise<File | null>;
  updateFile(key: string, file: File): Promise<void>;
}

export interface FileWriteEvents {
  /** The record as written, with the fields that went out. */
  written(key: string, file: File, fields: FileField[]): void;
  /** The write failed; `fields` stay unsaved until a later write succeeds. */
  failed(key: string, fields: FileField[], error: unknown): void;
  /** get_file found nothing: the file is gone. */
  gone(key: string, fields: FileField[]): void;
}

type Timer = ReturnType<typeof setTimeout>;

export class FileWriter {
  private readonly timers = new Map<string, Timer>(); // "key\0field"
  private readonly queued = new Map<string, FileChanges>(); // waiting for their debounce
  private readonly unsaved = new Map<string, FileChanges>(); // failed, kept for the next write
  private readonly sending = new Map<string, FileChanges[]>(); // sent, not yet settled, oldest first
  private readonly chains = new Map<string, Promise<void>>();

  constructor(
    private readonly store: FileWriteStore,
    private readonly events: FileWriteEvents,
    private readonly delayMs = FIELD_DEBOUNCE_MS,
  ) {}

  /** A field changed: written `delayMs` after its last change. */
  change<F extends FileField>(key: string, field: F, value: File[F]): void {
    this.queue(key, { [field]: value });
    const id = `${key}\0${field}`;
    clearTimeout(this.timers.get(id));
    this.timers.set(
      id,
      setTimeout(() => {
        this.timers.delete(id);
        void this.send(key, [field]);
      }, this.delayMs),
    );
  }

  /** Writes the changes at once, after the file's earlier writes. */
  writeNow(key: string, changes: FileChanges): Promise<boolean> {
    for (const field of Object.keys(changes) as FileField[]) {
      clearTimeout(this.timers.get(`${key}\0${field}`));
      this.timers.delete(`${key}\0${field}`);
    }
    this.queue(key, changes);
    return this.send(key, Object.keys(changes) as FileField[]);
  }

  /** Sends the file's changes still waiting for their debounce now. */
  flush(key: string): Promise<boolean> {
    const fields: FileField[] = [];
    for (const [id, timer] of this.timers) {
      const [timerKey, field] = id.split("\0") as [string, FileField];
      if (timerKey !== key) continue;
      clearTimeout(timer);
      this.timers.delete(id);
      fields.push(field);
    }
    return fields.length ? this.send(key, fields) : Promise.resolve(true);
  }

  /** Sends the fields of a file that failed before. */
  retry(key: string): Promise<boolean> {
    return this.send(key, []);
  }

  /** The fields of a file whose last write failed. */
  unsavedFields(key: string): FileField[] {
    return Object.keys(this.unsaved.get(key) ?? {}) as FileField[];
  }

  /**
   * Values typed, failed or on their way but not yet written, to lay over a
   * stored record: what one write stored is older than a later write still
   * under way.
   */
  pendingValues(key: string): FileChanges {
    return Object.assign({}, this.unsaved.get(key), ...(this.sending.get(key) ?? []), this.queued.get(key));
  }

  /** Sends every pending write now; resolves when all chains have settled. */
  async flushAll(): Promise<void> {
    const due = new Map<string, FileField[]>();
    for (const [id, timer] of this.timers) {
      clearTimeout(timer);
      const [key, field] = id.split("\0") as [string, FileField];
      due.set(key, [...(due.get(key) ?? []), field]);
    }
    this.timers.clear();
    await Promise.all([...due].map(([key, fields]) => this.send(key, fields)));
    await Promise.all([...this.chains.values()]);
  }

  private queue(key: string, changes: FileChanges): void {
    this.queued.set(key, { ...this.queued.get(key), ...changes });
  }

  // Takes the due fields (and the file's failed ones) off the queue and chains
  // their write after the file's previous one.
  private send(key: string, fields: FileField[]): Promise<boolean> {
    const queued = this.queued.get(key) ?? {};
    const changes: FileChanges = { ...this.unsaved.get(key) };
    for (const field of fields) {
      if (Object.hasOwn(queued, field)) {
        (changes as Record<string, unknown>)[field] = queued[field];
        delete queued[field];
      }
    }
    if (Object.keys(queued).length === 0) this.queued.delete(key);
    this.unsaved.delete(key);
    const sent = Object.keys(changes) as FileField[];
    if (sent.length === 0) return Promise.resolve(true);

    let ok = false;
    this.sending.set(key, [...(this.sending.get(key) ?? []), changes]);
    const settled = () => {
      const rest = (this.sending.get(key) ?? []).filter((c) => c !== changes);
      if (rest.length) this.sending.set(key, rest);
      else this.sending.delete(key);
    };
    const run = async () => {
      try {
        const stored = await this.store.getFile(key);
        if (!stored) {
          settled();
          this.events.gone(key, sent);
          return;
        }
        const file = { ...stored, ...changes } as File;
        await this.store.updateFile(key, file);
        ok = true;
        settled();
        this.events.written(key, file, sent);
      } catch (error) {
        settled();
        // A later change of the same field replaces the failed value.
        const later: FileChanges = Object.assign({}, ...(this.sending.get(key) ?? []), this.queued.get(key));
        const kept: FileChanges = {};
        for (const field of sent) if (!Object.hasOwn(later, field)) (kept as Record<string, unknown>)[field] = changes[field];
        this.unsaved.set(key, { ...kept, ...this.unsaved.get(key) });
        this.events.failed(key, sent, error);
      }
    };
    const next = (this.chains.get(key) ?? Promise.resolve()).then(run);
    this.chains.set(key, next);
    void next.then(() => {
      if (this.chains.get(key) === next) this.chains.delete(key);
    });
    return next.then(() => ok);
  }
}
