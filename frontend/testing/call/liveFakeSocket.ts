// A fake agent connection that also keeps the live frames a call sends.
import type { LiveClientFrame } from "../../core";
import { FakeSocket } from "../../core/testing/fakePoolSocket";

export class LiveFakeSocket extends FakeSocket {
  live: LiveClientFrame[] = [];
  sendLive(frame: LiveClientFrame): void {
    this.live.push(frame);
  }
}
