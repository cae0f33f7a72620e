// What the benchmarks read from /proc about the app's processes.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";

export const clockTicks = 100; // USER_HZ on Linux

// Fields after the command name of /proc/PID/stat (the name may hold spaces).
function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
}

// `root` and every process started below it (the web view's own processes).
export function descendants(root) {
  const parents = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      parents.set(Number(name), Number(statFields(name)[1]));
    } catch {}
  }
  const all = [root];
  for (let i = 0; i < all.length; i++) for (const [pid, ppid] of parents) if (ppid === all[i]) all.push(pid);
  return all;
}

// User and system CPU time of `pids`, in clock ticks.
export function cpuTicks(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const fields = statFields(pid);
      total += Number(fields[11]) + Number(fields[12]);
    } catch {}
  }
  return total;
}

// Proportional set size of `pids`, in KiB.
export function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      total += Number(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+)/m)[1]);
    } catch {}
  }
  return total;
}

// What one process of a tree is: the program itself or one of WebKit's helpers
// (the kernel cuts command names to 15 characters).
export function processKind(pid, root) {
  if (pid === root) return "host";
  let name = "";
  try {
    name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {}
  if (name.startsWith("WebKitWebProces")) return "web";
  if (name.startsWith("WebKitNetworkPr")) return "network";
  return "other";
}

// The proportional set of one /proc/PID/smaps_rollup, in KiB, split by backing.
export function parseSmapsRollup(text) {
  const field = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB$`, "m"))?.[1] ?? 0);
  return { pss: field("Pss"), anon: field("Pss_Anon"), file: field("Pss_File"), shmem: field("Pss_Shmem") };
}

export function pssParts(pid) {
  try {
    return parseSmapsRollup(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
  } catch {
    return { pss: 0, anon: 0, file: 0, shmem: 0 };
  }
}

// A decoded picture is one anonymous mapping of its own, as large as its pixels (4 bytes each)
// rounded up to whole pages. The mapping size in KiB of each picture of at least 1 MiB in
// `assetsDir`, named by what the pictures of that size share (`*-basics` for every appearance's).
export function pictureSizes(assetsDir) {
  const names = new Map();
  for (const file of readdirSync(assetsDir).filter((n) => n.endsWith(".png"))) {
    const header = readFileSync(join(assetsDir, file)).subarray(16, 24);
    const bytes = header.readUInt32BE(0) * header.readUInt32BE(4) * 4;
    if (bytes < 1 << 20) continue;
    const size = Math.ceil(bytes / 4096) * 4;
    names.set(size, [...(names.get(size) ?? []), file.replace(/\.png$/, "")]);
  }
  const label = (all) => {
    const kinds = new Set(all.map((n) => n.slice(n.indexOf("-") + 1)));
    if (kinds.size === 1 && all.length > 1) return `*-${[...kinds][0]}`;
    return all.length > 2 ? `${all[0]}… (${all.length} pictures)` : all.join("/");
  };
  return new Map([...names].map(([size, all]) => [size, label(all)]));
}

// The mappings of /proc/PID/smaps with their size and anonymous part, in KiB.
export function parseSmaps(text) {
  const mappings = [];
  for (const line of text.split("\n")) {
    // A name may hold spaces ("/memfd:WebKitSharedMemory (deleted)"): a header not read would
    // give its counts to the mapping before it.
    const mapping = line.match(/^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/);
    if (mapping) {
      const start = BigInt(`0x${mapping[1]}`);
      const size = Number((BigInt(`0x${mapping[2]}`) - start) / 1024n);
      mappings.push({ start, size, perms: mapping[3], name: mapping[4].trim(), anon: 0 });
      continue;
    }
    const anon = line.match(/^Anonymous:\s+(\d+) kB/);
    if (anon && mappings.length) mappings.at(-1).anon = Number(anon[1]);
  }
  return mappings;
}

function webSmaps(root) {
  const all = [];
  for (const pid of descendants(root)) {
    if (processKind(pid, root) !== "web") continue;
    try {
      all.push(parseSmaps(readFileSync(`/proc/${pid}/smaps`, "utf8")));
    } catch {}
  }
  return all;
}

// A picture decoded whole is one unnamed mapping of its size (`bySize`, from pictureSizes),
// nearly all resident.
const pictureOf = (mapping, bySize) =>
  mapping.name === "" && mapping.anon >= mapping.size * 0.9 ? bySize.get(mapping.size) ?? null : null;

// glibc gives each thread that allocates a lot an arena of its own, reserved 64 MiB-aligned.
const arenaAlignment = 64n << 20n;

// Where a process's anonymous memory is, in KiB: decoded pictures, glibc's main heap and its
// thread arenas (the largest alone: in the web process the compositor thread's, with the GL
// driver's textures and compiled shaders), library pages written to, and the rest (JavaScript's
// and WebKit's own allocators, stacks).
export function anonymousParts(mappings, bySize) {
  const parts = { pictures: 0, heap: 0, largestArena: 0, otherArenas: 0, libraries: 0, rest: 0 };
  const arenas = [];
  for (const mapping of mappings) {
    if (!mapping.anon) continue;
    if (pictureOf(mapping, bySize)) parts.pictures += mapping.anon;
    else if (mapping.name === "[heap]") parts.heap += mapping.anon;
    else if (mapping.name.startsWith("/")) parts.libraries += mapping.anon;
    else if (mapping.name === "" && mapping.perms === "rw-p" && mapping.start % arenaAlignment === 0n) arenas.push(mapping.anon);
    else parts.rest += mapping.anon;
  }
  arenas.sort((a, b) => b - a);
  parts.largestArena = arenas[0] ?? 0;
  parts.otherArenas = arenas.slice(1).reduce((sum, kib) => sum + kib, 0);
  return parts;
}

// What the web processes under `root` hold, from one reading of their smaps: the pictures they
// hold decoded, and anonymousParts added up.
export function webMemory(root, bySize) {
  const pictures = [];
  const parts = anonymousParts([], bySize);
  for (const mappings of webSmaps(root)) {
    for (const mapping of mappings) {
      const name = pictureOf(mapping, bySize);
      if (name) pictures.push({ name, kib: mapping.anon });
    }
    for (const [part, kib] of Object.entries(anonymousParts(mappings, bySize))) parts[part] += kib;
  }
  return { pictures, parts };
}

// Least-squares slope of (hour, MiB) points.
export function slopePerHour(points) {
  const n = points.length;
  if (n < 2) return NaN;
  const mx = points.reduce((s, [t]) => s + t, 0) / n;
  const my = points.reduce((s, [, v]) => s + v, 0) / n;
  const sxy = points.reduce((s, [t, v]) => s + (t - mx) * (v - my), 0);
  const sxx = points.reduce((s, [t]) => s + (t - mx) ** 2, 0);
  return sxx === 0 ? NaN : sxy / sxx;
}

// One printed slope: the least-squares slope of (hour, MiB) points, where they went and their peak.
export function slopeLine(name, points) {
  return `  ${name.padEnd(13)} slope ${slopePerHour(points).toFixed(2).padStart(7)} MiB/h (from ${points[0]?.[1].toFixed(1)} to ${points.at(-1)?.[1].toFixed(1)} MiB, peak ${Math.max(...points.map(([, v]) => v)).toFixed(1)})`;
}
