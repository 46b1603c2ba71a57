// Uploads, archive downloads and live frames: the connection operations
// that share the socket with a running live call.
import { sendCallbackThroughSideConnection } from "./callback_once";
import { ArchiveError, ArchiveTransfers, archiveSinkStore, holdingArchiveFile, keptArchiveFile, type LiveClientFrame } from "./deps";
import { uploadLargeFile } from "./uploads";
import { asFrame, type Frame, type StoredConnection } from "./types";
import type { SocketCore } from "./socket_core";

function features(socket: SocketCore): string[] {
  const list = socket.getWelcome()?.features;
  return Array.isArray(list) ? list.filter((f): f is string => typeof f === "string") : [];
}

/** The agent's id for archive folders: the stored, checked id the welcome had to match. */
function archiveDevice(socket: SocketCore): string {
  const id = socket.getWelcome()?.device_id;
  return typeof id === "string" ? id : "";
}

export const transferOperations = {
  uploadLargeFile(
    this: SocketCore,
    path: string,
    name: string,
    mime: string,
    size: number,
    onProgress?: (percent: number) => void,
  ): Promise<string> {
    return uploadLargeFile(
      {
        uploads: this.uploads,
        send: (frame) => this.send(frame),
        sendBulk: (frame, data) => this.sendBulk(frame, data),
        bufferedAmount: () => this.socket?.bufferedAmount ?? 0,
        // A socket that counts what has not left needs no answer of the agent's to pace on.
        farEndRead: () => (this.socket?.countsUnsent === true ? Promise.resolve() : this.farEnd.read()),
        socketOpen: () => this.socket !== null && this.socket.readyState === this.WS.OPEN,
        waitForLiveEnd: () => this.waitForLiveEnd(),
        releaseIdleGrace: () => this.releaseIdleGrace(),
      },
      path,
      name,
      mime,
      size,
      onProgress,
    );
  },

  /** `statedSize`: the size the listing gave, a bound on what the agent may send. */
  async requestFile(
    this: SocketCore,
    id: string,
    onProgress?: (received: number, total: number) => void,
    statedSize?: number,
  ): Promise<string> {
    while (this.live.active()) await this.waitForLiveEnd();
    if (!this.linkOpen()) throw new ArchiveError("offline");
    return holdingArchiveFile(archiveDevice(this), id, async () => {
      // A file fetched before is used again, not fetched into a new file.
      const kept = features(this).includes("archive_get") ? await keptArchiveFile(archiveDevice(this), id, statedSize) : null;
      if (kept !== null) return kept;
      this.fileTransfers ??= new ArchiveTransfers((frame: Frame) => this.send(frame), archiveSinkStore);
      this.activeDownloads += 1;
      try {
        return await this.fileTransfers.request(id, archiveDevice(this), features(this).includes("archive_get"), onProgress, statedSize);
      } finally {
        this.activeDownloads -= 1;
        this.releaseIdleGrace();
      }
    });
  },

  async cancelFile(this: SocketCore, id: string): Promise<void> {
    await this.fileTransfers?.cancel(id, archiveDevice(this));
  },

  sendLive(this: SocketCore, frame: LiveClientFrame | Frame): void {
    this.live.sendLive(asFrame(frame));
  },

  liveActive(this: SocketCore): boolean {
    return this.live.active();
  },

  liveReconnecting(this: SocketCore): boolean {
    return this.live.reconnecting();
  },

  waitForLiveEnd(this: SocketCore): Promise<void> {
    return this.live.waitForLiveEnd();
  },

  /** Gives up a live start that never got its "live.ready"; nothing is written. */
  abandonLiveStart(this: SocketCore, requestId: string): void {
    this.live.abandonStart(requestId);
  },

  sendCallbackThroughSideConnection(this: SocketCore, stored: StoredConnection, data: string): Promise<void> {
    return sendCallbackThroughSideConnection(
      {
        WS: this.WS,
        stageChangedKey: (key) => this.stageChangedKey(key),
        replaceKey: (key) => this.replaceKey(key),
        settleStagedKey: (how, key) => this.settleStagedKey(how, key),
        persistE2E: () => this.persistE2E(),
      },
      stored,
      data,
    );
  },
};

export type TransferOperations = typeof transferOperations;
