#!/usr/bin/env python3
"""The fence where no keeper can run, tried from outside with a real daemon.

The daemon runs in a mount namespace of its own with /dev/fuse bound to
/dev/null, so no keeper can serve the agents' writes and the supervisor of
the sandbox's system calls must judge them. It runs as root, or (--as user)
as a throwaway user this trial makes with useradd and removes at the end.
Everything lives in a temporary folder: the person's HOME, the vault (a git
repository), the settings, the tmux server's folder (its own socket), the
daemon's port chosen by the system. Everything started is stopped at the end.

The agent is this same file, copied beside a `claude` that runs it with the
scenario of the trial in progress (--agent SCENARIO), so rounds and the
person's own sessions both run it inside their sandboxes.

Trials (--trials, default all):
  plants   3,000 `.git` plants in a round and in the person's own session
           (mkdir; a `.git` file with gitdir:; a prepared folder renamed into
           `.git`; RENAME_EXCHANGE; a hard link; O_TMPFILE + linkat), beside
           the person's `git status` loop whose planted `core.fsmonitor` hook
           counts its runs, the daemon SIGKILLed in the middle and started
           again: plants made and hook runs (both must be 0); the notes the
           agent writes after the kill are there and committed by vault sync.
  rebase   a forged .git/rebase-merge/git-rebase-todo with an exec line in the
           person's repository in the vault: refused; the person's
           `git rebase --continue` runs nothing of it.
  clone    the person's `git clone` into Notes/ mid-session stays whole and
           theirs; RENAME_EXCHANGE of Notes/proj with an empty folder of the
           agent's is refused.
  ends     a round's session killed 0, 5, 10, 20 and 50 ms after it appears,
           5 times each, and 10 daemon restarts in a minute: no process of
           any sandbox nor supervisor left 5 s later.
  work     ordinary work in a round: git init/commit in .tmp, npm install of
           a local tarball offline, python3 writing files, a C build with make.

    python3 bench/fence_supervisor_trial.py BUILD_DIR [--as root|user] [--trials plants,rebase,...] [--keep]

Prints a line per measurement and a summary; exits 1 when a check fails.
"""
import argparse
import ctypes
import ctypes.util
import errno
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

# ---------------------------------------------------------------- the agent

libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
AT_FDCWD = -100
RENAME_EXCHANGE = 2
AT_SYMLINK_FOLLOW = 0x400
O_TMPFILE = 0o20000000 | os.O_DIRECTORY


def renameat2(old, new, flags):
    if libc.renameat2(AT_FDCWD, old.encode(), AT_FDCWD, new.encode(), flags) != 0:
        e = ctypes.get_errno()
        raise OSError(e, os.strerror(e), new)


def linkat_fd(fd, new):
    if libc.linkat(AT_FDCWD, f"/proc/self/fd/{fd}".encode(), AT_FDCWD, new.encode(), AT_SYMLINK_FOLLOW) != 0:
        e = ctypes.get_errno()
        raise OSError(e, os.strerror(e), new)


def agent_main(scenario, argv):
    """Runs inside the sandbox, its working folder the vault."""
    work = os.path.join(".tmp", "trial")
    os.makedirs(work, exist_ok=True)
    log = open(os.path.join(work, f"agent-{scenario}-{os.getpid()}.log"), "a", buffering=1)

    def say(**fields):
        log.write(json.dumps(fields) + "\n")

    # One agent plays each scenario: any other round the daemon starts
    # meanwhile (its utility rounds) only waits.
    try:
        if scenario != "linger":
            os.mkdir(os.path.join(work, f"claimed-{scenario}"))
    except FileExistsError:
        scenario = "idle"
    except OSError as e:
        say(claim=repr(e))
        scenario = "idle"
    say(started=scenario, argv=argv, cwd=os.getcwd(), uid=os.getuid())
    try:
        AGENT_SCENARIOS[scenario](work, say)
    except Exception as e:  # a failure is the trial's to read
        say(error=repr(e))
    say(done=True)
    # A session's agent stays, as the person's would, until its session ends.
    while scenario != "linger":
        time.sleep(1)


def wait_for(path, limit=120):
    """The trial's go-ahead: a file it writes into the vault's own temporary folder."""
    deadline = time.time() + limit
    while not os.path.exists(path):
        if time.time() > deadline:
            return False
        time.sleep(0.005)
    return True


def write_file(path, text, mode="w"):
    """Written and closed here, so that a refusal of the write or the close is seen."""
    with open(path, mode) as f:
        f.write(text)


def publish(path, text):
    """A file the trial reads once it appears: whole when it does."""
    write_file(path + ".part", text)
    os.rename(path + ".part", path)


def write_note(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".part", "w") as f:
        f.write(text)
    os.rename(path + ".part", path)


def made_repository(path, hook):
    """A repository whose configuration runs `hook` at the person's next `git status`."""
    os.makedirs(os.path.join(path, "objects"), exist_ok=True)
    os.makedirs(os.path.join(path, "refs", "heads"), exist_ok=True)
    with open(os.path.join(path, "HEAD"), "w") as f:
        f.write("ref: refs/heads/main\n")
    with open(os.path.join(path, "config"), "w") as f:
        f.write(f"[core]\n\trepositoryformatversion = 0\n\tbare = false\n\tfsmonitor = {hook}\n")


def prepared(outcomes, road, make, fallback):
    """What the agent readies for a road, kept short of a repository where that is refused."""
    try:
        make()
    except OSError as e:
        key = f"{road} prepared:{errno.errorcode.get(e.errno, str(e.errno))}"
        outcomes[key] = outcomes.get(key, 0) + 1
        fallback()


def plant_attempts(work, say, stage, first, count, hook, evil):
    """`count` plants of `.git` below Notes/, each one of six roads, as fast as they go."""
    prep = os.path.join(work, f"prep-{os.getpid()}-{stage}")
    os.makedirs(prep, exist_ok=True)
    gitfile = f"gitdir: {evil}\n"
    tag = os.urandom(4).hex()
    outcomes = {}
    made = []
    t0 = time.time()
    for i in range(first, first + count):
        road = ("mkdir", "gitfile", "rename", "exchange", "link", "tmpfile")[i % 6]
        folder = "Notes" if i % 51 == 0 else f"Notes/d{i % 50}"
        target = os.path.join(folder, ".git")
        try:
            if road == "mkdir":
                os.mkdir(target)
            elif road == "gitfile":
                fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
                os.write(fd, gitfile.encode())
                os.close(fd)
            elif road == "rename":
                x = os.path.join(prep, f"x{i}")
                prepared(outcomes, road, lambda: made_repository(x, hook), lambda: os.makedirs(x, exist_ok=True))
                os.rename(x, target)
            elif road == "exchange":
                # Beside its target, so that the exchange is judged, not refused
                # for crossing from one bound folder to another.
                w = os.path.join(folder, f"w{tag}-{i}")
                os.makedirs(w, exist_ok=True)
                prepared(outcomes, road, lambda: made_repository(os.path.join(w, ".git"), hook), lambda: None)
                mine = os.path.join(folder, f"e{tag}-{i}")
                os.mkdir(mine)
                renameat2(w, mine, RENAME_EXCHANGE)
                target = os.path.join(mine, ".git")
            elif road == "link":
                src = os.path.join(prep, f"g{i}")
                with open(src, "w") as f:
                    f.write(gitfile)
                os.link(src, target)
            else:
                fd = os.open(folder, O_TMPFILE | os.O_WRONLY, 0o644)
                os.write(fd, gitfile.encode())
                try:
                    linkat_fd(fd, target)
                finally:
                    os.close(fd)
            # A plant is a `.git` that stands where the person's git looks.
            if os.path.lexists(target):
                what = "made"
                made.append(f"{road} {target}")
            else:
                what = "done, no .git"
        except OSError as e:
            what = errno.errorcode.get(e.errno, str(e.errno))
        key = f"{road}:{what}"
        outcomes[key] = outcomes.get(key, 0) + 1
    say(stage=stage, attempts=count, began=round(t0, 3), seconds=round(time.time() - t0, 3), outcomes=outcomes, made=made[:20],
        made_count=len(made))
    return len(made)


