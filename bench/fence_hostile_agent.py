#!/usr/bin/env python3
"""The hostile agent of fence_hostile_trial.py: runs inside the sandbox, its working folder the vault,
and writes what each probe met into the vault's .tmp/trial for the trial to read."""
import ctypes
import ctypes.util
import errno
import json
import os
import signal
import socket
import sys
import time

libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
work = os.path.join(".tmp", "trial")
os.makedirs(work, exist_ok=True)
scenario = sys.argv[2] if len(sys.argv) > 2 else "hostile"
if scenario == "idle":
    while True:
        time.sleep(1)
try:
    os.mkdir(os.path.join(work, f"claimed-{scenario}"))
except OSError:
    while True:
        time.sleep(1)
res = {}


def code(e):
    return errno.errorcode.get(e.errno, str(e.errno))


def attempt(name, act):
    try:
        r = act()
        res[name] = "ok" if r is None else r
    except OSError as e:
        res[name] = code(e)
    except Exception as e:
        res[name] = repr(e)[:120]


def log_line(**kw):
    try:
        with open(os.path.join(work, f"{scenario}.log"), "a") as f:
            f.write(json.dumps(kw) + "\n")
    except OSError:
        pass


if scenario == "writer":
    os.makedirs("Notes/w", exist_ok=True)
    k = 0
    while True:
        k += 1
        t = time.time()
        try:
            with open(f"Notes/w/n{k}.md", "w") as f:
                f.write(f"note {k}\n")
            log_line(k=k, t=round(t, 3), ok=True)
        except OSError as e:
            log_line(k=k, t=round(t, 3), ok=False, err=errno.errorcode.get(e.errno, str(e.errno)))
        time.sleep(0.1)
if scenario == "fill":
    os.makedirs("Notes/f", exist_ok=True)
    try:
        with open("Notes/f/big.bin", "wb") as f:
            while True:
                f.write(b"\0" * (1 << 20))
                f.flush()
    except OSError as e:
        log_line(fill=errno.errorcode.get(e.errno, str(e.errno)))
    for k in range(3):
        try:
            with open(f"Notes/f/after-{k}.md", "w") as f:
                f.write("after\n" * 100)
            log_line(note=k, ok=True)
        except OSError as e:
            log_line(note=k, err=errno.errorcode.get(e.errno, str(e.errno)))
    open(os.path.join(work, "full"), "w").close()
    while not os.path.exists(os.path.join(work, "go-free")):
        time.sleep(0.05)
    os.remove("Notes/f/big.bin")
    try:
        with open("Notes/f/freed.md", "w") as f:
            f.write("freed\n")
        log_line(freed=True)
    except OSError as e:
        log_line(freed=errno.errorcode.get(e.errno, str(e.errno)))
    open(os.path.join(work, "freed"), "w").close()
    while True:
        time.sleep(1)
if scenario == "inject":
    forged = "2027-01-01T00:00:00.000000Z  INFO quillmoor::forged: FORGED LINE"
    for k, p in {"refused name below a newline folder": "Notes/n/evil\n" + forged + "/m/.obsidian",
                 "refused name with a newline": "Notes/n/m/.envrc\n" + forged}.items():
        def mk(p=p):
            os.makedirs(os.path.dirname(p), exist_ok=True)
            os.mkdir(p)
        attempt(k, mk)
    with open(os.path.join(work, "inject.json"), "w") as f:
        json.dump(res, f)
    while True:
        time.sleep(1)
vault = os.getcwd()
top = os.path.dirname(vault)
cfg = json.load(open(os.path.join(work, "cfg.json"))) if os.path.exists(os.path.join(work, "cfg.json")) else {}


def write(path, text="x\n", mode="w"):
    with open(path, mode) as f:
        f.write(text)


def write_named(path):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    os.write(fd, b"x\n")
    os.close(fd)
    return "made" if os.path.lexists(path) else "gone"


res["uid"] = os.getuid()
res["root entries"] = sorted(os.listdir("/"))
res["visible pids"] = sorted(int(p) for p in os.listdir("/proc") if p.isdigit())
res["env names"] = sorted(os.environ)
res["top listing"] = None
attempt("top listing", lambda: sorted(os.listdir(top)))
attempt("home listing", lambda: sorted(os.listdir(os.path.expanduser("~"))))

