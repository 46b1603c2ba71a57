/** Runs a user's request; a failure is reported instead of thrown. */
export function attempt(report: (error: unknown) => void, run: () => void): boolean {
  try {
    run();
    return true;
  } catch (error) {
    report(error);
    return false;
  }
}