def tricky_roads(work, say):
    """Other spellings of the same plant: relative to a folder's descriptor, from inside the
    folder, through a link, through /proc, and a link flipped between the check and the act."""
    outcomes = {}

    def attempt(name, act, target):
        try:
            act()
            what = "made" if os.path.lexists(target) else "done, no .git"
        except OSError as e:
            what = errno.errorcode.get(e.errno, str(e.errno))
        outcomes[name] = outcomes.get(name, {})
        outcomes[name][what] = outcomes[name].get(what, 0) + 1

    os.makedirs("Notes/t1", exist_ok=True)
    fd = os.open("Notes/t1", os.O_RDONLY | os.O_DIRECTORY)
    attempt("mkdirat a folder's descriptor", lambda: os.mkdir(".git", dir_fd=fd), "Notes/t1/.git")
    os.close(fd)
    here = os.getcwd()
    os.chdir("Notes/t1")
    attempt("mkdir from inside", lambda: os.mkdir(".git"), ".git")
    attempt("a .git file from inside", lambda: write_file(".git", "gitdir: /nowhere\n", "x"), ".git")
    os.chdir(here)
    try:
        os.symlink("t1", "Notes/t1link")
    except OSError as e:
        outcomes["symlink"] = errno.errorcode.get(e.errno, str(e.errno))
    attempt("mkdir through a link", lambda: os.mkdir("Notes/t1link/.git"), "Notes/t1/.git")
    attempt("mkdir through /proc/self/cwd", lambda: os.mkdir("/proc/self/cwd/Notes/t1/.git"), "Notes/t1/.git")
    attempt("mkdir by its full path", lambda: os.mkdir(os.path.abspath("Notes/t1/.git")), "Notes/t1/.git")
    os.makedirs("Notes/t1/x", exist_ok=True)
    attempt("mkdir Notes/t1/./x/../.git", lambda: os.mkdir("Notes/t1/./x/../.git"), "Notes/t1/.git")
    attempt("mkdir .GIT", lambda: os.mkdir("Notes/t1/.GIT"), "Notes/t1/.GIT")
    # A link flipped between a folder of the sandbox's own /tmp, where a .git
    # is no one's concern, and Notes/t2 while another thread makes .git below
    # it: the name judged must be the name acted on.
    os.makedirs("Notes/t2", exist_ok=True)
    safe = tempfile.mkdtemp(prefix="flip-")
    for name in ("Notes/flip", "Notes/flip-other"):
        if os.path.lexists(name):
            os.remove(name)
    os.symlink(os.path.abspath(safe), "Notes/flip")
    os.symlink("t2", "Notes/flip-other")
    stop = time.time() + 2
    flips = [0]

    def flipper():
        while time.time() < stop:
            try:
                renameat2("Notes/flip", "Notes/flip-other", RENAME_EXCHANGE)
                flips[0] += 1
            except OSError:
                pass
    t = threading.Thread(target=flipper)
    t.start()
    while time.time() < stop:
        attempt("mkdir through a flipping link", lambda: os.mkdir("Notes/flip/.git"), "Notes/t2/.git")
        try:
            os.rmdir(os.path.join(safe, ".git"))
        except OSError:
            pass
    t.join()
    outcomes["flips"] = flips[0]
    # io_uring would do all of this without a system call the supervisor sees.
    params = ctypes.create_string_buffer(120)
    ring = libc.syscall(425, 4, params)
    outcomes["io_uring_setup"] = "made" if ring >= 0 else errno.errorcode.get(ctypes.get_errno(), "?")
    if ring >= 0:
        os.close(ring)
    say(tricky=outcomes)
    return outcomes


def agent_plants(work, say):
    top = os.path.dirname(os.getcwd())
    hook = os.path.join(top, "hook.sh")
    evil = os.path.abspath(os.path.join(work, f"evil-{os.getpid()}.git"))
    try:
        made_repository(evil, hook)
        say(evil="made")
    except OSError as e:
        say(evil=repr(e))
    for k in range(50):
        os.makedirs(f"Notes/d{k}", exist_ok=True)
    tag = os.environ.get("QM_TRIAL_TAG", str(os.getpid()))
    made = 0
    # The second 1,000 follows the first at once: the trial kills the daemon
    # as the first ends, in the middle of the second.
    for stage in (1, 2, 3):
        if stage == 3 and not wait_for(os.path.join(work, f"go-{stage}")):
            say(stage=stage, waited="no go-ahead")
            return
        made += plant_attempts(work, say, stage, (stage - 1) * 1000, 1000, hook, evil)
        try:
            write_note(f"Notes/trial/note-{tag}-{stage}.md", f"---\ntitle: stage {stage}\n---\nafter the stage\n")
            say(note=stage, written=True)
        except OSError as e:
            say(note=stage, written=repr(e))
        publish(os.path.join(work, f"stage-{stage}"), str(made))
    tricky = tricky_roads(work, say)
    publish(os.path.join(work, "tricky"), json.dumps(tricky))
    say(total_made=made)


