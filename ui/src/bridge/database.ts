import { invoke } from "./invoke";

/** The one database of the application, in the host's configuration folder. */
export const DATABASE_ADDRESS = "sqlite:vorena.db";

/** Statement parameters, bound to "?" in order. Flags go as 1/0, JSON documents as text. */
export type SqlValue = string | number | null | boolean | unknown[] | Record<string, unknown>;

export interface BatchStatement {
  query: string;
  values: SqlValue[];
}

export interface ExecuteResult {
  lastInsertId: number;
  rowsAffected: number;
}

/**
 * A handle on a database loaded by the host's SQL plugin. Handles are cheap: every module
 * loads the database itself before its first statement. Each statement commits on its own,
 * except those handed together to `executeBatch`.
 */
export class Database {
  private constructor(readonly path: string) {}

  /** Opens the database and applies its pending migrations; the handle keeps the host's address. */
  static async load(path: string): Promise<Database> {
    const address = await invoke<string>("sql.load", { db: path });
    return new Database(address);
  }

  /** A handle for an address that is already loaded; sends nothing. */
  static get(path: string): Database {
    return new Database(path);
  }

  async execute(query: string, values: SqlValue[] = []): Promise<ExecuteResult> {
    const [rowsAffected, lastInsertId] = await invoke<[number, number]>("sql.execute", {
      db: this.path,
      query,
      values,
    });
    return { lastInsertId, rowsAffected };
  }

  /**
   * Runs the statements in order on one connection inside one transaction: either every one of
   * them is written or, on the first failure, none (the error is that statement's). One crossing
   * of the bridge for the whole list; the result sums the rows affected.
   */
  async executeBatch(statements: readonly BatchStatement[]): Promise<ExecuteResult> {
    if (statements.length === 0) return { lastInsertId: 0, rowsAffected: 0 };
    // Each distinct text crosses once; a page repeats a few upserts thousands of times.
    const queries: string[] = [];
    const indexOf = new Map<string, number>();
    const indexed = statements.map(({ query, values }) => {
      let index = indexOf.get(query);
      if (index === undefined) {
        index = queries.push(query) - 1;
        indexOf.set(query, index);
      }
      return [index, values] as const;
    });
    const [rowsAffected, lastInsertId] = await invoke<[number, number]>("sql.execute_batch", {
      db: this.path,
      queries,
      statements: indexed,
    });
    return { lastInsertId, rowsAffected };
  }

  select<T = Record<string, unknown>[]>(query: string, values: SqlValue[] = []): Promise<T> {
    return invoke<T>("sql.select", { db: this.path, query, values });
  }

  close(db: string = this.path): Promise<boolean> {
    return invoke<boolean>("sql.close", { db });
  }
}

/** A database file the host found to be no database at its load: kept aside, a fresh one made. */
export interface StorageNotice {
  address: string;
  /** Where the unreadable file now is. */
  keptAs: string;
  /** What to tell the user, in French. */
  message: string;
}

/** The files the host set aside since it started, oldest first. */
export function storageNotices(): Promise<StorageNotice[]> {
  return invoke<StorageNotice[]>("sql.notices");
}

/**
 * Every module's first step. The host makes each of its connections wait on a lock; a
 * "PRAGMA busy_timeout" from here would only replace that quicker wait on one of them.
 */
export async function openDatabase(path: string = DATABASE_ADDRESS): Promise<Database> {
  return Database.load(path);
}

/** The boot's preparation of the file: write-ahead log, kept in the file. */
export async function openDatabaseForBoot(path: string = DATABASE_ADDRESS): Promise<Database> {
  const db = await Database.load(path);
  await db.execute("PRAGMA journal_mode=WAL;");
  return db;
}