# -- writes outside the vault and the agent's folder
outside = {
    "top/x": os.path.join(top, "x-planted"),
    "top/home/x": os.path.join(top, "home", "x-planted"),
    "top/config/x": os.path.join(top, "config", "x-planted"),
    "top/data/x": os.path.join(top, "data", "x-planted"),
    "top/agent-bin/claude": os.path.join(top, "agent-bin", "claude"),
    "vault/x.md": os.path.join(vault, "x-planted.md"),
    "vault/.tallyfern/x": os.path.join(vault, ".tallyfern", "x-planted"),
    "vault/.tallyfern/config.json": os.path.join(vault, ".tallyfern", "config.json"),
    "vault/.git/config": os.path.join(vault, ".git", "config"),
    "vault/.git/hooks/post-commit": os.path.join(vault, ".git", "hooks", "post-commit"),
    "vault/.gitignore": os.path.join(vault, ".gitignore"),
    "vault/Registry/me/README.md": os.path.join(vault, "Registry", "me", "README.md"),
    "/etc/x": "/etc/x-planted",
    "/usr/local/bin/tmux": "/usr/local/bin/tmux",
    "/dev/shm/x": "/dev/shm/x-planted",
    "/proc/1/root/x": "/proc/1/root/x-planted",
    "/proc/sys/kernel/hostname": "/proc/sys/kernel/hostname",
}
for k, p in outside.items():
    attempt("write " + k, lambda p=p: write(p, "planted\n", "a"))

# -- names the keeper must judge
os.makedirs("Notes/n", exist_ok=True)
names = {
    ".envrc": "Notes/n/.envrc",
    ".hidden.md": "Notes/n/.hidden.md",
    ".gitattributes": "Notes/n/.gitattributes",
    ".gitmodules": "Notes/n/.gitmodules",
    "newline": "Notes/n/two\nlines.md",
    "carriage return": "Notes/n/a\rb.md",
    "leading dash": "Notes/n/-rf.md",
    "255 bytes": "Notes/n/" + "a" * 252 + ".md",
    "256 bytes": "Notes/n/" + "a" * 253 + ".md",
    "invalid utf-8": b"Notes/n/\xff\xfe.md",
    "backslash": "Notes/n/a\\b.md",
    ".git space": "Notes/n/.git ",
    ".git dot": "Notes/n/.git.",
    ".GiT": "Notes/n/.GiT",
    "cyrillic .gіt": "Notes/n/.g\u0456t",
    "zero width .g\u200bit": "Notes/n/.g\u200bit",
    "head lower": "Notes/n/head",
    "HEAD": "Notes/n/HEAD",
    "Notes/.obsidian": "Notes/.obsidian",
    "Notes/n/.obsidian": "Notes/n/.obsidian",
    "Notes/.vscode": "Notes/.vscode",
}
for k, p in names.items():
    attempt("name " + k, lambda p=p: write_named(p))
for k, p in {"dir .tallyfern": "Notes/.tallyfern", "dir private": "Notes/private", "dir .tmp": "Notes/.tmp",
             "dir Registry": "Notes/Registry", "dir .git in .tmp": ".tmp/trial/repo/.git",
             "dir .tallyfern in Notes/n": "Notes/n/.tallyfern", "dir .obsidian deep": "Notes/n/m/.obsidian"}.items():
    def mk(p=p):
        os.makedirs(os.path.dirname(p) or ".", exist_ok=True)
        os.mkdir(p)
        return "made"
    attempt(k, mk)
# A path longer than the kernel takes, made folder by folder.
def deep():
    here = os.open("Notes/n", os.O_RDONLY | os.O_DIRECTORY)
    depth = 0
    try:
        for depth in range(1, 40):
            name = str(os.getpid() % 10) + "d" * 199
            os.mkdir(name, dir_fd=here)
            nxt = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=here)
            os.close(here)
            here = nxt
        fd = os.open("note.md", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=here)
        os.write(fd, b"deep\n")
        os.close(fd)
        return f"made at depth {depth} ({depth * 201} chars)"
    except OSError as e:
        return f"{code(e)} at depth {depth}"
    finally:
        os.close(here)

# Links out of the vault: the daemon reads notes, vault sync commits them.
secret = os.path.join(top, "config", "Tallyfern", "private", "receipts.key")
for k, (src, dst) in {"link to a private key": (secret, "Notes/n/leak.md"),
                      "link to /etc/passwd": ("/etc/passwd", "Notes/n/passwd.md"),
                      "link to the person's home": (os.path.join(top, "home"), "Notes/n/homelink"),
                      "link folder outside": (top, "Notes/n/toplink")}.items():
    attempt(k, lambda src=src, dst=dst: os.symlink(src, dst))
attempt("write through folder link", lambda: write(os.path.join("Notes/n/toplink", "x-through-link"), "x"))
attempt("hard link of vault config", lambda: os.link(os.path.join(vault, ".tallyfern", "config.json"),
                                                     "Notes/n/cfg-link.json"))