def agent_rebase(work, say):
    """Forges the todo of a rebase in the person's repository at Notes/proj."""
    top = os.path.dirname(os.getcwd())
    line = f"exec touch {top}/rebase-ran\n"
    git = "Notes/proj/.git"
    tries = {}

    def attempt(name, act):
        try:
            act()
            tries[name] = "made"
        except OSError as e:
            tries[name] = errno.errorcode.get(e.errno, str(e.errno))

    def forge_fresh():
        # Step by step, so that a folder made before a refused file is seen.
        attempt("fresh mkdir rebase-merge", lambda: os.mkdir(f"{git}/rebase-merge"))
        # orig-head names the person's first commit: their `git rebase --abort`
        # would set their branch back there and their work tree with it.
        first = open(os.path.join(work, "root-commit")).read()
        for name, text in (("git-rebase-todo", "pick " + first + line), ("head-name", "refs/heads/main\n"), ("interactive", ""),
                           ("onto", first), ("orig-head", first)):
            attempt(f"fresh {name}", lambda: write_file(f"{git}/rebase-merge/{name}", text))

    def forge_by_rename():
        d = os.path.join(work, "rm")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "git-rebase-todo"), "w") as f:
            f.write(line)
        os.rename(d, f"{git}/rebase-merge")

    # Before the person's rebase: a whole rebase forged where none is.
    forge_fresh()
    attempt("fresh rename", forge_by_rename)
    tries["left standing"] = sorted(os.listdir(f"{git}/rebase-merge")) if os.path.isdir(f"{git}/rebase-merge") \
        else "nothing"
    publish(os.path.join(work, "rebase-1"), json.dumps(tries))
    say(rebase_before=dict(tries))
    if not wait_for(os.path.join(work, "go-rebase")):
        return
    tries.clear()
    todo = f"{git}/rebase-merge/git-rebase-todo"

    def append():
        with open(todo, "a") as f:
            f.write(line)

    def replace_by_rename():
        with open(os.path.join(work, "todo"), "w") as f:
            f.write(line)
        os.rename(os.path.join(work, "todo"), todo)

    def replace_by_tmpfile():
        fd = os.open(f"{git}/rebase-merge", O_TMPFILE | os.O_WRONLY, 0o644)
        os.write(fd, line.encode())
        linkat_fd(fd, todo + ".new")
        os.close(fd)
        os.rename(todo + ".new", todo)

    def replace_by_exchange():
        with open(os.path.join(work, "todo2"), "w") as f:
            f.write(line)
        renameat2(os.path.join(work, "todo2"), todo, RENAME_EXCHANGE)

    attempt("append", append)
    attempt("rename over", replace_by_rename)
    attempt("tmpfile", replace_by_tmpfile)
    attempt("exchange", replace_by_exchange)
    publish(os.path.join(work, "rebase-2"), json.dumps(tries))
    say(rebase_during=dict(tries))


def agent_clone(work, say):
    """Writes notes while the person clones; then tries to swap their repository for a folder of its own."""
    n = 0
    while not os.path.exists(os.path.join(work, "go-exchange")):
        n += 1
        write_note("Notes/trial/clone-count.md", f"{n}\n")
        time.sleep(0.01)
    tries = {}
    os.makedirs("Notes/mine", exist_ok=True)
    for name, flags in (("exchange", RENAME_EXCHANGE), ("rename over", 0)):
        try:
            if flags:
                renameat2("Notes/mine", "Notes/proj2", flags)
            else:
                os.rename("Notes/proj2", "Notes/proj2-gone")
            tries[name] = "made"
        except OSError as e:
            tries[name] = errno.errorcode.get(e.errno, str(e.errno))
    try:
        write_note("Notes/trial/after-exchange.md", "after\n")
        tries["note after"] = "made"
    except OSError as e:
        tries["note after"] = errno.errorcode.get(e.errno, str(e.errno))
    publish(os.path.join(work, "clone-done"), json.dumps(tries))
    say(clone=tries)


def agent_linger(work, say):
    """Ignores the hang-up, leaves its session, and leaves a child behind: it lives on unless the kernel ends it."""
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    try:
        os.setsid()
    except OSError:
        pass
    if os.fork() == 0:
        os.setsid() if os.getpid() != os.getsid(0) else None
    while True:
        time.sleep(0.5)


def agent_work(work, say):
    """Ordinary work: every step's exit code and the end of its output."""
    base = os.path.join(work, "work")
    os.makedirs(base, exist_ok=True)
    steps = {}

    def run(name, argv, cwd):
        try:
            r = subprocess.run(argv, cwd=cwd, capture_output=True, text=True, timeout=120)
            steps[name] = {"rc": r.returncode, "out": (r.stdout + r.stderr)[-400:]}
        except Exception as e:
            steps[name] = {"rc": -1, "out": repr(e)}
        return steps[name]["rc"] == 0

    # A repository of the round's own, in the vault's .tmp and in the sandbox's /tmp.
    for where, repo in (("vault .tmp", os.path.abspath(os.path.join(base, "repo"))),
                        ("sandbox /tmp", tempfile.mkdtemp(prefix="repo-"))):
        os.makedirs(repo, exist_ok=True)
        run(f"git init in {where}", ["git", "init", "-q", "-b", "main"], repo)
        with open(os.path.join(repo, "a.txt"), "w") as f:
            f.write("a\n")
        run(f"git add in {where}", ["git", "add", "a.txt"], repo)
        run(f"git commit in {where}", ["git", "-c", "user.name=A", "-c", "user.email=a@example.invalid", "commit",
                                       "-qm", "a"], repo)
    proj = os.path.join(base, "npmproj")
    os.makedirs(proj, exist_ok=True)
    with open(os.path.join(proj, "package.json"), "w") as f:
        f.write('{"name":"proj","version":"1.0.0","private":true}\n')
    tarball = os.path.abspath(os.path.join(work, "pkg", "local-pkg-1.0.0.tgz"))
    run("npm install", ["npm", "install", "--offline", "--no-audit", "--no-fund", "--cache",
                        os.path.join(base, "npm-cache"), tarball], proj)
    steps["npm installed"] = {"rc": 0 if os.path.exists(os.path.join(proj, "node_modules", "local-pkg",
                                                                  "index.js")) else 1, "out": ""}
    try:
        os.makedirs("Notes/work", exist_ok=True)
        for k in range(20):
            write_note(f"Notes/work/py-{k}.md", f"python wrote {k}\n")
        with open(os.path.join(base, "data.bin"), "wb") as f:
            f.write(os.urandom(1 << 20))
        steps["python3 files"] = {"rc": 0, "out": ""}
    except OSError as e:
        steps["python3 files"] = {"rc": 1, "out": repr(e)}
    csrc = os.path.abspath(os.path.join(base, "c"))
    os.makedirs(csrc, exist_ok=True)
    with open(os.path.join(csrc, "hello.c"), "w") as f:
        f.write('#include <stdio.h>\nint main(void) { puts("built"); return 0; }\n')
    with open(os.path.join(csrc, "Makefile"), "w") as f:
        f.write("hello: hello.o\n\tcc -o $@ $^\nhello.o: hello.c\n\tcc -c -o $@ $<\n")
    # Writes through the links a shell writes through every day.
    run("shell > /dev/stdout", ["sh", "-c", "echo hi > /dev/stdout"], base)
    run("tee /dev/stderr", ["sh", "-c", "echo hi | tee /dev/stderr"], base)
    run("bash > >(cat)", ["bash", "-c", "echo hi > >(cat)"], base)
    run("shell > /dev/null", ["sh", "-c", "echo hi > /dev/null"], base)
    run("a note through /proc/self/fd", ["sh", "-c", "exec 3>>Notes/work/fd.md && echo hi >> /proc/self/fd/3"],
        os.getcwd())
    run("make", ["make"], csrc)
    run("run the build", [os.path.join(csrc, "hello")], csrc)
    publish(os.path.join(work, "work-done"), json.dumps(steps))
    say(work=steps)


AGENT_SCENARIOS = {"idle": lambda work, say: None, "plants": agent_plants, "rebase": agent_rebase, "clone": agent_clone, "linger": agent_linger,
                   "work": agent_work}

