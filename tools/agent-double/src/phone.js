// The phone of the desktop QR login: it reads the desktop's "zun://desk-login?"
// link, seals the agent list for the desktop's key and reads the acknowledgement.
import { randomBytes } from "node:crypto";
import { b64url, b64urlDecode, gcmSeal, hkdf, qrLoginKey, x25519KeyPair, x25519Shared } from "./crypto.js";

export function parseDeskLoginLink(uri) {
  const prefix = "zun://desk-login?";
  if (typeof uri !== "string" || !uri.startsWith(prefix)) throw new Error("not a zun://desk-login? link");
  const query = new URLSearchParams(uri.slice(prefix.length));
  const link = {
    v: query.get("v"),
    room: query.get("room"),
    pk: query.get("pk"),
    relay: query.get("relay"),
    exp: Number(query.get("exp")),
    name: query.get("name"),
  };
  if (link.v !== "1" || !link.room || !link.pk) throw new Error("desk-login link without v=1, room or pk");
  return link;
}

/**
 * The offer text for a link. `tamper` makes a faulty offer on purpose:
 * "aad" seals with another room as additional data, "label" with another HKDF label.
 */
export function sealOffer(link, agents, { tamper, plaintext } = {}) {
  const phone = x25519KeyPair();
  const desktopKey = b64urlDecode(link.pk, 32);
  const key =
    tamper === "label"
      ? hkdf(x25519Shared(phone.privateKey, desktopKey), Buffer.alloc(0), `zun-qr-login-v2|${link.room}`)
      : qrLoginKey(phone.privateKey, desktopKey, link.room);
  const nonce = randomBytes(12);
  const aad = Buffer.from(tamper === "aad" ? `${link.room}x` : link.room, "utf8");
  const body = Buffer.from(plaintext ?? JSON.stringify({ v: 1, agents }), "utf8");
  return JSON.stringify({ t: "qr_login_offer", v: 1, phone_pk: b64url(phone.publicKey), n: b64url(nonce), c: b64url(gcmSeal(key, nonce, body, aad)) });
}

/** The in-process phone side of one desk- room. */
export class PhoneSide {
  constructor(host, room, offerText) {
    this.host = host;
    this.room = room;
    this.offerText = offerText;
    this.sent = false;
    this.acks = [];
    this.send = null;
  }

  /** The desktop is in the room: the phone speaks first. */
  attach(send) {
    this.send = send;
    if (!this.sent) {
      this.sent = true;
      this.host.log.add({ conn: `room:${this.room}`, dir: "out", t: "qr_login_offer", sealed: true, frame: JSON.parse(this.offerText) });
      send(this.offerText);
    }
  }

  receive(text) {
    let frame = null;
    try {
      frame = JSON.parse(text);
    } catch {
      // kept as text in the record
    }
    this.acks.push({ text, frame, at: Date.now() });
    this.host.log.add({ conn: `room:${this.room}`, dir: "in", t: frame?.t ?? "(text)", sealed: false, frame, text });
  }
}
