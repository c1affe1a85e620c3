import type { ChangeRecord, PullResponse } from "./types";

export const PULL_PAGE_SIZE = 500;
export const PULL_MAX_PAGES = 1000;

export interface PullTransport {
  pull(entities: readonly string[], cursor: string | null | undefined, limit: number): Promise<PullResponse>;
}

export interface PullStore {
  getCursor(entity: string): Promise<string | null>;
  /**
   * Writes the page's changes (possibly none) and then its cursor as one transaction: the
   * cursor is never stored without the rows it stands for, and a failed page stores neither.
   */
  applyPage(entity: string, changes: readonly ChangeRecord[], cursor: string | null): Promise<void>;
}

export interface PullOptions {
  pageSize?: number;
  maxPages?: number;
  /** After each page is written and its cursor stored: the entity and its number of changes. */
  onPage?: (entity: string, changes: number) => void;
}

/**
 * Pulls one entity from its stored cursor, page after page, each page written with its
 * `next_cursor` in one transaction (a crash between pages resumes from the last applied one).
 * Stops when the server says there is no more, or after `maxPages`. The next page is requested
 * while the current one is written. Returns the pages pulled.
 */
export async function pullEntity(
  transport: PullTransport,
  store: PullStore,
  entity: string,
  { pageSize = PULL_PAGE_SIZE, maxPages = PULL_MAX_PAGES, onPage }: PullOptions = {},
): Promise<number> {
  let stored = await store.getCursor(entity);
  let request = transport.pull([entity], stored, pageSize);
  let pages = 0;
  for (;;) {
    const page = await request;
    pages += 1;
    const cursor = cursorText(page.next_cursor);
    // Without a cursor the next request would start the feed over and replay this very page.
    const more = page.has_more === true && cursor !== null && cursor !== "" && pages < maxPages;
    // The next page travels while this one is written; its failure, if any, surfaces when awaited.
    if (more) {
      request = transport.pull([entity], cursor, pageSize);
      request.catch(() => {});
    }
    const changes = page.changes?.[entity];
    const written = Array.isArray(changes) ? changes : [];
    // Nothing new and the same cursor: a commit would only hold the till's sales back.
    if (written.length > 0 || cursor !== stored) await store.applyPage(entity, written, cursor);
    stored = cursor;
    onPage?.(entity, written.length);
    if (!more) break;
  }
  return pages;
}

/** Pulls the entities strictly one after the other, in the given order. */
export async function pullAll(
  transport: PullTransport,
  store: PullStore,
  entities: readonly string[],
  options: PullOptions = {},
): Promise<void> {
  for (const entity of entities) await pullEntity(transport, store, entity, options);
}

// A missing cursor is stored as NULL: the next pull of the entity starts from the beginning.
function cursorText(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  return typeof value === "string" ? value : String(value);
}