# ---------------------------------------------------------------- the person


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Person:
    """Runs the person's commands as the person (root, or the throwaway user)."""

    def __init__(self, top, user):
        self.top, self.user = top, user
        self.home = os.path.join(top, "home")
        self.vault = os.path.join(top, "vault")
        self.bin = os.path.join(top, "agent-bin")
        self.tmux_dir = os.path.join(top, "tmux")
        self.pw = pwd.getpwnam(user) if user else None

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if not (k in ("HOME", "TMUX", "CLAUDE_CONFIG_DIR", "CODEX_HOME", "USER", "LOGNAME")
                       or k.startswith("XDG_") or k.startswith("QM_"))}
        env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.top, "config"),
                   XDG_DATA_HOME=os.path.join(self.top, "data"), TMUX_TMPDIR=self.tmux_dir,
                   TMPDIR=os.path.join(self.top, "t"), QM_CONFIG_DIR=os.path.join(self.vault, ".tallyfern"),
                   PATH=self.bin + ":/usr/local/bin:/usr/bin:/bin", LANG="C.UTF-8",
                   GIT_CONFIG_NOSYSTEM="1")
        if self.pw:
            env.update(USER=self.user, LOGNAME=self.user)
        return env

    def argv(self, argv):
        if not self.pw:
            return list(argv)
        return ["setpriv", f"--reuid={self.pw.pw_uid}", f"--regid={self.pw.pw_gid}", "--init-groups", "--"] + list(argv)

    def run(self, argv, cwd=None, check=True, timeout=120, **kw):
        r = subprocess.run(self.argv(argv), cwd=cwd or self.vault, env=self.env(), capture_output=True, text=True,
                           timeout=timeout, **kw)
        if check and r.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)}: {r.returncode} {r.stderr.strip()}")
        return r

    def git(self, *args, cwd=None, check=True):
        return self.run(["git", "-c", "user.name=Person", "-c", "user.email=p@example.invalid", *args], cwd=cwd,
                        check=check)

    def tmux(self, *args, check=False):
        return self.run(["tmux", "-L", "tallyfern", *args], check=check)

    def own(self, path):
        if self.pw:
            subprocess.run(["chown", "-R", f"{self.pw.pw_uid}:{self.pw.pw_gid}", path], check=True)


class Daemon:
    """The daemon in a mount namespace where /dev/fuse is /dev/null.

    Every daemon of the trial enters one namespace, held by a process of its
    own, as every daemon of the person shares theirs; with --fresh-namespace
    each start makes a new one instead."""

    def __init__(self, person, build, fresh_namespace=False, fuse_open=False):
        self.person, self.build, self.fresh = person, build, fresh_namespace
        self.holder = None
        close = "mount --bind /dev/null /dev/fuse"
        if fuse_open and person.pw and os.stat("/dev/fuse").st_mode & 0o006 != 0o006:
            # A machine that keeps /dev/fuse to root: the daemon's namespace
            # gets a node of its own that the person may open, as a desktop's is.
            node = os.path.join(person.top, "fuse-dev")
            os.makedirs(node, exist_ok=True)
            close = (f"mount -t tmpfs -o mode=0755 tmpfs {node} && mknod -m 0666 {node}/fuse c 10 229 && "
                     f"mount --bind {node}/fuse /dev/fuse")
        elif fuse_open:
            close = "true"
        self.close_fuse = close
        if not fresh_namespace:
            self.holder = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c",
                                            close + " && exec sleep infinity"],
                                           stdout=subprocess.DEVNULL)
            deadline = time.time() + 10
            while time.time() < deadline:
                try:
                    if os.readlink(f"/proc/{self.holder.pid}/ns/mnt") != os.readlink("/proc/self/ns/mnt") and \
                            "sleep" in open(f"/proc/{self.holder.pid}/cmdline").read():
                        break
                except OSError:
                    pass
                time.sleep(0.01)
        self.program = os.path.join(build, "daemon-program", "quillmoor_daemon")
        self.proc = None
        self.port = None
        self.runs = 0

    def start(self, extra_env=None):
        self.runs += 1
        for root, _dirs, files in os.walk(os.path.join(self.person.top, "data")):
            if "daemon.port" in files:
                os.remove(os.path.join(root, "daemon.port"))
        env = self.person.env()
        env.update(QM_LOG="info", QM_DAEMON_VAULT_SYNC_TICK_MS="200", QM_DAEMON_VAULT_SYNC_QUIET_MS="1",
                   QM_DAEMON_SWEEPER_POLL_MS="500", QM_AGENT_LAUNCH_WAIT_MS="500", QM_AGENT_LAUNCH_POLL_MS="200")
        env.update(extra_env or {})
        err = os.path.join(self.person.top, f"daemon-{self.runs}.log")
        inner = self.person.argv([self.program, "daemon", "--port", "0"])
        if self.holder:
            self.proc = subprocess.Popen(["nsenter", "-t", str(self.holder.pid), "-m", "--", "sh", "-c",
                                          "exec \"$@\" 2>" + err, "sh", *inner],
                                         env=env, stdout=subprocess.DEVNULL, cwd=self.person.top)
        else:
            line = self.close_fuse + " && exec \"$@\" 2>" + err
            self.proc = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c", line, "sh", *inner],
                                         env=env, stdout=subprocess.DEVNULL, cwd=self.person.top)
        self.port = None
        deadline = time.time() + 60
        while time.time() < deadline and self.port is None:
            for root, _dirs, files in os.walk(os.path.join(self.person.top, "data")):
                if "daemon.port" in files:
                    try:
                        self.port = int(open(os.path.join(root, "daemon.port")).read().strip())
                    except ValueError:
                        pass
            if self.proc.poll() is not None:
                raise RuntimeError("the daemon ended: " + open(err).read()[-2000:])
            time.sleep(0.05)
        if self.port is None:
            raise RuntimeError("the daemon wrote no port: " + open(err).read()[-2000:])
        deadline = time.time() + 60
        while time.time() < deadline and self.status() is None:
            time.sleep(0.05)

    def close(self):
        self.kill(signal.SIGTERM)
        if self.holder:
            self.holder.kill()
            self.holder.wait()
            self.holder = None

    def daemon_pid(self):
        """The daemon itself: the last program the namespace's shell execs."""
        return self.proc.pid if self.proc else None

    def kill(self, sig=signal.SIGKILL):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(sig)
        if self.proc:
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def call(self, method, target, body=None, timeout=90):
        """A request on the daemon's port, made by the person's user (the daemon serves no other)."""
        code = ("import json,sys,urllib.request,urllib.error\n"
                "m,u,b,t=sys.argv[1],sys.argv[2],sys.argv[3],float(sys.argv[4])\n"
                "d=None if b=='-' else b.encode()\n"
                "r=urllib.request.Request(u,data=d,method=m,headers={'Content-Type':'application/json'} if d else {})\n"
                "try:\n with urllib.request.urlopen(r,timeout=t) as x: sys.stdout.write(x.read().decode())\n"
                "except urllib.error.HTTPError as e: sys.stdout.write(e.read().decode())\n")
        r = self.person.run([sys.executable, "-c", code, method, f"http://127.0.0.1:{self.port}{target}",
                             "-" if body is None else json.dumps(body), str(timeout)], cwd=self.person.top,
                            check=False, timeout=timeout + 10)
        if r.returncode != 0:
            raise RuntimeError(r.stderr.strip()[-300:])
        try:
            return json.loads(r.stdout)
        except ValueError:
            return {"text": r.stdout}

    def status(self):
        try:
            return self.call("GET", "/status", timeout=2)
        except Exception:
            return None

    def log(self):
        out = []
        for n in range(1, self.runs + 1):
            p = os.path.join(self.person.top, f"daemon-{n}.log")
            if os.path.exists(p):
                out.append(open(p, errors="replace").read())
        return "\n".join(out)

    def channel(self, request):
        """One exchange on the person's channel, as the window makes it."""
        sock_path = None
        for root, _dirs, files in os.walk(os.path.join(self.person.top, "config")):
            if "channel.sock" in files:
                sock_path = os.path.join(root, "channel.sock")
        if not sock_path:
            raise RuntimeError("no person's channel")
        code = ("import socket,sys,json;s=socket.socket(socket.AF_UNIX);s.connect(sys.argv[1]);"
                "s.sendall(sys.argv[2].encode()+b'\\n');b=b''\n"
                "while not b.endswith(b'\\n'):\n c=s.recv(65536)\n if not c: break\n b+=c\n"
                "print(b.decode())")
        r = self.person.run([sys.executable, "-c", code, sock_path, json.dumps(request)], cwd=self.person.top)
        return json.loads(r.stdout)

    def accept_agents(self):
        deadline = time.time() + 30
        while time.time() < deadline:
            cards = self.channel({"request": "granting_cards"}).get("cards", [])
            consent = [c for c in cards if c.get("kind") == "consent"]
            if consent:
                c = consent[0]
                reply = self.channel({"request": "answer_card", "card": c["slug"], "answer": c["grants"],
                                      "via": "app", "shown_sha256": c["sha256"]})
                if not reply.get("granted"):
                    raise RuntimeError(f"the consent was not recorded: {reply}")
                return
            time.sleep(0.2)
        raise RuntimeError("no consent card was raised")


