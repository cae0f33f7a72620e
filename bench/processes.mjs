// What the benchmarks read from /proc about the app's processes.
import { readFileSync, readdirSync } from "node:fs";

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
