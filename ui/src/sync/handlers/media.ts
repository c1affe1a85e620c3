import { firstText, isPresent } from "./conversions";

/** The image columns of a product or a variant. */
export interface MediaColumns {
  image_url: string | null;
  image_fallback_url: string | null;
  image_version: string | null;
}

type Snapshot = Record<string, unknown>;

const THUMBNAIL_FIELDS = ["thumb", "thumbnail", "micro", "webp", "preview_url"] as const;
const FULL_SIZE_FIELDS = ["url", "link", "original_url", "src"] as const;
const SINGLE_MEDIA_FIELDS = ["preview_image", "previewImage", "media", "image"] as const;

function isObject(value: unknown): value is Snapshot {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The first non-blank text among the fields, trimmed. */
function firstUrl(media: Snapshot, fields: readonly string[]): string | null {
  for (const field of fields) {
    const value = media[field];
    if (typeof value === "string" && value.trim() !== "") return value.trim();
  }
  return null;
}

/** The record's media: the first of `medias`, else the first single-media field that is present. */
function pickMedia(record: Snapshot): unknown {
  const medias = record.medias;
  if (Array.isArray(medias) && medias.length > 0) return medias[0];
  const field = SINGLE_MEDIA_FIELDS.find((f) => isPresent(record[f]));
  return field === undefined ? undefined : record[field];
}

/**
 * Image URL, fallback and version of a product or variant snapshot. The thumbnail is preferred
 * for display; the full-size URL is kept as fallback when it is a different file (so a media
 * with only a full-size URL has it as both). The version falls back to the record's own time,
 * so that an edited record makes the cache download its image again.
 */
export function mediaColumns(record: Snapshot): MediaColumns {
  const media = pickMedia(record);
  let imageUrl: string | null = null;
  let fallbackUrl: string | null = null;
  if (typeof media === "string") {
    imageUrl = media.trim() === "" ? null : media.trim();
  } else if (isObject(media)) {
    const thumbnail = firstUrl(media, THUMBNAIL_FIELDS);
    const fullSize = firstUrl(media, FULL_SIZE_FIELDS);
    imageUrl = thumbnail ?? fullSize;
    fallbackUrl = fullSize !== null && fullSize !== thumbnail ? fullSize : null;
  }
  const own = isObject(media) ? media : {};
  return {
    image_url: imageUrl,
    image_fallback_url: fallbackUrl,
    image_version: firstText(own.updated_at, own.updatedAt, own.id, record.updated_at, record.updatedAt),
  };
}
