// The three ways a sync request fails; the engine maps each to a status of its own.

/** The request was never answered: no connection, name resolution, refused. */
export class SyncUnreachableError extends Error {
  override name = "SyncUnreachableError";
}

/** No access token to send, or the server answered 401. */
export class SyncUnauthorizedError extends Error {
  override name = "SyncUnauthorizedError";
}

/** Any other answer outside 2xx; `status` is the HTTP status. */
export class SyncHttpError extends Error {
  override name = "SyncHttpError";

  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}
