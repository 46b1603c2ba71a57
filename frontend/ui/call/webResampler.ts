// Linear-interpolation rate conversion for the web-audio fallback; its state
// carries from one buffer to the next.
export class WebResampler {
  private phase = 0;
  private previous: number | null = null;

  constructor(
    private readonly inputRate: number,
    private readonly outputRate: number,
  ) {
    for (const rate of [inputRate, outputRate]) {
      if (!Number.isSafeInteger(rate) || rate <= 0) throw new RangeError("Invalid rate");
    }
  }

  push(samples: ArrayLike<number>, sink: (sample: number) => void): void {
    for (let i = 0; i < samples.length; i += 1) {
      const x = samples[i] ?? 0;
      const p = this.previous ?? x;
      this.phase += this.outputRate;
      while (this.phase >= this.inputRate) {
        this.phase -= this.inputRate;
        sink(x + ((p - x) * this.phase) / this.outputRate);
      }
      this.previous = x;
    }
  }
}
