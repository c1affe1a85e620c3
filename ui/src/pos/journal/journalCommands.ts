// The host's side of the journal: the till's signing key, the chain's check and the archive file.
import { invoke } from "../../bridge/invoke";

/** A text signed with this till's Ed25519 key; the key is made and kept by the host on first use. */
export interface Signed {
  /** Base64 of the 64-byte detached signature. */
  signature: string;
  /** Base64 of the 32-byte public key. */
  publicKey: string;
  /** A short form of the public key to print, e.g. "3F2A 9C01 B7E4 5D68". */
  fingerprint: string;
}

export function signText(text: string): Promise<Signed> {
  return invoke<Signed>("journal.sign", { text });
}

export function tillPublicKey(): Promise<Omit<Signed, "signature">> {
  return invoke<Omit<Signed, "signature">>("journal.public_key");
}

/** The chain of one company and till, checked; `message` is the French line naming the first bad record. */
export type JournalCheck =
  | { ok: true; checked: number; lastSeq: number }
  | { ok: false; seq: number | null; message: string };

/** `full` reads the whole chain; otherwise only what follows the last full check that held. */
export function verifyJournal(companyId: string, deviceCode: string, full: boolean): Promise<JournalCheck> {
  return invoke<JournalCheck>("journal.verify", { companyId, deviceCode, full });
}

export type ArchiveExport =
  | { saved: true; path: string; records: number; firstSeq: number; lastSeq: number }
  | { saved: false };

/** Writes the journal records of [from, to) (unix ms, at most a year) where the user chooses. */
export function exportArchive(companyId: string, deviceCode: string, from: number, to: number): Promise<ArchiveExport> {
  return invoke<ArchiveExport>("journal.export_archive", { companyId, deviceCode, from, to });
}
