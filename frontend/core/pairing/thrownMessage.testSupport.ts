/** The message a call throws, or "no failure": lets one table line state the expected text. */
export function thrownMessage(run: () => unknown): string {
  try {
    run();
  } catch (error) {
    return (error as Error).message;
  }
  return "no failure";
}
