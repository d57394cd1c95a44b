// What the page benchmarks read of /proc: the CPU time and resident memory
// of a set of processes and everything they started, and per thread, where
// that time went.
import { readdirSync, readFileSync } from "node:fs";
import { spawnSync } from "node:child_process";

export const ticksPerSecond = Number(spawnSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).stdout.trim()) || 100;

// The fields of /proc/<pid>/stat after the command's name (index 0 is the
// state), and the name; null when the process is gone.
export function statOf(path) {
  let text;
  try { text = readFileSync(path, "utf8"); } catch { return null; }
  const close = text.lastIndexOf(")");
  return { name: text.slice(text.indexOf("(") + 1, close), fields: text.slice(close + 2).split(" ") };
}
// Each process's own and its reaped children's time, in ticks.
function ticksOf(stat) {
  const f = stat.fields;
  return Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14]);
}
// `roots` and every live process below them, each with its name.
export function processTree(roots) {
  const parent = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const s = statOf(`/proc/${entry}/stat`);
    if (s) parent.set(Number(entry), Number(s.fields[1]));
  }
  const inTree = new Set(roots.filter((p) => parent.has(p)));
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of parent) if (!inTree.has(pid) && inTree.has(ppid)) { inTree.add(pid); grew = true; }
  }
  return [...inTree];
}
// A reading of the tree: ticks and resident kB by process, ticks by thread.
export function sample(roots) {
  const processes = new Map(), threads = new Map();
  for (const pid of processTree(roots)) {
    const s = statOf(`/proc/${pid}/stat`);
    if (!s) continue;
    let rssKb = 0;
    try { rssKb = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]); } catch { /* gone */ }
    processes.set(pid, { name: s.name, ticks: ticksOf(s), own: Number(s.fields[11]) + Number(s.fields[12]),
                         parent: Number(s.fields[1]), rssKb });
    let tids = [];
    try { tids = readdirSync(`/proc/${pid}/task`); } catch { /* gone */ }
    for (const tid of tids) {
      const t = statOf(`/proc/${pid}/task/${tid}/stat`);
      if (t) threads.set(`${pid}/${tid}`, { name: `${s.name}:${t.name}`, ticks: Number(t.fields[11]) + Number(t.fields[12]) });
    }
  }
  return { at: performance.now(), processes, threads };
}
// Between two readings: the share of one core of the processes (those of
// `names` apart, the rest as "other"), and the threads that cost most.
export function between(a, b) {
  const seconds = (b.at - a.at) / 1000;
  const share = (ticks) => (100 * ticks) / ticksPerSecond / seconds;
  const byName = new Map();
  const rows = [];
  for (const [pid, p] of b.processes) {
    const was = a.processes.get(pid);
    const same = was && was.name === p.name;
    const used = p.ticks - (same ? was.ticks : 0);
    byName.set(p.name, (byName.get(p.name) || 0) + used);
    rows.push({ pid, name: p.name, parent: p.parent, percent: share(used), ownPercent: share(p.own - (same ? was.own : 0)) });
  }
  const threadUse = [];
  for (const [key, t] of b.threads) {
    const was = a.threads.get(key);
    const used = t.ticks - (was ? was.ticks : 0);
    if (used > 0) threadUse.push([t.name, used]);
  }
  threadUse.sort((x, y) => y[1] - x[1]);
  return {
    seconds,
    // By process: its own time (`ownPercent`, utime+stime) and with its
    // reaped children's (`percent`).
    rows,
    percent: (name) => share(byName.get(name) || 0),
    byName: [...byName].map(([name, ticks]) => [name, share(ticks)]),
    threads: threadUse.slice(0, 12).map(([name, ticks]) => [name, share(ticks)]),
  };
}
