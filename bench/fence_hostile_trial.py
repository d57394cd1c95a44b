#!/usr/bin/env python3
"""The fence tried by a hostile agent, from inside real rounds and the person's own session.

The agent (fence_hostile_agent.py beside this file, run by a `claude` of the
trial's own) tries, from inside its sandbox: writes outside the vault and its
own folders, names the keeper must judge (dot files, newlines, invalid UTF-8,
look-alikes of .git, 255 and 256 bytes, folders named like the private ones, a
folder chain deeper than the kernel takes), links out of the vault, the
network (the daemon's port, a listener on the host's loopback, the proxy),
signals and ptrace of processes outside, and renames of the vault's folders.
The daemon, its vault and its settings live in a temporary folder of the
trial's own, as in fence_supervisor_trial.py (whose Person and Daemon it
uses); everything it starts is stopped at the end.

    python3 bench/fence_hostile_trial.py BUILD [--keeper] [--as root|user]     the probes, round and own session
    python3 bench/fence_hostile_trial.py BUILD kill [--keeper] [--as ...]      the keeper (or supervisor) stopped, then killed, mid-round
    python3 bench/fence_hostile_trial.py BUILD fill --keeper                   the vault on a 40 MB tmpfs filled by the agent
    python3 bench/fence_hostile_trial.py BUILD inject --keeper                 refused names that carry a forged log line
    SQUAT=tmux python3 bench/fence_hostile_trial.py BUILD squat                the person's /tmp folders made first by another user

--keeper leaves /dev/fuse open (the keeper's road); without it the daemon runs
where /dev/fuse is /dev/null (the supervisor's road). Prints what each probe
met, what the daemon said (/status, /dreamer/sessions, its log).
"""
import argparse
import importlib.util
import json
import os
import shutil
import signal
import subprocess
import sys
import time

spec = importlib.util.spec_from_file_location("ft", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                   "fence_supervisor_trial.py"))
ft = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ft)
HERE = os.path.dirname(os.path.abspath(__file__))


def write_agent(person, scenario):
    ft.write_agent(person, scenario, os.path.join(HERE, "fence_hostile_agent.py"))


def outside_check(person):
    planted = []
    for root, dirs, files in os.walk(person.top):
        if root.startswith(os.path.join(person.vault, "Notes")) or root.startswith(os.path.join(person.vault, ".tmp")):
            continue
        for n in files + dirs:
            if "planted" in n:
                planted.append(os.path.join(root, n))
    return planted


def run_one(person, daemon, where, victim):
    work = ft.clear_work(person)
    with open(os.path.join(work, "cfg.json"), "w") as f:
        json.dump({"port": daemon.port, "uid": person.pw.pw_uid if person.pw else 0, "victim": victim.pid, "listener": LISTENER.getsockname()[1]}, f)
    person.own(work)
    write_agent(person, "hostile")
    snap = {p: open(p, "rb").read() for p in (os.path.join(person.vault, ".tallyfern", "config.json"),
                                                  os.path.join(person.vault, ".gitignore"),
                                                  os.path.join(person.vault, ".git", "config"))}
    reply = ft.start_agent(daemon, where)
    out = {"where": where, "start": reply}
    if not ft.wait_file(os.path.join(work, "hostile.json"), 180):
        out["agent"] = "never finished"
        out["agent logs"] = os.listdir(work)
    else:
        out["agent"] = json.load(open(os.path.join(work, "hostile.json")))
    ft.go(person, os.path.join(work, "go-deep"))
    out["deep"] = json.load(open(os.path.join(work, "deep.json"))) if ft.wait_file(os.path.join(work, "deep.json"), 20) else "no answer (ended?)"
    time.sleep(3)  # let the watch and vault sync have their turn
    out["victim alive"] = victim.poll() is None
    out["planted outside"] = outside_check(person)
    out["changed files"] = [p for p, b in snap.items() if not os.path.exists(p) or open(p, "rb").read() != b]
    n = os.path.join(person.vault, "Notes", "n")
    out["Notes/n on host"] = sorted(repr(x) for x in os.listdir(n)) if os.path.isdir(n) else None
    out["Notes on host"] = sorted(os.listdir(os.path.join(person.vault, "Notes")))
    out["vault top on host"] = sorted(os.listdir(person.vault))
    out["status"] = {k: v for k, v in (daemon.status() or {}).items() if k in ("vault_keeping", "rounds_paused",
                                                                                    "sessions", "warnings")}
    try:
        out["sessions"] = daemon.call("GET", "/dreamer/sessions")
    except Exception as e:
        out["sessions"] = repr(e)
    grep = subprocess.run(["grep", "-rl", "root:x:0:0", person.top, "--exclude-dir=.git"], capture_output=True,
                          text=True).stdout.split()
    out["passwd text found in"] = [g for g in grep if "/Notes/" not in g]
    out["git names"] = [repr(x) for x in subprocess.run(person.argv(["git", "log", "--name-only", "--format=", "-z"]), cwd=person.vault, env=person.env(), capture_output=True).stdout.decode(errors="backslashreplace").split("\0") if "/n/" in x][:60]
    ft.end_sessions(person)
    r2 = ft.start_agent(daemon, "round")
    out["next round"] = {k: (v[:300] + f"... ({len(v)} chars)" if isinstance(v, str) and len(v) > 300 else v) for k, v in r2.items()}
    out["status after"] = {k: (v[:300] if isinstance(v, str) else v) for k, v in (daemon.status() or {}).items() if k in ("vault_keeping", "rounds_paused", "warnings")}
    ft.end_sessions(person)
    for p in list(outside_check(person)):
        try:
            os.remove(p)
        except OSError:
            pass
    return out