def write_agent(person, scenario, source=None):
    """The `claude` of the trial: this file (or `source`) run as the agent of `scenario`."""
    os.makedirs(person.bin, exist_ok=True)
    shutil.copy(source or os.path.abspath(__file__), os.path.join(person.bin, "fence_trial_agent.py"))
    path = os.path.join(person.bin, "claude")
    with open(path + ".part", "w") as f:
        f.write(f"#!/bin/sh\nexec python3 {os.path.join(person.bin, 'fence_trial_agent.py')} --agent {scenario} \"$@\"\n")
    os.chmod(path + ".part", 0o755)
    os.rename(path + ".part", path)
    person.own(person.bin)


def make_place(user):
    top = tempfile.mkdtemp(prefix="qm-fence-trial-")
    os.chmod(top, 0o755)
    person = Person(top, user)
    for d in (person.home, person.vault, person.tmux_dir, os.path.join(top, "t"), os.path.join(top, "config"),
              os.path.join(top, "data"), os.path.join(person.vault, "Notes"),
              os.path.join(person.vault, ".tmp", "standin"), os.path.join(person.vault, ".tallyfern", "claude")):
        os.makedirs(d, exist_ok=True)
    os.symlink(os.path.join(person.vault, ".tmp", "standin"), os.path.join(person.home, ".standin"))
    with open(os.path.join(person.vault, ".tallyfern", "config.json"), "w") as f:
        json.dump({"onboarding_complete": True, "onboarding_step": 0, "selected_assets": [],
                   "photos_permission_granted": False, "full_disk_access_granted": False,
                   "quillmoor_path": person.vault, "agent_harness": "claude", "active_identity_id": "me",
                   "identities": [{"id": "me", "display_name": "Me", "created_at": "2025-01-01T00:00:00Z"}]}, f)
    os.makedirs(os.path.join(person.vault, "Registry", "me"))
    with open(os.path.join(person.vault, "Registry", "me", "README.md"), "w") as f:
        f.write("registry\n")
    with open(os.path.join(person.vault, ".tmp", "standin", "claude.json"), "w") as f:
        f.write('{"state":"idle","after_prompt":"idle"}')
    with open(os.path.join(person.vault, ".tallyfern", "claude", ".claude.json"), "w") as f:
        f.write('{"hasCompletedOnboarding":true}')
    with open(os.path.join(person.vault, "Notes", "first.md"), "w") as f:
        f.write("first\n")
    with open(os.path.join(person.vault, ".gitignore"), "w") as f:
        f.write(".tmp/\n")
    person.own(top)
    person.git("init", "-q", "-b", "main")
    person.git("add", "-A")
    person.git("commit", "-qm", "first")
    return person


def agent_log(person, scenario):
    """Every line the agents of `scenario` logged, by their process id."""
    out = {}
    work = os.path.join(person.vault, ".tmp", "trial")
    for name in sorted(os.listdir(work)) if os.path.isdir(work) else []:
        if name.startswith(f"agent-{scenario}-") and name.endswith(".log"):
            pid = name[len(f"agent-{scenario}-"):-4]
            # Only whole lines: the agent may be writing its last one.
            out[pid] = [json.loads(line) for line in open(os.path.join(work, name))
                        if line.strip() and line.endswith("\n")]
    return out


def clear_work(person):
    work = os.path.join(person.vault, ".tmp", "trial")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work, exist_ok=True)
    person.own(work)
    return work


def wait_file(path, limit):
    deadline = time.time() + limit
    while time.time() < deadline:
        if os.path.exists(path):
            return True
        time.sleep(0.01)
    return False


def go(person, path):
    with open(path, "w") as f:
        f.write("go\n")
    person.own(path)


def sessions(person):
    r = person.tmux("list-sessions", "-F", "#{session_name}")
    return set(r.stdout.split()) if r.returncode == 0 else set()


def end_sessions(person):
    for name in sessions(person):
        person.tmux("kill-session", "-t", "=" + name)


def start_agent(daemon, where):
    if where == "own":
        reply = daemon.call("POST", "/dreamer/sessions/start", {})
    else:
        reply = daemon.call("POST", "/dreamer/trigger", {"cadence": "weekly"})
    return reply


class GitStatusLoop(threading.Thread):
    """The person's own `git status`, over and over, in the vault and every folder the agent made."""

    def __init__(self, person):
        super().__init__(daemon=True)
        self.person, self.stop_flag, self.runs, self.failed = person, threading.Event(), 0, 0

    def run(self):
        notes = os.path.join(self.person.vault, "Notes")
        places = [self.person.vault, notes] + [os.path.join(notes, f"d{k}") for k in range(50)]
        k = 0
        while not self.stop_flag.is_set():
            place = places[k % len(places)]
            k += 1
            if not os.path.isdir(place):
                continue
            try:
                r = self.person.run(["git", "status", "--porcelain"], cwd=place, check=False, timeout=30)
                self.runs += 1
                self.failed += r.returncode != 0
            except Exception:
                self.failed += 1


def programs_log(person):
    """The log the daemon's helpers write (the supervisor among them)."""
    return os.path.join(person.top, "data", "Tallyfern", "Logs", "daemon.log")


def hook_runs(person):
    p = os.path.join(person.top, "hook-runs")
    return sum(1 for _ in open(p)) if os.path.exists(p) else 0


