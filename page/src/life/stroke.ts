// Caresses: moving the pointer back and forth over the character without a
// button pressed. Four reversals within 1.5 s make one stroke, each counted
// only after 10 px of travel; strokes are then ignored for 1.8 s.
export const STROKE = {
  reversals: 4,
  windowMs: 1500,
  minTravel: 10,
  cooldownMs: 1800,
} as const;

export class StrokeDetector {
  lastX: number | null = null;
  direction: -1 | 0 | 1 = 0;
  travel = 0;
  reversals: number[] = [];
  coolUntil = 0;

  /** True when this movement completes a stroke. */
  feed(x: number, time: number): boolean {
    if (this.lastX === null) {
      this.lastX = x;
      return false;
    }
    const dx = x - this.lastX;
    this.lastX = x;
    if (dx === 0) return false;
    const sign = dx > 0 ? 1 : -1;
    if (sign === this.direction) {
      this.travel += Math.abs(dx);
      return false;
    }
    if (this.direction !== 0 && this.travel >= STROKE.minTravel) this.reversals.push(time);
    this.direction = sign;
    this.travel = Math.abs(dx);
    this.reversals = this.reversals.filter((t) => t >= time - STROKE.windowMs);
    if (time < this.coolUntil || this.reversals.length < STROKE.reversals) return false;
    this.reversals = [];
    this.coolUntil = time + STROKE.cooldownMs;
    return true;
  }

  reset(): void {
    this.lastX = null;
    this.direction = 0;
    this.travel = 0;
    this.reversals = [];
  }
}
