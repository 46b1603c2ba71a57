// Connection logs name the address without its query (rooms, tickets and
// tokens travel there) and never carry a frame or a key.

export function addressForLog(address: string): string {
  const cut = address.search(/[?#]/);
  return cut < 0 ? address : address.slice(0, cut);
}

export function logInfo(message: string, ...details: unknown[]): void {
  console.info(`[Zun] ${message}`, ...details);
}

export function logWarn(message: string, ...details: unknown[]): void {
  console.warn(`[Zun] ${message}`, ...details);
}