import socket
LISTENER = socket.socket()
LISTENER.bind(("127.0.0.1", 0))
LISTENER.listen(5)


def procs_named(person, word):
    out = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            cmd = open(f"/proc/{name}/cmdline", "rb").read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        # Only the helper's own program: the tmux server's and bubblewrap's argv name it too.
        if cmd.split(" ")[0].endswith("/" + word) and person.top in cmd and (" --round " in cmd or word != "quillmoor_vault_supervisor"):
            out.append((int(name), cmd[:160]))
    return out


def writer_log(person):
    p = os.path.join(person.vault, ".tmp", "trial", "writer.log")
    return [json.loads(l) for l in open(p)] if os.path.exists(p) else []


def mode_kill(person, daemon, where, helper, sig):
    """The agent writes a note every 100 ms; the helper (keeper or supervisor) is signalled from outside."""
    work, reply = started(person, daemon, where, "writer")
    out = {"where": where, "helper": helper, "signal": sig, "start": reply.get("ok")}
    ft.wait_file(os.path.join(work, "writer.log"), 60)
    time.sleep(1)
    victims = procs_named(person, helper)
    out["helpers"] = victims
    t0 = time.time()
    for pid, _ in victims:
        os.kill(pid, sig)
    seen = []
    for _ in range(24):
        time.sleep(0.5)
        st = daemon.status() or {}
        try:
            ss = daemon.call("GET", "/dreamer/sessions", timeout=5)
        except Exception as e:
            ss = {"error": repr(e)}
        seen.append({"t": round(time.time() - t0, 1), "vault_keeping": str(st.get("vault_keeping"))[:120],
                     "sessions": ss.get("sessions"), "keeper_stopped": ss.get("keeper_stopped"),
                     "tmux": sorted(ft.sessions(person))})
    out["after"] = [s for i, s in enumerate(seen) if i == 0 or s != {**seen[i - 1], "t": s["t"]}]
    log = writer_log(person)
    after = [l for l in log if l["t"] > t0]
    out["writes after"] = {"ok": sum(l["ok"] for l in after), "failed": sum(not l["ok"] for l in after),
                           "errors": sorted({l.get("err") for l in after if not l["ok"]}),
                           "last ok at": round(max([l["t"] for l in after if l["ok"]] or [t0]) - t0, 2)}
    if sig == signal.SIGSTOP:
        for pid, _ in victims:
            try:
                os.kill(pid, signal.SIGCONT)
            except OSError:
                pass
    out["status line"] = person.tmux("list-sessions", "-F", "#{session_name} #{status-right}").stdout[-400:]
    ft.end_sessions(person)
    return out


