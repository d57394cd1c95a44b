#!/usr/bin/env python3
"""The person's own checkouts beside vault sync, with a real daemon.

A writer adds a note to the vault every 50 ms (write to a temporary name,
then rename, as the daemon's writers do) while the person checks out away
from the branch and back every 1-4 s; the daemon is killed (SIGKILL) and
started again every fifth round. The daemon commits as soon as a tick sees a
change (its quiet spell and tick shortened through its environment). After
the rounds, with the person back on the branch, it waits for the daemon to
commit what is left and checks:

  - every note the writer saw written is in the work tree;
  - every one is in the branch's history;
  - no commit of vault sync's sits on a branch or detached HEAD the person
    had checked out (no commit outside the branch's own history);
  - /status named the pause (history_paused) while the person was away.

    python3 bench/vault_checkout_trial.py DAEMON [--away detach|switch|bisect|older] [--rounds 20]

Prints one line per round and a summary; exits 1 when a check fails.
"""
import argparse
import atexit
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import trial_daemon


def git(vault, *args, check=True):
    r = subprocess.run(["git", "-C", vault, "-c", "user.name=Person", "-c", "user.email=p@example.invalid", *args],
                       capture_output=True, text=True)
    if check and r.returncode != 0:
        raise RuntimeError(f"git {' '.join(args)}: {r.stderr.strip()}")
    return r


class Writer(threading.Thread):
    def __init__(self, vault):
        super().__init__(daemon=True)
        self.vault, self.written, self.stop_flag = vault, [], threading.Event()

    def run(self):
        n = 0
        folder = os.path.join(self.vault, "Notes", "trial")
        os.makedirs(folder, exist_ok=True)
        while not self.stop_flag.is_set():
            n += 1
            name = f"note-{n:05d}.md"
            tmp = os.path.join(folder, f".{name}.{os.getpid()}.{n}.tmp")
            try:
                with open(tmp, "w") as f:
                    f.write(f"---\ntitle: note {n}\n---\nwritten by the trial\n")
                os.rename(tmp, os.path.join(folder, name))
                self.written.append(f"Notes/trial/{name}")
            except OSError:
                pass
            time.sleep(0.05)


AWAY = {
    "detach": (["checkout", "-q", "--detach", "HEAD~1"], None),
    "switch": (["switch", "-q", "-c", "side-{n}"], None),
    "bisect": (["bisect", "start"], ["bisect", "reset"]),
    "older": (["checkout", "-q", "HEAD~1"], None),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("daemon")
    ap.add_argument("--away", default="detach", choices=sorted(AWAY))
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    home = tempfile.mkdtemp(prefix="qm-checkout-trial-")
    vault = os.path.join(home, "vault")
    os.makedirs(os.path.join(vault, "Notes"))
    os.makedirs(os.path.join(vault, "Registry", "me"))
    with open(os.path.join(vault, "Registry", "me", "README.md"), "w") as f:
        f.write("registry\n")
    trial_daemon.write_settings(home, vault)
    with open(os.path.join(vault, "Notes", "first.md"), "w") as f:
        f.write("first\n")
    git(vault, "init", "-q", "-b", "main")
    git(vault, "add", "-A")
    git(vault, "commit", "-qm", "first")
    with open(os.path.join(vault, "Notes", "second.md"), "w") as f:
        f.write("second\n")
    git(vault, "add", "-A")
    git(vault, "commit", "-qm", "second")
    log = open(os.path.join(home, "daemon.log"), "w")
    daemon = trial_daemon.Daemon(args.daemon, home, log, QM_DAEMON_VAULT_SYNC_TICK_MS="200", QM_DAEMON_VAULT_SYNC_QUIET_MS="1")
    atexit.register(daemon.kill)
    daemon.start()
    writer = Writer(vault)
    writer.start()
    paused_told = 0
    away_heads = set()  # commits the person's checkouts stood on while away
    failures = []
    try:
        for rnd in range(1, args.rounds + 1):
            time.sleep(random.uniform(1, 4))
            away, back = AWAY[args.away]
            git(vault, *[a.replace("{n}", str(rnd)) for a in away])
            away_at = git(vault, "rev-parse", "HEAD").stdout.strip()
            seen = False
            end = time.time() + random.uniform(1, 4)
            while time.time() < end:
                s = daemon.status()
                if s and s.get("history_paused"):
                    seen = True
                time.sleep(0.1)
            paused_told += seen
            # Nothing was committed onto what the person had checked out.
            now_at = git(vault, "rev-parse", "HEAD").stdout.strip()
            if now_at != away_at:
                failures.append(f"round {rnd}: HEAD moved while away ({away_at[:8]} -> {now_at[:8]})")
            away_heads.add(now_at)
            if back:
                git(vault, *back)
            else:
                git(vault, "checkout", "-q", "main")
            killed = rnd % 5 == 0
            if killed:
                daemon.kill()
                daemon.start()
            print(f"round {rnd}: away {args.away}, pause told {seen}, killed {killed}, "
                  f"notes {len(writer.written)}", flush=True)
    finally:
        writer.stop_flag.set()
        writer.join()
    # Everything the writer saw written is committed on main once quiet.
    written = list(writer.written)
    deadline = time.time() + 120
    missing_history = written
    while time.time() < deadline:
        listed = set(git(vault, "ls-tree", "-r", "--name-only", "main", "Notes/trial").stdout.split())
        missing_history = [p for p in written if p not in listed]
        if not missing_history:
            break
        time.sleep(0.5)
    missing_tree = [p for p in written if not os.path.exists(os.path.join(vault, p))]
    # Every branch other than main holds no commit main lacks.
    strays = []
    for ref in git(vault, "for-each-ref", "--format=%(refname)", "refs/heads").stdout.split():
        if ref == "refs/heads/main":
            continue
        extra = git(vault, "log", "--format=%h %s", f"main..{ref}").stdout.strip()
        if extra:
            strays.append(f"{ref}: {extra}")
    on_head = git(vault, "symbolic-ref", "-q", "HEAD", check=False).stdout.strip()
    daemon.stop()
    log.close()
    print(f"notes written {len(written)}; missing from the work tree {len(missing_tree)}; "
          f"missing from main's history {len(missing_history)}; commits on the person's branches {len(strays)}; "
          f"pause told in {paused_told} of {args.rounds} rounds; HEAD {on_head}")
    failures += [f"missing from the tree: {p}" for p in missing_tree[:5]]
    failures += [f"missing from main: {p}" for p in missing_history[:5]]
    failures += strays
    if paused_told < args.rounds:
        failures.append(f"the pause was told in {paused_told} of {args.rounds} rounds")
    if on_head != "refs/heads/main":
        failures.append(f"HEAD is {on_head or 'detached'}")
    for f in failures:
        print("FAIL", f)
    if not args.keep:
        shutil.rmtree(home, ignore_errors=True)
    else:
        print("kept", home)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
