// A prefilled field whose whole text is selected when it takes the focus, so that typing replaces
// the proposed value instead of appending to it.
import type { FocusEvent, MouseEvent } from "react";

// Fields a press has just focused: their next mouse-up would put the caret where the pointer is
// and undo the selection (WebKit does), so that one mouse-up is cancelled.
const focusedByPress = new WeakSet<HTMLInputElement>();

/** Spread on an input: `<input {...SELECT_ON_FOCUS} />`. */
export const SELECT_ON_FOCUS = {
  onMouseDown(event: MouseEvent<HTMLInputElement>) {
    if (document.activeElement !== event.currentTarget) focusedByPress.add(event.currentTarget);
  },
  onFocus(event: FocusEvent<HTMLInputElement>) {
    event.currentTarget.select();
  },
  onMouseUp(event: MouseEvent<HTMLInputElement>) {
    if (focusedByPress.delete(event.currentTarget)) event.preventDefault();
  },
} as const;