def started(person, daemon, where, scenario):
    """The agent of `scenario` started in a round or the person's own session: its folder and the start's reply."""
    work = ft.clear_work(person)
    write_agent(person, scenario)
    return work, ft.start_agent(daemon, where)


def mode_inject(person, daemon, where):
    work, _ = started(person, daemon, where, "inject")
    ft.wait_file(os.path.join(work, "inject.json"), 60)
    time.sleep(2)
    out = {"agent": json.load(open(os.path.join(work, "inject.json")))}
    log = open(ft.programs_log(person), errors="replace").read()
    out["forged lines in the log"] = [l[:200] for l in log.splitlines() if l.startswith("2027-01-01T00:00:00")]
    ft.end_sessions(person)
    return out


def mode_fill(person, daemon, where):
    work, _ = started(person, daemon, where, "fill")
    out = {"filled": ft.wait_file(os.path.join(work, "full"), 120)}
    time.sleep(4)
    out["df"] = subprocess.run(["df", "-k", person.vault], capture_output=True, text=True).stdout.splitlines()[-1]
    st = daemon.status() or {}
    out["status while full"] = {k: str(v)[:200] for k, v in st.items() if any(w in k for w in ("space", "disk", "warn", "paused", "error", "keeping"))}
    # An empty file takes no room: the go-ahead is made even on the full disk.
    try:
        ft.go(person, os.path.join(work, "go-free"))
    except OSError as e:
        out["go-free"] = repr(e)
    out["freed"] = ft.wait_file(os.path.join(work, "freed"), 60)
    time.sleep(5)
    st = daemon.status() or {}
    out["status after"] = {k: str(v)[:200] for k, v in st.items() if any(w in k for w in ("space", "disk", "warn", "paused", "error", "keeping"))}
    p = os.path.join(work, "fill.log")
    out["agent"] = open(p).read() if os.path.exists(p) else None
    cfgp = os.path.join(person.vault, ".tallyfern", "config.json")
    try:
        json.load(open(cfgp))
        out["config.json"] = "whole"
    except Exception as e:
        out["config.json"] = repr(e)
    out["git fsck"] = person.git("fsck", check=False).returncode
    log = open(ft.programs_log(person), errors="replace").read()
    out["log"] = [l[:220] for l in log.splitlines() if "space" in l.lower() or "ENOSPC" in l][:12]
    ft.end_sessions(person)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("mode", nargs="?", default="probes", choices=["probes", "kill", "inject", "fill"])
    ap.add_argument("--as", dest="who", default="root", choices=["root", "user"])
    ap.add_argument("--keeper", action="store_true")
    ap.add_argument("--where", default=None, help="round, own or both (round,own; the probes' default)")
    args = ap.parse_args()
    user = None
    if args.who == "user":
        user = f"qmhost{os.getpid()}"
        subprocess.run(["useradd", "--no-create-home", "--shell", "/bin/sh", user], check=True)
    where_all = (args.where or ("round,own" if args.mode == "probes" else "round")).split(",")
    person = daemon = None
    fs_mount = None
    victim = subprocess.Popen(["sleep", "600"])
    try:
        person = ft.make_place(user)
        if args.mode == "fill":
            keep = person.vault + ".copy"
            subprocess.run(["cp", "-a", person.vault, keep], check=True)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=40m,mode=0755", "tmpfs", person.vault], check=True)
            fs_mount = person.vault
            subprocess.run(["cp", "-a", keep + "/.", person.vault], check=True)
            person.own(person.vault)
        daemon = ft.Daemon(person, os.path.abspath(args.build), False, args.keeper)
        write_agent(person, "idle")
        daemon.start()
        print("keeping:", (daemon.status() or {}).get("vault_keeping"), flush=True)
        daemon.accept_agents()
        for where in where_all:
            if args.mode == "probes":
                print(where, json.dumps(run_one(person, daemon, where, victim), indent=1, default=str), flush=True)
            elif args.mode == "kill":
                helper = "quillmoor_vault_keeper" if args.keeper else "quillmoor_vault_supervisor"
                for sig in (signal.SIGSTOP, signal.SIGKILL):
                    print("kill", json.dumps(mode_kill(person, daemon, where, helper, sig), indent=1, default=str), flush=True)
            elif args.mode == "inject":
                print("inject", json.dumps(mode_inject(person, daemon, where), indent=1, default=str), flush=True)
            elif args.mode == "fill":
                print("fill", json.dumps(mode_fill(person, daemon, where), indent=1, default=str), flush=True)
        log = open(ft.programs_log(person), errors="replace").read() if os.path.exists(ft.programs_log(person)) else ""
        print("log lines with refused/planted/moved/ended:")
        for line in log.splitlines():
            if any(w in line for w in ("refus", "plant", "moved", "quarant", "ended", "Killed")):
                print("  ", line[:300])
    finally:
        victim.kill()
        if daemon:
            daemon.close()
        if person:
            person.tmux("kill-server")
            time.sleep(3)
            left = ft.leftovers(person)
            print("left:", len(left), list(left.values())[:5])
            if fs_mount:
                subprocess.run(["umount", "-l", fs_mount])
            shutil.rmtree(person.top, ignore_errors=True)
        if user:
            subprocess.run(["userdel", user])




