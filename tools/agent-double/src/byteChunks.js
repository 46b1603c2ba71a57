// A file as the pieces it arrived in. An upload of 2 GiB is kept without
// joining its chunks into one buffer again (which would need the memory
// twice over) and read back in slices of the archive's chunk size.

export class ByteChunks {
  /** @param {Buffer[]} pieces */
  constructor(pieces) {
    this.pieces = pieces;
    this.starts = [];
    let length = 0;
    for (const piece of pieces) {
      this.starts.push(length);
      length += piece.length;
    }
    this.length = length;
  }

  /** The bytes from `start` up to `end`, as Buffer.subarray reads them. */
  subarray(start, end = this.length) {
    const from = Math.max(0, Math.min(start, this.length));
    const to = Math.max(from, Math.min(end, this.length));
    const parts = [];
    for (let index = this.pieceAt(from); index < this.pieces.length && this.starts[index] < to; index += 1) {
      const base = this.starts[index];
      parts.push(this.pieces[index].subarray(Math.max(0, from - base), to - base));
    }
    return parts.length === 1 ? parts[0] : Buffer.concat(parts);
  }

  /** The index of the piece that holds byte `offset` (binary search over the starts). */
  pieceAt(offset) {
    let low = 0;
    let high = this.pieces.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (this.starts[middle] <= offset) low = middle;
      else high = middle - 1;
    }
    return low;
  }
}
