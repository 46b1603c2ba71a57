import { test } from "node:test";
import assert from "node:assert/strict";
import { createPrivateKey, createPublicKey } from "node:crypto";

import { x25519KeyPair, x25519Shared } from "../src/crypto.js";

test("an X25519 pair's raw keys belong together and agree with another pair", () => {
  const alice = x25519KeyPair();
  const bob = x25519KeyPair();
  assert.equal(alice.privateKey.length, 32);
  assert.equal(alice.publicKey.length, 32);
  const fromPrivate = createPublicKey(
    createPrivateKey({ key: { kty: "OKP", crv: "X25519", d: alice.privateKey.toString("base64url"), x: alice.publicKey.toString("base64url") }, format: "jwk" }),
  );
  assert.deepEqual(fromPrivate.export({ format: "der", type: "spki" }).subarray(-32), alice.publicKey);
  assert.deepEqual(x25519Shared(alice.privateKey, bob.publicKey), x25519Shared(bob.privateKey, alice.publicKey));
});
