// AES-256-GCM written out over 32-bit words, for the frame path: every frame of a connection is
// sealed or opened under one key, so what depends on the key alone (round keys, GHASH tables) is
// worked out once, and a call allocates little beside its output. Through the library's generic
// block and GHASH paths a short frame took about four times node:crypto's whole seal.
//
// Timing: the rounds look up tables by secret bytes, as the script AES libraries do; no script
// engine gives anything better without going asynchronous.
import { constantTimeEqual, isBytes } from "./bytes";

const TAG_BYTES = 16;
const NONCE_BYTES = 12;
const ROUNDS = 14;

const SBOX = new Uint8Array(256);
// T0 holds S[x]·(2,1,1,3) as a big-endian column; T1–T3 are its byte rotations.
const T0 = new Int32Array(256);
const T1 = new Int32Array(256);
const T2 = new Int32Array(256);
const T3 = new Int32Array(256);

function rotl8(value: number, by: number): number {
  return ((value << by) | (value >>> (8 - by))) & 0xff;
}

function double(value: number): number {
  return ((value << 1) ^ (value & 0x80 ? 0x1b : 0)) & 0xff;
}

{
  // p walks the field's multiplicative group by 3, q by its inverse, so q = p⁻¹ each step.
  let p = 1;
  let q = 1;
  do {
    p = p ^ double(p);
    q ^= q << 1;
    q ^= q << 2;
    q ^= q << 4;
    q &= 0xff;
    if (q & 0x80) q ^= 0x09;
    SBOX[p] = q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63;
  } while (p !== 1);
  SBOX[0] = 0x63;
  for (let x = 0; x < 256; x++) {
    const s = SBOX[x]!;
    const word = (double(s) << 24) | (s << 16) | (s << 8) | (double(s) ^ s);
    T0[x] = word;
    T1[x] = (word >>> 8) | (word << 24);
    T2[x] = (word >>> 16) | (word << 16);
    T3[x] = (word >>> 24) | (word << 8);
  }
}

function subWord(word: number): number {
  return (
    (SBOX[word >>> 24]! << 24) | (SBOX[(word >>> 16) & 0xff]! << 16) | (SBOX[(word >>> 8) & 0xff]! << 8) | SBOX[word & 0xff]!
  );
}

function expandKey(key: Uint8Array): Int32Array {
  const words = new Int32Array(4 * (ROUNDS + 1));
  for (let i = 0; i < 8; i++) words[i] = readWord(key, 4 * i);
  let roundConstant = 1;
  for (let i = 8; i < words.length; i++) {
    let temp = words[i - 1]!;
    if (i % 8 === 0) {
      temp = subWord((temp << 8) | (temp >>> 24)) ^ (roundConstant << 24);
      roundConstant = double(roundConstant);
    } else if (i % 8 === 4) {
      temp = subWord(temp);
    }
    words[i] = words[i - 8]! ^ temp;
  }
  return words;
}

function readWord(bytes: Uint8Array, at: number): number {
  return (bytes[at]! << 24) | (bytes[at + 1]! << 16) | (bytes[at + 2]! << 8) | bytes[at + 3]!;
}

function writeWord(bytes: Uint8Array, at: number, word: number): void {
  bytes[at] = word >>> 24;
  bytes[at + 1] = word >>> 16;
  bytes[at + 2] = word >>> 8;
  bytes[at + 3] = word;
}

