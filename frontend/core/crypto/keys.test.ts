import * as nodeCrypto from "node:crypto";
import { describe, expect, it } from "vitest";
import { base64UrlEncode } from "./base64url";
import { randomBytes, utf8Encode } from "./bytes";
import { agreeDeviceKey, deriveDeviceKey, deriveDirectionKeys, deriveLabeledKey, frameAad, helloV2Mac } from "./keys";
import { hkdfSha256, x25519PublicKey, x25519SharedSecret } from "./primitives";

const hex = (text: string) => Uint8Array.from(Buffer.from(text, "hex"));
const toHex = (bytes: Uint8Array) => Buffer.from(bytes).toString("hex");

function nodeX25519(privateKey: Uint8Array, publicKey: Uint8Array): Uint8Array {
  const nodePublic = nodeCrypto.createPublicKey({
    key: { kty: "OKP", crv: "X25519", x: base64UrlEncode(publicKey) },
    format: "jwk",
  });
  const nodePrivate = nodeCrypto.createPrivateKey({
    key: { kty: "OKP", crv: "X25519", d: base64UrlEncode(privateKey), x: base64UrlEncode(x25519PublicKey(privateKey)) },
    format: "jwk",
  });
  return nodeCrypto.diffieHellman({ privateKey: nodePrivate, publicKey: nodePublic });
}

function nodeLabeledKey(ikm: Uint8Array, salt: Uint8Array, label: string): Uint8Array {
  return new Uint8Array(nodeCrypto.hkdfSync("sha256", ikm, salt, label, 32));
}