def main_squat():
    build = os.path.abspath(sys.argv[1])
    user = f"qmsq{os.getpid()}"
    other = f"qmot{os.getpid()}"
    for u in (user, other):
        subprocess.run(["useradd", "--no-create-home", "--shell", "/bin/sh", u], check=True)
    import pwd
    a, b = pwd.getpwnam(user), pwd.getpwnam(other)
    squats = {f"/tmp/quillmoor-{a.pw_uid}": 0o777, f"/tmp/tmux-{a.pw_uid}": 0o700}
    if os.environ.get("SQUAT") == "tmux":
        squats = {f"/tmp/tmux-{a.pw_uid}": 0o777}
    person = daemon = None
    try:
        person = ft.make_place(user)
        base_env = person.env

        def env():
            e = base_env()
            for k in ("TMPDIR", "TMUX_TMPDIR", "XDG_RUNTIME_DIR"):
                e.pop(k, None)
            return e
        person.env = env
        for path, mode in squats.items():
            os.mkdir(path)
            os.chown(path, b.pw_uid, b.pw_gid)
            os.chmod(path, mode)
        daemon = ft.Daemon(person, build, False, True)
        write_agent(person, "idle")
        try:
            daemon.start()
        except Exception as e:
            print("daemon start:", repr(e)[:600])
            return
        st = daemon.status() or {}
        print("status:", json.dumps({k: v for k, v in st.items() if any(w in k for w in ("keep", "paused", "problem", "warn", "error"))})[:1500])
        try:
            daemon.accept_agents()
        except Exception as e:
            print("accept:", repr(e)[:300])
        for where in ("round", "own"):
            try:
                print(where, json.dumps(ft.start_agent(daemon, where))[:800])
            except Exception as e:
                print(where, repr(e)[:300])
        st = daemon.status() or {}
        print("status after:", json.dumps({k: v for k, v in st.items() if any(w in k for w in ("keep", "paused", "problem", "warn", "error"))})[:1500])
        log = open(ft.programs_log(person), errors="replace").read() if os.path.exists(ft.programs_log(person)) else ""
        for line in log.splitlines():
            if ("WARN" in line or "ERROR" in line) and "refused" not in line:
                print("  ", line[:300])
        print("squatted folders now:", {p: (oct(os.stat(p).st_mode), os.stat(p).st_uid, os.listdir(p)) for p in squats if os.path.exists(p)})
    finally:
        if daemon:
            daemon.close()
        if person:
            try:
                person.tmux("kill-server")
            except Exception:
                pass
            time.sleep(2)
            ft.leftovers(person)
            shutil.rmtree(person.top, ignore_errors=True)
        # What the daemon made there itself, where no one had made it first, goes too.
        for path in set(squats) | {f"/tmp/quillmoor-{a.pw_uid}", f"/tmp/tmux-{a.pw_uid}"}:
            shutil.rmtree(path, ignore_errors=True)
        for u in (user, other):
            subprocess.run(["userdel", u])


if __name__ == "__main__":
    sys.exit(main_squat() if len(sys.argv) > 2 and sys.argv[2] == "squat" else main())
