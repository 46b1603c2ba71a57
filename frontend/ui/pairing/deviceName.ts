// The name the phone sees while it scans the desktop's QR code. The pairing frames themselves
// carry the controller's own device name.
const PRODUCT = "Zun Desktop";

export function pairingDeviceName(): string {
  if (typeof navigator === "undefined") return PRODUCT;
  const agent = (navigator.userAgent ?? "").toLowerCase();
  if (agent.includes("mac")) return `Mac · ${PRODUCT}`;
  if (agent.includes("win")) return `Windows · ${PRODUCT}`;
  if (agent.includes("linux")) return `Linux · ${PRODUCT}`;
  return PRODUCT;
}