describe("X25519", () => {
  it("matches the RFC 7748 vectors", () => {
    const alicePrivate = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const bobPrivate = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const alicePublic = x25519PublicKey(alicePrivate);
    const bobPublic = x25519PublicKey(bobPrivate);
    expect(toHex(alicePublic)).toBe("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    expect(toHex(bobPublic)).toBe("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    expect(toHex(x25519SharedSecret(alicePrivate, bobPublic))).toBe(shared);
    expect(toHex(x25519SharedSecret(bobPrivate, alicePublic))).toBe(shared);
    expect(
      toHex(
        x25519SharedSecret(
          hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"),
          hex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"),
        ),
      ),
    ).toBe("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
  });

  it("refuses wrong sizes and low-order public keys", () => {
    expect(() => x25519PublicKey(new Uint8Array(31))).toThrow("X25519 private key must be 32 bytes");
    expect(() => x25519SharedSecret(randomBytes(32), new Uint8Array(33))).toThrow("X25519 keys must be 32 bytes");
    expect(() => x25519SharedSecret(new Uint8Array(16), randomBytes(32))).toThrow("X25519 keys must be 32 bytes");
    const lowOrder = [new Uint8Array(32), Uint8Array.from({ length: 32 }, (_, i) => (i === 0 ? 1 : 0))];
    for (const point of lowOrder) expect(() => x25519SharedSecret(randomBytes(32), point)).toThrow();
  });

  it.each([
    ["the point of order 8", "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"],
    ["the other point of order 8", "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157"],
    ["p - 1, of order 2", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"],
    ["p, a second encoding of 0", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"],
    ["p + 1, a second encoding of 1", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"],
  ])("refuses %s as a public key, as node:crypto does", (_, point) => {
    // Each gives the all-zero shared secret whatever the private key: agreeing on it would let
    // whoever sent the point know the device key.
    const privateKey = randomBytes(32);
    expect(() => x25519SharedSecret(privateKey, hex(point))).toThrow();
    expect(() => nodeX25519(privateKey, hex(point))).toThrow();
    expect(() => agreeDeviceKey(hex(point))).toThrow();
  });

  it("agrees with node:crypto", () => {
    const ours = randomBytes(32);
    const theirs = nodeCrypto.generateKeyPairSync("x25519");
    const theirPublic = Uint8Array.from(Buffer.from(theirs.publicKey.export({ format: "jwk" }).x ?? "", "base64url"));
    const fromNode = nodeCrypto.diffieHellman({
      privateKey: theirs.privateKey,
      publicKey: nodeCrypto.createPublicKey({
        key: { kty: "OKP", crv: "X25519", x: base64UrlEncode(x25519PublicKey(ours)) },
        format: "jwk",
      }),
    });
    expect(x25519SharedSecret(ours, theirPublic)).toEqual(new Uint8Array(fromNode));
  });
});

describe("HKDF-SHA-256", () => {
  it("matches the RFC 5869 vectors", () => {
    const okm1 = hkdfSha256(
      hex("0b".repeat(22)),
      hex("000102030405060708090a0b0c"),
      hex("f0f1f2f3f4f5f6f7f8f9"),
      42,
    );
    expect(toHex(okm1)).toBe(
      "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865",
    );
    const okm3 = "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8";
    expect(toHex(hkdfSha256(hex("0b".repeat(22)), new Uint8Array(), new Uint8Array(), 42))).toBe(okm3);
    // A labelled key is the first 32 bytes of the same expansion with the label as info.
    expect(toHex(deriveLabeledKey(hex("0b".repeat(22)), new Uint8Array(), ""))).toBe(okm3.slice(0, 64));
  });
});

describe("device and direction keys", () => {
  it("agrees a device key that the agent host derives the same way with node:crypto", () => {
    const host = nodeCrypto.generateKeyPairSync("x25519");
    const spk = Uint8Array.from(Buffer.from(host.publicKey.export({ format: "jwk" }).x ?? "", "base64url"));
    const { deviceKey, cpk } = agreeDeviceKey(spk);
    const shared = nodeCrypto.diffieHellman({
      privateKey: host.privateKey,
      publicKey: nodeCrypto.createPublicKey({ key: { kty: "OKP", crv: "X25519", x: base64UrlEncode(cpk) }, format: "jwk" }),
    });
    const salt = nodeCrypto.createHash("sha256").update(spk).update(cpk).digest();
    expect(deviceKey).toEqual(nodeLabeledKey(shared, salt, "zun-e2e-v1/device-key"));
  });

  it("derives direction keys and the hello MAC as node:crypto does", () => {
    const deviceKey = randomBytes(32);
    const keys = deriveDirectionKeys(deviceKey, "dev-Ω1");
    const salt = utf8Encode("dev-Ω1");
    expect(keys.c2s).toEqual(nodeLabeledKey(deviceKey, salt, "zun-e2e-v1/c2s"));
    expect(keys.s2c).toEqual(nodeLabeledKey(deviceKey, salt, "zun-e2e-v1/s2c"));
    expect(keys.auth).toEqual(nodeLabeledKey(deviceKey, salt, "zun-e2e-v1/auth"));
    expect(deriveDirectionKeys(deviceKey, "dev-Ω2").c2s).not.toEqual(keys.c2s);

    const nonce = randomBytes(16);
    const mac = nodeCrypto
      .createHmac("sha256", keys.auth)
      .update("zun-hello-v2")
      .update("dev-Ω1")
      .update(nonce)
      .update("1.0.0-desktop")
      .digest();
    expect(helloV2Mac(deviceKey, "dev-Ω1", nonce, "1.0.0-desktop")).toEqual(new Uint8Array(mac));
  });

  it("changes the hello MAC when any input byte changes", () => {
    const deviceKey = randomBytes(32);
    const nonce = randomBytes(16);
    const base = toHex(helloV2Mac(deviceKey, "dev-1", nonce, "1.0.0-desktop"));
    const otherNonce = nonce.slice();
    otherNonce[15] = (otherNonce[15] ?? 0) ^ 1;
    expect(toHex(helloV2Mac(deviceKey, "dev-2", nonce, "1.0.0-desktop"))).not.toBe(base);
    expect(toHex(helloV2Mac(deviceKey, "dev-1", otherNonce, "1.0.0-desktop"))).not.toBe(base);
    expect(toHex(helloV2Mac(deviceKey, "dev-1", nonce, "1.0.1-desktop"))).not.toBe(base);
  });

  it("refuses bad material with the fixed texts", () => {
    const key = randomBytes(32);
    expect(() => deriveDeviceKey(key, key, new Uint8Array(31))).toThrow("X25519 material must be 32 bytes");
    expect(() => deriveDirectionKeys(new Uint8Array(31), "dev-1")).toThrow("Invalid device key or id");
    expect(() => deriveDirectionKeys(key, "")).toThrow("Invalid device key or id");
    expect(() => helloV2Mac(key, "dev-1", new Uint8Array(15), "v")).toThrow("Hello nonce must be 16 bytes");
    expect(() => helloV2Mac(key, "", new Uint8Array(16), "v")).toThrow("Invalid device key or id");
    expect(() => frameAad("dev-1", "up" as "c2s")).toThrow("Invalid direction");
  });

  it("lays out the frame's additional data", () => {
    expect(Buffer.from(frameAad("d1", "s2c")).toString("latin1")).toBe("d1\0s2c\0zun-e2e-v1");
  });
});
