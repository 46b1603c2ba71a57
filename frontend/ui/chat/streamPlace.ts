// Where a person left a conversation's stream, so coming back to its agent
// shows the same messages.
import type { VirtualItem } from "@tanstack/virtual-core";

export interface StreamPlace {
  /** At the newest message: coming back shows the newest message, also one that arrived meanwhile. */
  atEnd: boolean;
  offset: number;
  /** The row sizes measured so far, so the restored offset lands on the same rows. */
  measured: VirtualItem[];
}

export type StreamPlaces = Map<string, StreamPlace>;
