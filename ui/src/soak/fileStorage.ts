// The webview's local storage as it survives a restart: kept in a file, written through.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { memoryStorage } from "../test/memoryStorage";

export function fileStorage(file: string): Storage {
  const storage = memoryStorage(existsSync(file) ? (JSON.parse(readFileSync(file, "utf8")) as Record<string, string>) : {});
  const save = () => writeFileSync(file, JSON.stringify(Object.fromEntries(storage.data)), { mode: 0o600 });
  const written = <A extends unknown[]>(change: (...args: A) => void) => (...args: A) => {
    change(...args);
    save();
  };
  return Object.assign(storage, {
    clear: written(storage.clear),
    removeItem: written(storage.removeItem),
    setItem: written(storage.setItem),
  });
}