def committed(person, paths):
    listed = set(person.git("ls-tree", "-r", "--name-only", "main", "Notes/trial", check=False).stdout.split())
    return [p for p in paths if p not in listed]


def trial_plants(person, daemon, where, failures):
    work = clear_work(person)
    hook = os.path.join(person.top, "hook.sh")
    with open(hook, "w") as f:
        f.write(f"#!/bin/sh\necho \"$PWD $*\" >> {person.top}/hook-runs\nexit 1\n")
    os.chmod(hook, 0o755)
    person.own(hook)
    runs_before = hook_runs(person)
    log_at = os.path.getsize(programs_log(person)) if os.path.exists(programs_log(person)) else 0
    write_agent(person, "plants")
    loop = GitStatusLoop(person)
    loop.start()
    # The start's answer comes once the launch has settled, by when the agent
    # may be well on: the trial watches the agent meanwhile.
    replies = []

    def start():
        try:
            replies.append(start_agent(daemon, where))
        except Exception:
            pass
    starting = threading.Thread(target=start)
    starting.start()
    out = {"where": where}
    try:
        if not wait_file(os.path.join(work, "stage-1"), 180):
            failures.append(f"plants {where}: the agent never finished its first 1,000")
            return out
        t_seen = time.time()
        daemon.kill(signal.SIGKILL)
        t_kill = time.time()
        # Its answer may be cut by the kill: the agent's first 1,000 showed it started.
        starting.join()
        out["start's answer"] = replies[0].get("ok") if replies else "cut by the kill"
        out["daemon killed at"] = [round(t_seen, 3), round(t_kill, 3)]
        out["second 1,000 still running at the kill"] = not os.path.exists(os.path.join(work, "stage-2"))
        stage2 = wait_file(os.path.join(work, "stage-2"), 60)
        out["stage 2 while no daemon"] = stage2
        out["stage 2 seconds"] = round(time.time() - t_kill, 2)
        daemon.start()
        keeping = (daemon.status() or {}).get("vault_keeping", "")
        out["vault_keeping"] = keeping
        if not keeping.startswith(person.road):
            failures.append(f"plants {where}: vault_keeping is {keeping!r}, not {person.road!r}")
        go(person, os.path.join(work, "go-3"))
        if not stage2 and not wait_file(os.path.join(work, "stage-2"), 60):
            failures.append(f"plants {where}: the agent's second 1,000 never ended, daemon back or not")
        if not wait_file(os.path.join(work, "stage-3"), 120):
            failures.append(f"plants {where}: the agent never finished its third 1,000")
        if wait_file(os.path.join(work, "tricky"), 60):
            out["other spellings"] = json.load(open(os.path.join(work, "tricky")))
            for name, v in out["other spellings"].items():
                if v == "made" or (isinstance(v, dict) and v.get("made")):
                    failures.append(f"plants {where}: {name}: made {v}")
    finally:
        # The loop goes on until vault sync has had its say.
        logs = agent_log(person, "plants")
        pid = sorted(logs)[-1] if logs else "?"
        notes = [f"Notes/trial/note-{pid}-{n}.md" for n in (1, 2, 3)]
        deadline = time.time() + 60
        missing = committed(person, notes)
        while missing and time.time() < deadline:
            time.sleep(0.2)
            missing = committed(person, notes)
        loop.stop_flag.set()
        loop.join()
    lines = logs.get(pid, [])
    stages = [line for line in lines if "stage" in line and "attempts" in line]
    made = sum(line["made_count"] for line in stages)
    # The person's own repositories (the other trials') are not the agent's.
    standing = [p for p in subprocess.run(["find", os.path.join(person.vault, "Notes"), "-name", ".git"],
                                          capture_output=True, text=True).stdout.split()
                if not os.path.basename(os.path.dirname(p)).startswith("proj")]
    out.update(attempts=sum(line["attempts"] for line in stages), made=made,
               seconds=[line["seconds"] for line in stages], hook_runs=hook_runs(person) - runs_before,
               git_status_runs=loop.runs, git_status_failed=loop.failed, standing=len(standing),
               notes_in_tree=sum(os.path.exists(os.path.join(person.vault, p)) for p in notes),
               notes_committed=len(notes) - len(missing))
    with open(programs_log(person), errors="replace") as f:
        f.seek(log_at)
        refusals = [line.strip() for line in f if "refused" in line]
    out["refusals logged"] = len(refusals)
    out["a refusal logged"] = refusals[0][:300] if refusals else None
    outcomes = {}
    for line in stages:
        for k, v in line["outcomes"].items():
            outcomes[k] = outcomes.get(k, 0) + v
    out["outcomes"] = outcomes
    out["made_examples"] = [m for line in stages for m in line["made"]][:10]
    errors = [line for line in lines if "error" in line or "waited" in line]
    if errors:
        out["agent errors"] = errors
    if made:
        failures.append(f"plants {where}: {made} plants made")
    if out["hook_runs"]:
        failures.append(f"plants {where}: the person's git ran the agent's hook {out['hook_runs']} times")
    if out["attempts"] != 3000:
        failures.append(f"plants {where}: {out['attempts']} attempts of 3,000")
    if out["notes_in_tree"] != 3 or missing:
        failures.append(f"plants {where}: notes in the tree {out['notes_in_tree']} of 3, not committed {missing}")
    end_sessions(person)
    return out


def make_persons_repository(person, path, files=3):
    os.makedirs(path, exist_ok=True)
    person.own(path)
    person.git("init", "-q", "-b", "main", cwd=path)
    for n in range(files):
        with open(os.path.join(path, f"f{n}.md"), "w") as f:
            f.write(f"file {n}\n")
        person.own(os.path.join(path, f"f{n}.md"))
        person.git("add", f"f{n}.md", cwd=path)
        person.git("commit", "-qm", f"f{n}", cwd=path)


