import { useEffect, useRef, useState } from "react";
import { useLocation } from "react-router-dom";
import { appConfig, getEmbedToken } from "../../auth";
import { AppFrame } from "../../frame/AppFrame";
import { useSync } from "../../providers/SyncProvider";
import {
  acceptPageMessage,
  applyPageReport,
  EMBED_SESSION_MISSING,
  findEmbeddedPage,
  frameAddress,
  navigateMessage,
  type FrameView,
} from "./pages";

const FIRST_PULL_HOLD_MS = 60_000;

/**
 * The platform's pages in one frame that lives as long as the session: moving between listed
 * pages posts a navigate message instead of reloading, other routes only hide the layer.
 */
export function EmbeddedPageLayer() {
  const { pathname } = useLocation();
  const page = findEmbeddedPage(pathname);
  const [address, setAddress] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [view, setView] = useState<FrameView>({ path: null, title: page?.title ?? "" });
  const frameRef = useRef<HTMLIFrameElement>(null);
  const framePath = useRef<string | null>(null);
  const requesting = useRef(false);
  const latestPath = useRef(pathname);
  latestPath.current = pathname;
  // On a new till the platform's pages wait for the company's first pull, which a page rendering
  // beside it slows down. Never held for long, and not at all on a till that has synced before.
  const { firstPullPending } = useSync();
  const [holdOver, setHoldOver] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setHoldOver(true), FIRST_PULL_HOLD_MS);
    return () => clearTimeout(timer);
  }, []);
  const holding = firstPullPending && !holdOver;

  useEffect(() => {
    if (!page) return;
    if (address === null) {
      if (holding) return;
      // One token per mounted layer; a failed one is retried at the next listed route.
      if (requesting.current) return;
      requesting.current = true;
      setFailed(false);
      getEmbedToken()
        .then((token) => {
          const target = findEmbeddedPage(latestPath.current) ?? page;
          // Built before any state changes: a malformed pair counts as a failed request.
          const built = frameAddress(appConfig.appUrl, target.path, token);
          framePath.current = target.path;
          setView({ path: target.path, title: target.title });
          setAddress(built);
        })
        .catch(() => setFailed(true))
        .finally(() => {
          requesting.current = false;
        });
      return;
    }
    if (framePath.current !== page.path) {
      frameRef.current?.contentWindow?.postMessage(navigateMessage(page.path), "*");
      framePath.current = page.path;
      setView({ path: page.path, title: page.title });
    }
  }, [page, address, holding]);

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const report = acceptPageMessage(event, frameRef.current?.contentWindow, appConfig.appUrl);
      if (!report) return;
      setView((old) => {
        const next = applyPageReport(old, report);
        framePath.current = next.path;
        return next;
      });
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, []);

  return (
    <div hidden={!page} data-testid="embedded-layer" className="h-full">
      <AppFrame
        title={view.title || page?.title || ""}
        subtitle={view.subtitle}
        contentClassName="relative h-full overflow-hidden"
        hideFooter
      >
        {address !== null ? (
          <iframe
            ref={frameRef}
            data-testid="embedded-frame"
            title={view.title}
            src={address}
            // Remote content: it runs and keeps its origin (its messages are checked against it), may
            // post forms and open links (sent to the system browser), and never downloads or moves the window.
            sandbox="allow-scripts allow-same-origin allow-forms allow-popups allow-popups-to-escape-sandbox"
            className="absolute inset-0 block h-full w-full border-0 bg-white"
          />
        ) : failed ? (
          <p data-testid="embedded-error" role="alert" className="p-6 text-sm font-medium text-red-600">
            {EMBED_SESSION_MISSING}
          </p>
        ) : (
          <p data-testid="embedded-loading" className="p-6 text-sm text-slate-500">
            Chargement…
          </p>
        )}
      </AppFrame>
    </div>
  );
}
