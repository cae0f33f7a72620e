import { describe, expect, it } from "vitest";
import { placeMenu } from "../../src/shell/menu";

describe("placing the companion menu", () => {
  const view = { width: 460, height: 620 };
  it.each([
    ["where asked when it fits", { x: 100, y: 150 }, { width: 180, height: 140 }, { left: 100, top: 150 }],
    ["8 px inside near the bottom-right corner", { x: 455, y: 615 }, { width: 180, height: 140 }, { left: 272, top: 472 }],
    ["8 px inside above and left of the window", { x: -40, y: -200 }, { width: 180, height: 140 }, { left: 8, top: 8 }],
    ["176 × 210 assumed when it cannot be measured", { x: 455, y: 615 }, { width: 0, height: 0 }, { left: 276, top: 402 }],
  ])("%s", (_name, at, menu, expected) => {
    expect(placeMenu(at, menu, view)).toEqual(expected);
  });

  it("keeps the 8 px margin first in a window narrower than the menu", () => {
    expect(placeMenu({ x: 50, y: 50 }, { width: 300, height: 100 }, { width: 200, height: 620 })).toEqual({ left: 8, top: 50 });
  });
});