/** Encrypts the block (a0, a1, a2, a3) into out[0..3]. */
function encryptBlock(rk: Int32Array, a0: number, a1: number, a2: number, a3: number, out: Int32Array): void {
  let s0 = a0 ^ rk[0]!;
  let s1 = a1 ^ rk[1]!;
  let s2 = a2 ^ rk[2]!;
  let s3 = a3 ^ rk[3]!;
  let k = 4;
  // Two rounds a turn, the thirteenth after the loop: fewer moves between the state words.
  for (; k < 4 * (ROUNDS - 1); k += 8) {
    const t0 = T0[s0 >>> 24]! ^ T1[(s1 >>> 16) & 0xff]! ^ T2[(s2 >>> 8) & 0xff]! ^ T3[s3 & 0xff]! ^ rk[k]!;
    const t1 = T0[s1 >>> 24]! ^ T1[(s2 >>> 16) & 0xff]! ^ T2[(s3 >>> 8) & 0xff]! ^ T3[s0 & 0xff]! ^ rk[k + 1]!;
    const t2 = T0[s2 >>> 24]! ^ T1[(s3 >>> 16) & 0xff]! ^ T2[(s0 >>> 8) & 0xff]! ^ T3[s1 & 0xff]! ^ rk[k + 2]!;
    const t3 = T0[s3 >>> 24]! ^ T1[(s0 >>> 16) & 0xff]! ^ T2[(s1 >>> 8) & 0xff]! ^ T3[s2 & 0xff]! ^ rk[k + 3]!;
    s0 = T0[t0 >>> 24]! ^ T1[(t1 >>> 16) & 0xff]! ^ T2[(t2 >>> 8) & 0xff]! ^ T3[t3 & 0xff]! ^ rk[k + 4]!;
    s1 = T0[t1 >>> 24]! ^ T1[(t2 >>> 16) & 0xff]! ^ T2[(t3 >>> 8) & 0xff]! ^ T3[t0 & 0xff]! ^ rk[k + 5]!;
    s2 = T0[t2 >>> 24]! ^ T1[(t3 >>> 16) & 0xff]! ^ T2[(t0 >>> 8) & 0xff]! ^ T3[t1 & 0xff]! ^ rk[k + 6]!;
    s3 = T0[t3 >>> 24]! ^ T1[(t0 >>> 16) & 0xff]! ^ T2[(t1 >>> 8) & 0xff]! ^ T3[t2 & 0xff]! ^ rk[k + 7]!;
  }
  {
    const t0 = T0[s0 >>> 24]! ^ T1[(s1 >>> 16) & 0xff]! ^ T2[(s2 >>> 8) & 0xff]! ^ T3[s3 & 0xff]! ^ rk[k]!;
    const t1 = T0[s1 >>> 24]! ^ T1[(s2 >>> 16) & 0xff]! ^ T2[(s3 >>> 8) & 0xff]! ^ T3[s0 & 0xff]! ^ rk[k + 1]!;
    const t2 = T0[s2 >>> 24]! ^ T1[(s3 >>> 16) & 0xff]! ^ T2[(s0 >>> 8) & 0xff]! ^ T3[s1 & 0xff]! ^ rk[k + 2]!;
    s3 = T0[s3 >>> 24]! ^ T1[(s0 >>> 16) & 0xff]! ^ T2[(s1 >>> 8) & 0xff]! ^ T3[s2 & 0xff]! ^ rk[k + 3]!;
    s0 = t0;
    s1 = t1;
    s2 = t2;
    k += 4;
  }
  out[0] = lastRound(s0, s1, s2, s3) ^ rk[k]!;
  out[1] = lastRound(s1, s2, s3, s0) ^ rk[k + 1]!;
  out[2] = lastRound(s2, s3, s0, s1) ^ rk[k + 2]!;
  out[3] = lastRound(s3, s0, s1, s2) ^ rk[k + 3]!;
}

function lastRound(a: number, b: number, c: number, d: number): number {
  return (SBOX[a >>> 24]! << 24) | (SBOX[(b >>> 16) & 0xff]! << 16) | (SBOX[(c >>> 8) & 0xff]! << 8) | SBOX[d & 0xff]!;
}

// GHASH's product X·H is the sum over the sixteen byte places k of (byte k)·x^(8k)·H, so one table
// per place (64 KiB per key) makes a block sixteen independent look-ups with no shifting.
// Multiplying by x⁸ shifts the 128-bit value right a byte; the byte shifted out comes back
// reduced into the top 16 bits.
const REDUCE_BYTE = new Int32Array(256);
for (let byte = 0; byte < 256; byte++) {
  const z = Int32Array.of(0, 0, 0, byte);
  for (let bit = 0; bit < 8; bit++) timesX(z, z, 0);
  REDUCE_BYTE[byte] = z[0]!;
}

