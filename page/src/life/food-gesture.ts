// Dragging a food onto the character or simply clicking it: a press that
// never travels 6 px is a click; past that the food flies with the pointer and
// feeds only when dropped on the character.
export const DRAG_THRESHOLD_PX = 6;
export const FLY_BACK_MS = 700;

export interface Point {
  x: number;
  y: number;
}
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export const inside = (p: Point, box: Box): boolean =>
  p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom;

export type GestureEnd = "click" | "drop" | "fly-back" | "nothing";

/** The gesture's decisions, free of the document. */
export class FoodGesture {
  private start: Point | null = null;
  dragging = false;

  get active(): boolean {
    return this.start !== null;
  }

  down(point: Point): void {
    this.start = point;
    this.dragging = false;
  }

  /** True once the food follows the pointer (from the first move of 6 px or more). */
  move(point: Point): boolean {
    if (!this.start) return false;
    if (!this.dragging && Math.hypot(point.x - this.start.x, point.y - this.start.y) < DRAG_THRESHOLD_PX) return false;
    this.dragging = true;
    return true;
  }

  /** How the gesture ends; `overTarget` = released over the character (edges included). */
  up(overTarget: boolean): GestureEnd {
    if (!this.start) return "nothing";
    const dragging = this.dragging;
    this.start = null;
    this.dragging = false;
    if (!dragging) return "click";
    return overTarget ? "drop" : "fly-back";
  }

  cancel(): GestureEnd {
    if (!this.start) return "nothing";
    const dragging = this.dragging;
    this.start = null;
    this.dragging = false;
    return dragging ? "fly-back" : "nothing";
  }
}
