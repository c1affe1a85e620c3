export { assetUrl } from "./asset";
export {
  getVersion,
  isFullscreen,
  logMessage,
  saveFileAs,
  setFullscreen,
  setWindowTitle,
  type LogLevel,
  type SavedFile,
} from "./commands";
export { errorText, HostError, type HostErrorCode } from "./errors";
export { createHttpTransport } from "./http";
export { invoke, NO_TRANSPORT_TEXT } from "./invoke";
export { activeTransport, setTransport, windowTransport, type Transport } from "./transport";
export {
  Database,
  DATABASE_ADDRESS,
  openDatabase,
  openDatabaseForBoot,
  storageNotices,
  type ExecuteResult,
  type BatchStatement,
  type SqlValue,
  type StorageNotice,
} from "./database";