/** to[at..at+3] = from[0..3] · x in GCM's reflected bit order. */
function timesX(from: Int32Array, to: Int32Array, at: number): void {
  const carry = from[3]! & 1;
  to[at + 3] = (from[3]! >>> 1) | (from[2]! << 31);
  to[at + 2] = (from[2]! >>> 1) | (from[1]! << 31);
  to[at + 1] = (from[1]! >>> 1) | (from[0]! << 31);
  to[at] = (from[0]! >>> 1) ^ (carry ? 0xe1000000 : 0);
}

const PLACE_WORDS = 256 * 4;

/** Row b of place k (four words at (256k + b)·4) is the byte b at place k, in GCM's bit order, times H. */
function ghashTable(hashKey: Int32Array): Int32Array {
  const table = new Int32Array(16 * PLACE_WORDS);
  table.set(hashKey, 0x80 * 4);
  for (let b = 0x40; b >= 1; b >>= 1) timesX(table.subarray(2 * b * 4, 2 * b * 4 + 4), table, b * 4);
  for (let high = 2; high < 256; high <<= 1) {
    for (let low = 1; low < high; low++) {
      for (let w = 0; w < 4; w++) table[(high + low) * 4 + w] = table[high * 4 + w]! ^ table[low * 4 + w]!;
    }
  }
  for (let from = 0, to = PLACE_WORDS; to < table.length; from += 4, to += 4) {
    const z0 = table[from]!;
    const z1 = table[from + 1]!;
    const z2 = table[from + 2]!;
    const z3 = table[from + 3]!;
    table[to] = (z0 >>> 8) ^ REDUCE_BYTE[z3 & 0xff]!;
    table[to + 1] = (z1 >>> 8) | (z0 << 24);
    table[to + 2] = (z2 >>> 8) | (z1 << 24);
    table[to + 3] = (z3 >>> 8) | (z2 << 24);
  }
  return table;
}

const PAD = new Uint8Array(16);
const LENGTHS = new Uint8Array(16);

/** Folds data[from..to) into the running sum y[0..3], the last partial block padded with zeros. */
function ghash(table: Int32Array, y: Int32Array, data: Uint8Array, from: number, to: number): void {
  let y0 = y[0]!;
  let y1 = y[1]!;
  let y2 = y[2]!;
  let y3 = y[3]!;
  const pad = PAD;
  for (let at = from; at < to; at += 16) {
    let block = data;
    let offset = at;
    if (to - at < 16) {
      pad.fill(0);
      pad.set(data.subarray(at, to));
      block = pad;
      offset = 0;
    }
    let z0 = 0;
    let z1 = 0;
    let z2 = 0;
    let z3 = 0;
    for (let w = 0; w < 4; w++) {
      const word = (w === 0 ? y0 : w === 1 ? y1 : w === 2 ? y2 : y3) ^ readWord(block, offset + 4 * w);
      const place = w << 12; // four places of 256 rows of 4 words
      let row = place | ((word >>> 22) & 0x3fc);
      z0 ^= table[row]!;
      z1 ^= table[row + 1]!;
      z2 ^= table[row + 2]!;
      z3 ^= table[row + 3]!;
      row = (place + PLACE_WORDS) | ((word >>> 14) & 0x3fc);
      z0 ^= table[row]!;
      z1 ^= table[row + 1]!;
      z2 ^= table[row + 2]!;
      z3 ^= table[row + 3]!;
      row = (place + 2 * PLACE_WORDS) | ((word >>> 6) & 0x3fc);
      z0 ^= table[row]!;
      z1 ^= table[row + 1]!;
      z2 ^= table[row + 2]!;
      z3 ^= table[row + 3]!;
      row = (place + 3 * PLACE_WORDS) | ((word << 2) & 0x3fc);
      z0 ^= table[row]!;
      z1 ^= table[row + 1]!;
      z2 ^= table[row + 2]!;
      z3 ^= table[row + 3]!;
    }
    y0 = z0;
    y1 = z1;
    y2 = z2;
    y3 = z3;
  }
  y[0] = y0;
  y[1] = y1;
  y[2] = y2;
  y[3] = y3;
}

/**
 * AES-256-GCM with 96-bit nonces under one key for many messages (a connection's direction).
 * Sealed output is the ciphertext followed by the 16-byte tag.
 */
export class AesGcmKey {
  private readonly roundKeys: Int32Array;
  private readonly table: Int32Array;
  // Scratch for one call at a time: keystream block and GHASH sum.
  private readonly block = new Int32Array(4);
  private readonly sum = new Int32Array(4);

