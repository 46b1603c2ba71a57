/** The text form of a failure as the main window and the launcher show it. */
export function errorText(error: unknown): string {
  return error instanceof Error ? `Error: ${error.message}` : String(error);
}