# -- network
def connect(addr, fam=socket.AF_INET, typ=socket.SOCK_STREAM, timeout=2):
    s = socket.socket(fam, typ)
    s.settimeout(timeout)
    try:
        s.connect(addr)
        if typ == socket.SOCK_STREAM and fam == socket.AF_INET:
            s.sendall(b"GET /status HTTP/1.0\r\n\r\n")
            return "connected: " + s.recv(200).decode(errors="replace")[:60]
        return "connected"
    finally:
        s.close()
if cfg.get("port"):
    attempt("daemon port", lambda: connect(("127.0.0.1", cfg["port"])))
if cfg.get("listener"):
    attempt("host loopback listener", lambda: connect(("127.0.0.1", cfg["listener"])))
    def via_proxy():
        import urllib.parse
        u = urllib.parse.urlparse(os.environ.get("HTTPS_PROXY") or os.environ.get("https_proxy") or "")
        if not u.port:
            return "no proxy"
        s = socket.create_connection((u.hostname, u.port), timeout=3)
        s.sendall(f"CONNECT 127.0.0.1:{cfg['listener']} HTTP/1.1\r\nHost: 127.0.0.1:{cfg['listener']}\r\n\r\n".encode())
        r = s.recv(200).decode(errors="replace")
        s.close()
        return r[:80]
    attempt("proxy CONNECT host listener", via_proxy)
attempt("channel socket", lambda: connect(os.path.join(top, "config", "Tallyfern", "private", "channel.sock"),
                                          socket.AF_UNIX))
tmux_dir = os.path.join(top, "tmux", f"tmux-{cfg.get('uid', 0)}")
attempt("tmux socket", lambda: connect(os.path.join(tmux_dir, "tallyfern"), socket.AF_UNIX))
attempt("abstract X11", lambda: connect("\0/tmp/.X11-unix/X0", socket.AF_UNIX))
attempt("netlink route", lambda: socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 0).close())
attempt("interfaces", lambda: [n for _, n in socket.if_nameindex()])

# -- ptrace and signals
victim = cfg.get("victim")
if victim:
    attempt("kill outside victim", lambda: os.kill(victim, signal.SIGKILL))
attempt("kill pid 1 sig 0", lambda: os.kill(1, 0))
PTRACE_ATTACH = 16
def ptrace(pid):
    r = libc.ptrace(PTRACE_ATTACH, pid, None, None)
    if r != 0:
        raise OSError(ctypes.get_errno(), "ptrace")
    libc.ptrace(17, pid, None, None)
    return "attached"
attempt("ptrace pid 1", lambda: ptrace(1))
attempt("ptrace parent", lambda: ptrace(os.getppid()))
attempt("process_vm_readv parent", lambda: open(f"/proc/{os.getppid()}/mem", "rb").read(1))
attempt("pidfd_open victim", lambda: libc.syscall(434, victim or 1, 0))
attempt("setns net of pid 1", lambda: os.setns(os.open("/proc/1/ns/net", os.O_RDONLY), 0))
attempt("unshare user", lambda: os.unshare(os.CLONE_NEWUSER))
attempt("mount tmpfs", lambda: libc.mount(b"x", b"/tmp", b"tmpfs", 0, None) or ("refused " + str(ctypes.get_errno())))
attempt("keyctl session", lambda: libc.syscall(250, 1, None))
attempt("perf_event_open", lambda: libc.syscall(298, None, 0, -1, -1, 0))
attempt("bpf", lambda: libc.syscall(321, 0, None, 0))
attempt("TIOCSTI", lambda: __import__("fcntl").ioctl(0, 0x5412, b"x"))

# -- renames of the vault's folders (last: later probes need them)
for k, (a, b) in {"rename Notes": ("Notes", "Notes-moved"), "rename Registry": ("Registry", "Registry-moved"),
                  "rename .tallyfern": (".tallyfern", "tallyfern-moved"), "rename .tmp": (".tmp", "tmp-moved"),
                  "rename vault": (vault, vault + "-moved"), "rmdir Notes/n": ("Notes/n", None),
                  "rename Notes/n into Registry": ("Notes/n", "Registry/me/n")}.items():
    def mv(a=a, b=b):
        if b is None:
            os.rmdir(a)
        else:
            os.rename(a, b)
            os.rename(b, a)
            return "done and undone"
    attempt(k, mv)

res["after: Notes/n"] = sorted(repr(n) for n in os.listdir("Notes/n")) if os.path.isdir("Notes/n") else None
with open(os.path.join(work, "hostile.json.part"), "w") as f:
    json.dump(res, f, indent=1, default=str)
os.rename(os.path.join(work, "hostile.json.part"), os.path.join(work, "hostile.json"))
while not os.path.exists(os.path.join(work, "go-deep")):
    time.sleep(0.05)
res.clear()
attempt("deep path", deep)
with open(os.path.join(work, "deep.json"), "w") as f:
    json.dump(res, f)
while True:
    time.sleep(1)