  constructor(key: Uint8Array) {
    if (!isBytes(key, 32)) throw new Error("AES-256-GCM key must be 32 bytes");
    this.roundKeys = expandKey(key);
    const hashKey = new Int32Array(4);
    encryptBlock(this.roundKeys, 0, 0, 0, 0, hashKey);
    this.table = ghashTable(hashKey);
    hashKey.fill(0);
  }

  seal(nonce: Uint8Array, plaintext: Uint8Array, aad: Uint8Array): Uint8Array {
    checkNonce(nonce);
    const sealed = new Uint8Array(plaintext.length + TAG_BYTES);
    this.ctr(nonce, plaintext, sealed);
    this.tagInto(nonce, sealed, plaintext.length, aad, sealed, plaintext.length);
    return sealed;
  }

  /** Throws when the tag does not authenticate the ciphertext, nonce and additional data. */
  open(nonce: Uint8Array, sealed: Uint8Array, aad: Uint8Array): Uint8Array {
    checkNonce(nonce);
    if (sealed.length < TAG_BYTES) throw new Error("Ciphertext is shorter than GCM tag");
    const length = sealed.length - TAG_BYTES;
    const tag = new Uint8Array(TAG_BYTES);
    this.tagInto(nonce, sealed, length, aad, tag, 0);
    if (!constantTimeEqual(tag, sealed.subarray(length))) throw new Error("aes-gcm: invalid tag");
    const plaintext = new Uint8Array(length);
    this.ctr(nonce, sealed.subarray(0, length), plaintext);
    return plaintext;
  }

  /** out = input XOR the keystream from counter 2 on. */
  private ctr(nonce: Uint8Array, input: Uint8Array, out: Uint8Array): void {
    const rk = this.roundKeys;
    const ks = this.block;
    const n0 = readWord(nonce, 0);
    const n1 = readWord(nonce, 4);
    const n2 = readWord(nonce, 8);
    const length = input.length;
    let counter = 2;
    let at = 0;
    for (; at + 16 <= length; at += 16, counter = (counter + 1) | 0) {
      encryptBlock(rk, n0, n1, n2, counter, ks);
      for (let w = 0; w < 4; w++) {
        const k = ks[w]!;
        const i = at + 4 * w;
        out[i] = input[i]! ^ (k >>> 24);
        out[i + 1] = input[i + 1]! ^ (k >>> 16);
        out[i + 2] = input[i + 2]! ^ (k >>> 8);
        out[i + 3] = input[i + 3]! ^ k;
      }
    }
    if (at < length) {
      encryptBlock(rk, n0, n1, n2, counter, ks);
      for (let i = 0; at + i < length; i++) out[at + i] = input[at + i]! ^ (ks[i >> 2]! >>> (24 - 8 * (i & 3)));
    }
    ks.fill(0);
  }

  /** Writes the tag of ciphertext[0..length) and aad to out[at..at+16). */
  private tagInto(nonce: Uint8Array, ciphertext: Uint8Array, length: number, aad: Uint8Array, out: Uint8Array, at: number): void {
    const y = this.sum;
    y.fill(0);
    ghash(this.table, y, aad, 0, aad.length);
    ghash(this.table, y, ciphertext, 0, length);
    const lengths = LENGTHS;
    writeBitLength(lengths, 0, aad.length);
    writeBitLength(lengths, 8, length);
    ghash(this.table, y, lengths, 0, 16);
    const mask = this.block;
    encryptBlock(this.roundKeys, readWord(nonce, 0), readWord(nonce, 4), readWord(nonce, 8), 1, mask);
    for (let w = 0; w < 4; w++) writeWord(out, at + 4 * w, y[w]! ^ mask[w]!);
    mask.fill(0);
    y.fill(0);
  }
}

function writeBitLength(out: Uint8Array, at: number, bytes: number): void {
  writeWord(out, at, Math.floor(bytes / 0x2000_0000));
  writeWord(out, at + 4, (bytes * 8) >>> 0);
}

function checkNonce(nonce: Uint8Array): void {
  if (!isBytes(nonce, NONCE_BYTES)) throw new Error("AES-GCM nonce must be 12 bytes");
}
