#!/usr/bin/env python3
"""Recordings dropped while the vault's disk is full, with a real daemon.

The vault lies on a small tmpfs of its own (a mount namespace of this run;
root only, else exit 77), the recordings folder on another disk. Each round
fills the vault's disk to 0 bytes free, drops two finished recordings, waits
5-30 s (the third round kills the daemon with SIGKILL and starts it again in
the middle), frees the disk, and measures how long until each recording has
its note. Checks: every recording filed within 60 s of room returning; the
daemon's /status told recordings_waiting while they waited and leaves it out
once none waits.

    python3 bench/recordings_full_disk_trial.py DAEMON [--rounds 5] [--short]

--short waits 5-8 s instead of 5-30 s. Exits 1 when a check fails.
"""
import argparse
import glob
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

import trial_daemon


def fill(disk):
    n = 0
    while True:
        st = os.statvfs(disk)
        free = st.f_bavail * st.f_frsize
        if free == 0 or n > 16:
            return
        try:
            with open(os.path.join(disk, f"ballast-{n}"), "wb") as f:
                f.write(b"\0" * free)
        except OSError:
            pass
        n += 1


def unfill(disk):
    for p in glob.glob(os.path.join(disk, "ballast-*")):
        os.remove(p)


def filed(vault, name):
    for note in glob.glob(os.path.join(vault, "Registry", "**", "*.md"), recursive=True):
        try:
            with open(note, encoding="utf-8", errors="replace") as f:
                if f"source_file: {name}\n" in f.read():
                    return True
        except OSError:
            pass
    return False


def main():
    if os.environ.get("QM_TRIAL_IN_NAMESPACE") != "1":
        if os.geteuid() != 0 or not shutil.which("unshare"):
            print("skipped: needs root and unshare for a tmpfs of its own")
            return 77
        env = dict(os.environ, QM_TRIAL_IN_NAMESPACE="1")
        return subprocess.call(["unshare", "-m", "--propagation", "private", sys.executable, *sys.argv], env=env)
    ap = argparse.ArgumentParser()
    ap.add_argument("daemon")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--short", action="store_true")
    args = ap.parse_args()
    home = tempfile.mkdtemp(prefix="qm-full-disk-trial-")
    disk = os.path.join(home, "disk")
    os.makedirs(disk)
    if subprocess.call(["mount", "-t", "tmpfs", "-o", "size=160m", "tmpfs", disk]) != 0:
        print("skipped: no tmpfs can be mounted here")
        return 77
    vault = os.path.join(disk, "vault")
    recordings = os.path.join(home, "Recordings")
    os.makedirs(os.path.join(recordings, "Capture"))
    os.makedirs(os.path.join(vault, "Registry", "me"))
    os.makedirs(os.path.join(vault, "Notes"))
    trial_daemon.write_settings(home, vault, features={"capture_voice_memos": True})
    log = open(os.path.join(home, "daemon.log"), "w")
    daemon = trial_daemon.Daemon(args.daemon, home, log, QM_VOICE_MEMOS_DIR=recordings)
    daemon.start()
    failures, lines, serial = [], [], 0
    try:
        time.sleep(3)  # the voice watcher's first look
        for rnd in range(1, args.rounds + 1):
            fill(disk)
            names = []
            for _ in range(2):
                serial += 1
                name = f"2025030{rnd} 10{serial:02d}00-trial.m4a"
                tmp = os.path.join(recordings, "." + name + ".part")
                with open(tmp, "wb") as f:
                    f.write(b"\0\0\0\x20ftypM4A " + os.urandom(4096))
                os.rename(tmp, os.path.join(recordings, name))
                names.append(name)
            wait = random.uniform(5, 8 if args.short else 30)
            told = False
            proc_was_up = True
            came_up = "-"
            restarted = rnd == 3
            end = time.time() + wait
            while time.time() < end:
                if restarted and time.time() > end - wait / 2 and daemon.proc:
                    daemon.kill()
                    # A daemon does not start on a full disk: it is started
                    # again once room returns.
                    came_up = "while full" if daemon.start(may_end=True) else "once room returned"
                    restarted = False
                s = daemon.status()
                if s and s.get("recordings_waiting"):
                    told = True
                time.sleep(0.2)
            early = [n for n in names if filed(vault, n)]
            unfill(disk)
            freed = time.time()
            if daemon.proc is None:
                daemon.start(may_end=True)
            pending = list(names)
            while pending and time.time() - freed < 90:
                pending = [n for n in pending if not filed(vault, n)]
                time.sleep(0.2)
            took = time.time() - freed
            s = daemon.status() or {}
            lines.append(f"round {rnd}: full {wait:.1f}s, restarted {came_up}, waiting told {told}, "
                         f"filed while full {len(early)}, all filed {not pending} after {took:.1f}s, "
                         f"recordings_waiting now {s.get('recordings_waiting')}")
            print(lines[-1], flush=True)
            if pending or took > 60:
                failures.append(f"round {rnd}: {len(pending)} recording(s) not filed within 60 s of room ({took:.1f}s)")
            if not told and proc_was_up:
                failures.append(f"round {rnd}: /status never told recordings_waiting")
            # The count goes once the list is empty.
            for _ in range(50):
                s = daemon.status() or {}
                if "recordings_waiting" not in s:
                    break
                time.sleep(0.2)
            if "recordings_waiting" in s:
                failures.append(f"round {rnd}: recordings_waiting still {s['recordings_waiting']}")
    finally:
        daemon.stop()
        log.close()
    for f in failures:
        print("FAIL", f)
    subprocess.call(["umount", "-l", disk])
    if not failures:
        shutil.rmtree(home, ignore_errors=True)
    else:
        print("kept", home)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
