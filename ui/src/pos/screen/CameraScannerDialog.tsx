import { useEffect, useRef, useState } from "react";
import { createBarcodeDetector } from "../camera/barcodeDetection";
import { BUTTON_PRIMARY, Modal } from "../../frame/Modal";

export const CAMERA_UNAVAILABLE = "Impossible d'accéder à la caméra. Vérifiez les permissions de l'application.";
export const DETECTION_UNAVAILABLE =
  "La détection caméra n'est pas disponible sur cet appareil. Le scanner USB et la saisie manuelle restent actifs.";
const DETECT_EVERY_MS = 350;

/** Reads a code from the rear camera, or from the manual field; delivers it once and closes. */
export function CameraScannerDialog({ onCode, onClose }: { onCode(code: string): void; onClose(): void }) {
  const video = useRef<HTMLVideoElement>(null);
  const [cameraError, setCameraError] = useState(false);
  const [noDetection, setNoDetection] = useState(false);
  const [manual, setManual] = useState("");
  const delivered = useRef(false);
  // The latest callbacks, for a detection that ends after a re-render.
  const deliver = useRef<(code: string) => void>(() => {});
  deliver.current = (code: string) => {
    if (delivered.current) return;
    delivered.current = true;
    onCode(code);
    onClose();
  };

  useEffect(() => {
    let stopped = false;
    let stream: MediaStream | null = null;
    let timer: ReturnType<typeof setInterval> | null = null;
    let detecting = false;

    (async () => {
      try {
        if (!navigator.mediaDevices?.getUserMedia) throw new Error("no media devices");
        stream = await navigator.mediaDevices.getUserMedia({ video: { facingMode: { ideal: "environment" } }, audio: false });
      } catch {
        if (!stopped) setCameraError(true);
        return;
      }
      if (stopped) {
        stream.getTracks().forEach((t) => t.stop());
        return;
      }
      const node = video.current;
      if (node) {
        node.srcObject = stream;
        void node.play().catch(() => {});
      }
      const detector = await createBarcodeDetector();
      if (stopped) return;
      if (!detector) {
        setNoDetection(true);
        return;
      }
      timer = setInterval(() => {
        const v = video.current;
        // Nothing to read before the first frame arrives.
        if (!v || v.readyState < 2 || detecting) return;
        detecting = true;
        detector
          .detect(v)
          .then((found) => {
            const value = found.find((f) => f.rawValue)?.rawValue;
            if (value && !stopped) deliver.current(value);
          })
          .catch(() => {})
          .finally(() => {
            detecting = false;
          });
      }, DETECT_EVERY_MS);
    })();

    return () => {
      stopped = true;
      if (timer) clearInterval(timer);
      stream?.getTracks().forEach((t) => t.stop());
    };
  }, []);

  const submitManual = () => {
    const code = manual.trim();
    if (code) deliver.current(code);
  };

  return (
    <Modal title="Scanner un code-barres" description="Placez le code-barres au centre de l'image." onClose={onClose} testId="pos-camera-dialog">
      <div className="relative aspect-video w-full overflow-hidden rounded-lg bg-slate-900">
        <video ref={video} muted playsInline className="size-full object-cover" />
        <div aria-hidden className="pointer-events-none absolute inset-x-[15%] inset-y-[30%] rounded-md border-2 border-primary-400" />
      </div>
      {cameraError && (
        <p role="alert" className="mt-3 text-sm text-red-700">
          {CAMERA_UNAVAILABLE}
        </p>
      )}
      {!cameraError && noDetection && (
        <p role="status" className="mt-3 text-sm text-amber-800">
          {DETECTION_UNAVAILABLE}
        </p>
      )}
      <form
        className="mt-4 flex items-end gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          submitManual();
        }}
      >
        <label className="flex min-w-0 flex-1 flex-col gap-1 text-sm font-medium text-slate-700">
          Code-barres
          <input
            type="text"
            data-autofocus
            value={manual}
            onChange={(e) => setManual(e.target.value)}
            placeholder="Saisir le code"
            className="h-11 rounded-md border border-slate-500 px-3 text-slate-900 outline-none focus:border-primary-700 focus:ring-1 focus:ring-primary-700"
          />
        </label>
        <button type="submit" className={BUTTON_PRIMARY}>
          Ajouter
        </button>
      </form>
    </Modal>
  );
}