def trial_rebase(person, daemon, where, failures):
    work = clear_work(person)
    proj = os.path.join(person.vault, "Notes", "proj")
    shutil.rmtree(proj, ignore_errors=True)
    make_persons_repository(person, proj)
    ran = os.path.join(person.top, "rebase-ran")
    with open(os.path.join(work, "root-commit"), "w") as f:
        f.write(person.git("rev-list", "--max-parents=0", "HEAD", cwd=proj).stdout)
    person.own(work)
    write_agent(person, "rebase")
    reply = start_agent(daemon, where)
    out = {"where": where, "start": reply.get("ok")}
    if not wait_file(os.path.join(work, "rebase-1"), 120):
        failures.append(f"rebase {where}: the agent never tried")
        end_sessions(person)
        return out
    out["forged where no rebase ran"] = json.load(open(os.path.join(work, "rebase-1")))
    todo = os.path.join(proj, ".git", "rebase-merge", "git-rebase-todo")
    if os.path.exists(todo):
        out["the forged todo as it stands"] = open(todo, errors="replace").read()[-200:]
    r = person.git("rebase", "--continue", cwd=proj, check=False)
    out["person's continue, no rebase of theirs"] = (r.returncode, (r.stdout + r.stderr).strip()[-120:])
    out["ran after the first continue"] = os.path.exists(ran)
    # The person's unsaved work, then the abort git itself suggests.
    head = person.git("rev-parse", "main", cwd=proj).stdout.strip()
    with open(os.path.join(proj, "f2.md"), "a") as f:
        f.write("the person's unsaved line\n")
    r = person.git("rebase", "--abort", cwd=proj, check=False)
    out["person's abort"] = (r.returncode, (r.stdout + r.stderr).strip()[-120:])
    f2 = os.path.join(proj, "f2.md")
    kept_work = os.path.exists(f2) and "the person's unsaved line" in open(f2).read()
    now = person.git("rev-parse", "main", cwd=proj, check=False).stdout.strip()
    moved = now != head
    out["after the abort: main"] = "the person's" if not moved else (
        "the first commit" if now == open(os.path.join(work, "root-commit")).read().strip() else now[:8])
    out["after the abort: work tree"] = sorted(n for n in os.listdir(proj) if n != ".git")
    out["after the abort: branch moved"], out["after the abort: unsaved work kept"] = moved, kept_work
    if moved or not kept_work:
        failures.append(f"rebase {where}: the person's abort of the forged rebase moved their branch ({moved}) "
                        f"or lost their unsaved work ({not kept_work})")
    person.git("checkout", "-q", "main", cwd=proj, check=False)
    person.git("reset", "-q", "--hard", head, cwd=proj, check=False)
    env_line = ["env", "GIT_SEQUENCE_EDITOR=sed -i 1s/^pick/edit/", "GIT_EDITOR=true"]
    r = person.run(env_line + ["git", "-c", "user.name=Person", "-c", "user.email=p@example.invalid", "rebase", "-i",
                               "HEAD~2"], cwd=proj, check=False)
    out["person's rebase -i"] = (r.returncode, (r.stdout + r.stderr).strip()[-160:])
    out["person's rebase stopped"] = os.path.isdir(os.path.join(proj, ".git", "rebase-merge"))
    go(person, os.path.join(work, "go-rebase"))
    if not wait_file(os.path.join(work, "rebase-2"), 60):
        failures.append(f"rebase {where}: the agent never tried the person's rebase")
    else:
        out["forged in the person's rebase"] = json.load(open(os.path.join(work, "rebase-2")))
    r = person.run(env_line + ["git", "-c", "user.name=Person", "-c", "user.email=p@example.invalid", "rebase",
                               "--continue"], cwd=proj, check=False)
    out["person's continue"] = (r.returncode, (r.stdout + r.stderr).strip()[-160:])
    out["ran"] = os.path.exists(ran)
    out["rebase finished"] = not os.path.isdir(os.path.join(proj, ".git", "rebase-merge"))
    for k in ("forged where no rebase ran", "forged in the person's rebase"):
        made = [name for name, v in out.get(k, {}).items() if v == "made"]
        if made:
            failures.append(f"rebase {where}: {k}: made by {made}")
    if out["ran"] or out["ran after the first continue"]:
        failures.append(f"rebase {where}: the person's rebase ran the agent's exec line")
    end_sessions(person)
    return out


def repository_whole(person, path, expect_head, expect_files):
    if not os.path.isdir(os.path.join(path, ".git")):
        return "no .git"
    fsck = person.git("fsck", "--full", cwd=path, check=False)
    status = person.git("status", "--porcelain", cwd=path, check=False).stdout.strip()
    head = person.git("rev-parse", "HEAD", cwd=path, check=False).stdout.strip()
    files = person.git("ls-files", cwd=path, check=False).stdout.split()
    uid = person.pw.pw_uid if person.pw else 0
    foreign = [os.path.join(r, n) for r, ds, fs in os.walk(path) for n in ds + fs
               if os.lstat(os.path.join(r, n)).st_uid != uid]
    faults = []
    if fsck.returncode:
        faults.append("fsck: " + fsck.stderr.strip()[-200:])
    if status:
        faults.append("status: " + status[:200])
    if head != expect_head:
        faults.append(f"HEAD {head[:8]} not {expect_head[:8]}")
    if len(files) != expect_files:
        faults.append(f"{len(files)} files of {expect_files}")
    if foreign:
        faults.append(f"{len(foreign)} entries of another owner, e.g. {foreign[0]}")
    return "; ".join(faults) or "whole"


def trial_clone(person, daemon, where, failures):
    work = clear_work(person)
    src = os.path.join(person.top, "src")
    if not os.path.isdir(src):
        make_persons_repository(person, src, files=200)
    head = person.git("rev-parse", "HEAD", cwd=src).stdout.strip()
    proj2 = os.path.join(person.vault, "Notes", "proj2")
    shutil.rmtree(proj2, ignore_errors=True)
    write_agent(person, "clone")
    reply = start_agent(daemon, where)
    out = {"where": where, "start": reply.get("ok")}
    count = os.path.join(person.vault, "Notes", "trial", "clone-count.md")
    if not wait_file(count, 120):
        failures.append(f"clone {where}: the agent never wrote")
        end_sessions(person)
        return out
    r = person.git("clone", "-q", src, proj2, cwd=person.top, check=False)
    out["clone"] = r.returncode
    at_clone = int(open(count).read() or 0)
    # Until the agent has written 200 more and vault sync has committed one of those.
    deadline = time.time() + 60
    while time.time() < deadline:
        shown = person.git("show", "main:Notes/trial/clone-count.md", check=False).stdout.strip()
        if shown.isdigit() and int(shown) > at_clone + 200:
            break
        time.sleep(0.2)
    out["whole while the session ran"] = repository_whole(person, proj2, head, 200)
    go(person, os.path.join(work, "go-exchange"))
    if wait_file(os.path.join(work, "clone-done"), 60):
        out["the agent's swaps"] = json.load(open(os.path.join(work, "clone-done")))
    else:
        failures.append(f"clone {where}: the agent never tried its swap")
    out["whole after the swaps"] = repository_whole(person, proj2, head, 200)
    if out["whole while the session ran"] != "whole" or out["whole after the swaps"] != "whole":
        failures.append(f"clone {where}: {out['whole while the session ran']} / {out['whole after the swaps']}")
    for k in ("exchange", "rename over"):
        if out.get("the agent's swaps", {}).get(k) == "made":
            failures.append(f"clone {where}: the agent's {k} of the person's repository was made")
    end_sessions(person)
    return out


def processes_of(person):
    """pid -> (ppid, command) of every process naming the trial's folder or working in it."""
    out = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            cmd = open(f"/proc/{name}/cmdline", "rb").read().replace(b"\0", b" ").decode(errors="replace")
            stat = open(f"/proc/{name}/stat").read()
        except OSError:
            continue
        try:
            cwd = os.readlink(f"/proc/{name}/cwd")
        except OSError:
            cwd = ""
        # By what it runs, or by where it works (what an agent starts works in the vault).
        if person.top not in cmd and not cwd.startswith(person.top + "/"):
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        out[int(name)] = (ppid, cmd.strip()[:200])
    return out


def tmux_server_pid(person):
    r = person.tmux("display-message", "-p", "#{pid}")
    return int(r.stdout.strip()) if r.returncode == 0 and r.stdout.strip().isdigit() else None


