import { test } from "node:test";
import assert from "node:assert/strict";
import { anonymousParts, parseSmaps, parseSmapsRollup } from "../processes.mjs";
import { against, spread, summary } from "./figures.mjs";

test("median and spread of runs, whatever their order", () => {
  const cases = [
    { values: [412], median: 412, min: 412, max: 412, shown: "412" },
    { values: [530, 410, 450], median: 450, min: 410, max: 530, shown: "450 (410–530)" },
    { values: [4, 1, 3, 2], median: 2.5, min: 1, max: 4, shown: "3 (1–4)" },
    { values: [], median: NaN, min: NaN, max: NaN, shown: "—" },
  ];
  for (const { values, median, min, max, shown } of cases) {
    assert.deepEqual(summary(values), { median, min, max }, JSON.stringify(values));
    assert.equal(spread(values, 0), shown, JSON.stringify(values));
  }
});

test("a floor of about nothing gives a difference but no ratio", () => {
  assert.deepEqual(against(6.5, 0.002, { negligible: 0.005 }), { difference: 6.498, ratio: null });
  assert.deepEqual(against(300, 200), { difference: 100, ratio: 1.5 });
});

test("the proportional set is read by backing, not from the swap or dirty lines", () => {
  const rollup = `55d5c0a1b000-7ffd1e3f9000 ---p 00000000 00:00 0                          [rollup]
Rss:              216340 kB
Pss:              196107 kB
Pss_Dirty:        104012 kB
Pss_Anon:         102400 kB
Pss_File:          90112 kB
Pss_Shmem:          3595 kB
Shared_Clean:      20012 kB
SwapPss:             512 kB
Locked:                0 kB
`;
  assert.deepEqual(parseSmapsRollup(rollup), { pss: 196107, anon: 102400, file: 90112, shmem: 3595 });
});

test("anonymous memory is told apart by mapping: pictures, main heap, arenas, libraries, the rest", () => {
  const mapping = (range, perms, name, anon) => `${range} ${perms} 00000000 00:00 0 ${name}
Size:               9999 kB
Anonymous:        ${String(anon).padStart(8)} kB
`;
  const smaps = [
    mapping("55d5c0a1b000-55d5c0e1b000", "rw-p", "[heap]", 3000),
    // Two thread arenas, 64 MiB-aligned; the larger counted alone.
    mapping("7f5124000000-7f5125e2a000", "rw-p", "", 25000),
    mapping("7f5128000000-7f5128400000", "rw-p", "", 900),
    // The unreserved rest of an arena holds nothing.
    mapping("7f5128400000-7f512c000000", "---p", "", 0),
    // A sheet decoded whole (6.5 MiB), and one half-resident mapping of the same size: not a picture.
    mapping("7f5190000000-7f5190678000", "rw-p", "", 6624),
    mapping("7f5191000000-7f5191678000", "rw-p", "", 3000),
    mapping("7f5196a68000-7f5196a7c000", "rw-p", "/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0.0.0", 80),
    // Shared painting memory: its name holds spaces and it has no private pages.
    mapping("7f5196a7c000-7f5196c64000", "rw-s", "/memfd:WebKitSharedMemory (deleted)", 0),
    mapping("7ffd1e3d8000-7ffd1e3f9000", "rw-p", "[stack]", 132),
  ].join("");
  const parts = anonymousParts(parseSmaps(smaps), new Map([[6624, "*-basics"]]));
  assert.deepEqual(parts, { pictures: 6624, heap: 3000, largestArena: 25000, otherArenas: 900, libraries: 80, rest: 3132 });
});
