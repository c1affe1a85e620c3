// The webview's local storage as it survives a restart: kept in a file, written through.
import { existsSync, readFileSync, writeFileSync } from "node:fs";

export function fileStorage(file: string): Storage {
  const data = new Map<string, string>(
    existsSync(file) ? Object.entries(JSON.parse(readFileSync(file, "utf8")) as Record<string, string>) : [],
  );
  const save = () => writeFileSync(file, JSON.stringify(Object.fromEntries(data)), { mode: 0o600 });
  return {
    get length() {
      return data.size;
    },
    clear: () => {
      data.clear();
      save();
    },
    getItem: (key) => data.get(key) ?? null,
    key: (index) => [...data.keys()][index] ?? null,
    removeItem: (key) => {
      data.delete(key);
      save();
    },
    setItem: (key, value) => {
      data.set(key, String(value));
      save();
    },
  };
}
