// What a route walk keeps of its failed attempts, to tell an agent that
// refused this device on every route from routes that merely failed.

/** Attempt errors that mean the agent at that address does not know the device. */
const REFUSALS: ReadonlySet<string> = new Set(["unauthorized", "local_auth_failed"]);

function isRefusal(error: string): boolean {
  return REFUSALS.has(error);
}

export class RouteFailures {
  private failures = 0;
  private otherThanRefusal = false;
  private kept = "server_unavailable";

  note(error: string): void {
    this.failures += 1;
    if (isRefusal(error)) return;
    this.otherThanRefusal = true;
    this.kept = error;
  }

  /** Every route tried refused the device. */
  get allRefused(): boolean {
    return this.failures > 0 && !this.otherThanRefusal;
  }

  /** The error of the last route that failed for another reason than a refusal. */
  get error(): string {
    return this.kept;
  }
}
