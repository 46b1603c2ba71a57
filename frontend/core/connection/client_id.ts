/**
 * A correlation id for requests and client message ids: "client-", the time
 * in milliseconds in base 36, "-", and up to ten base-36 characters taken
 * from the digits of a random fraction.
 */
export function newClientId(): string {
  const random = Math.random().toString(36).slice(2, 12);
  return `client-${Date.now().toString(36)}-${random}`;
}
