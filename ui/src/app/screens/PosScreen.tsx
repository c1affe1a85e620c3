import { AppFrame } from "../frame/AppFrame";

// Loaded on demand by the /pos route; the sales screens fill it in.
export default function PosScreen() {
  return (
    <AppFrame title="Point de vente">
      <div data-testid="pos-screen" />
    </AppFrame>
  );
}