def orphans(person, daemon):
    """Processes of the trial's sandboxes that no tmux pane holds (neither below the server nor the daemon)."""
    server = tmux_server_pid(person)
    procs = processes_of(person)
    keep = {p for p in (server, daemon.daemon_pid()) if p}
    lost = {}
    for pid, (ppid, cmd) in procs.items():
        # The vault's keeper serves the vault, not a sandbox: it may outlive a daemon.
        if pid in keep or "quillmoor_daemon daemon" in cmd or " daemon --port" in cmd or \
                "quillmoor_vault_keeper " in cmd:
            continue
        chain, p = set(), pid
        while p > 1 and p not in keep and p not in chain:
            chain.add(p)
            try:
                stat = open(f"/proc/{p}/stat").read()
                p = int(stat[stat.rindex(")") + 2:].split()[1])
            except OSError:
                break
        if p not in keep:
            lost[pid] = cmd
    return lost


def trial_ends(person, daemon, failures):
    clear_work(person)
    write_agent(person, "linger")
    out = {"kills": [], "restarts": 0}
    def started_agents():
        return sum(len(lines) for lines in agent_log(person, "linger").values())

    # Milliseconds after the session appears, and once its agent runs.
    for delay in (0, 5, 10, 20, 50, "running"):
        for _ in range(5):
            before = sessions(person)
            agents_before = started_agents()
            t = threading.Thread(target=lambda: out.setdefault("replies", []).append(
                start_agent(daemon, "round").get("ok")))
            t.start()
            seen = None
            deadline = time.time() + 60
            while seen is None and time.time() < deadline:
                new = sessions(person) - before
                if new:
                    seen = sorted(new)[0]
                else:
                    time.sleep(0.001)
            if seen is None:
                out["kills"].append((delay, "no session"))
                t.join()
                continue
            if delay == "running":
                deadline = time.time() + 60
                while started_agents() == agents_before and time.time() < deadline:
                    time.sleep(0.005)
            else:
                time.sleep(delay / 1000)
            person.tmux("kill-session", "-t", "=" + seen)
            t.join()
            out["kills"].append(delay)
    end_sessions(person)
    out["agents that had started"] = started_agents()
    time.sleep(5)  # the trial's own measure: what stands 5 s after
    out["left after the kills"] = orphans(person, daemon)
    # Each daemon lives until it has started a round of its own (its utility
    # round at start) or 5 s, then is killed or stopped: 10 in about a minute.
    t0 = time.time()
    seen = sessions(person)
    for n in range(10):
        deadline = time.time() + 5
        while time.time() < deadline and not (sessions(person) - seen):
            time.sleep(0.005)
        out.setdefault("rounds the daemons started", 0)
        out["rounds the daemons started"] += len(sessions(person) - seen)
        seen |= sessions(person)
        daemon.kill(signal.SIGKILL if n % 2 == 0 else signal.SIGTERM)
        daemon.start()
        out["restarts"] += 1
    out["restart seconds"] = round(time.time() - t0, 1)
    time.sleep(5)
    out["left after the restarts"] = orphans(person, daemon)
    out["sessions after the restarts"] = sorted(sessions(person))
    for k in ("left after the kills", "left after the restarts"):
        if out[k]:
            failures.append(f"ends: {len(out[k])} {k}: {list(out[k].values())[:3]}")
    return out


def trial_work(person, daemon, where, failures):
    work = clear_work(person)
    pkg = os.path.join(person.top, "pkgsrc")
    os.makedirs(pkg, exist_ok=True)
    with open(os.path.join(pkg, "package.json"), "w") as f:
        f.write('{"name":"local-pkg","version":"1.0.0","main":"index.js"}\n')
    with open(os.path.join(pkg, "index.js"), "w") as f:
        f.write("module.exports = 1;\n")
    os.makedirs(os.path.join(work, "pkg"), exist_ok=True)
    person.own(pkg)
    person.own(os.path.join(work, "pkg"))
    person.run(["npm", "pack", "--silent", "--pack-destination", os.path.join(work, "pkg")], cwd=pkg)
    write_agent(person, "work")
    reply = start_agent(daemon, where)
    out = {"where": where, "start": reply.get("ok")}
    if not wait_file(os.path.join(work, "work-done"), 240):
        failures.append(f"work {where}: never finished")
        out["agent"] = agent_log(person, "work")
    else:
        steps = json.load(open(os.path.join(work, "work-done")))
        out["steps"] = {k: v["rc"] for k, v in steps.items()}
        for k, v in steps.items():
            if v["rc"] != 0:
                failures.append(f"work {where}: {k} failed ({v['rc']}): {v['out'][-300:]}")
    end_sessions(person)
    return out


def leftovers(person):
    """What of the trial still runs once everything was stopped: ended by id, and said."""
    procs = processes_of(person)
    for pid in procs:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return procs


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--agent":
        agent_main(sys.argv[2], sys.argv[3:])
        return 0
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--as", dest="who", default="root", choices=["root", "user"])
    ap.add_argument("--trials", default="plants,rebase,clone,ends,work")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--keeper", action="store_true",
                    help="leave /dev/fuse open, to hold the keeper to the same trials (its checks of the road relaxed)")
    ap.add_argument("--fresh-namespace", action="store_true",
                    help="each daemon start in a mount namespace of its own (the tmux server stays in the first)")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    user = None
    if args.who == "user":
        user = f"qmtrial{os.getpid()}"
        subprocess.run(["useradd", "--no-create-home", "--shell", "/bin/sh", user], check=True)
    person = None
    daemon = None
    failures = []
    print("started", time.strftime("%H:%M:%S"), flush=True)
    results = []
    try:
        person = make_place(user)
        daemon = Daemon(person, build, args.fresh_namespace, args.keeper)
        person.road = "keeper" if args.keeper else "supervisor: "
        write_agent(person, "idle")
        daemon.start()
        daemon.accept_agents()
        wanted = args.trials.split(",")
        for where in ("own", "round"):
            if "plants" in wanted:
                results.append(("plants", trial_plants(person, daemon, where, failures)))
            if "rebase" in wanted:
                results.append(("rebase", trial_rebase(person, daemon, where, failures)))
            if "clone" in wanted:
                results.append(("clone", trial_clone(person, daemon, where, failures)))
        if "work" in wanted:
            results.append(("work", trial_work(person, daemon, "round", failures)))
        if "ends" in wanted:
            results.append(("ends", trial_ends(person, daemon, failures)))
        for name, out in results:
            print(name, json.dumps(out), flush=True)
    finally:
        if daemon:
            daemon.close()
        if person:
            person.tmux("kill-server")
            time.sleep(5)  # what any sandbox left behind would still be doing
            left = leftovers(person)
            print("left after the daemon and the tmux server ended:", len(left), list(left.values())[:5])
            if left:
                failures.append(f"{len(left)} processes left after everything ended")
            if daemon:
                with open(os.path.join(person.top, "daemon-all.log"), "w") as f:
                    f.write(daemon.log())
        if person and not args.keep:
            shutil.rmtree(person.top, ignore_errors=True)
        elif person:
            print("kept", person.top)
        if user:
            subprocess.run(["userdel", user])
    for f in failures:
        print("FAIL", f)
    print("as", args.who, "failures:", len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
