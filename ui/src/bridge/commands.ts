import { invoke } from "./invoke";

/** Log plugin levels: 1 trace, 2 debug, 3 info, 4 warn, 5 error. */
export type LogLevel = 1 | 2 | 3 | 4 | 5;

export function getVersion(): Promise<string> {
  return invoke<string>("app.version");
}

export function setWindowTitle(title: string): Promise<void> {
  return invoke<void>("window.set_title", { label: "main", value: title });
}

/** Asks for full screen (true) or a normal window (false); the window system may take a moment. */
export function setFullscreen(value: boolean): Promise<void> {
  return invoke<void>("window.set_fullscreen", { label: "main", value });
}

/** Whether the window is in full screen, as the window system last reported it. */
export function isFullscreen(): Promise<boolean> {
  return invoke<boolean>("window.is_fullscreen", { label: "main" });
}

export function logMessage(level: LogLevel, message: string, location?: string): Promise<void> {
  // The host reads an absent location as "none"; do not send undefined as a key.
  const args: Record<string, unknown> = { level, message };
  if (location !== undefined) args.location = location;
  return invoke<void>("log.log", args);
}

/** Where the user chose to save a file; `saved` false when the dialog was cancelled. */
export interface SavedFile {
  saved: boolean;
  path: string | null;
}

/** Asks where to save `contents` with the system's save dialog, then writes it there. */
export function saveFileAs(suggestedName: string, contents: string): Promise<SavedFile> {
  return invoke<SavedFile>("export.save_file", { suggestedName, contents });
}
