#!/usr/bin/python3
# The tray's badge read as a desktop reads it: a StatusNotifierWatcher of our
# own on a session bus of our own; the window's tray item registers with it,
# and its icon (the count drawn in it) is read over D-Bus every 0.1 s after
# each burst of cards, beside the cards' files and the tool's
# list_open_questions. Three rounds of three cards written at once, then one
# answered by the tool, one rewritten and one deleted; each line tells when the
# badge first equalled the files (the goal: within 3 s).
#
#   bench/tray_badge_trial.py build/desktop-app/fennick_windows build/daemon-program/quillmoor_daemon
#
# Needs the system's Python with GObject (python3-gi), xvfb-run, openbox and
# dbus-run-session. It makes a HOME of its own under TMPDIR and removes it.
import os, re, signal, subprocess, sys, threading, time

import gi
gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib

import struct
import zlib

GLYPHS = {'+':[0,2,7,2,0],'0':[7,5,5,5,7],'1':[2,6,2,2,7],'2':[7,1,7,4,7],'3':[7,1,7,1,7],'4':[5,5,7,1,1],
          '5':[7,4,7,1,7],'6':[7,4,7,5,7],'7':[7,1,2,2,2],'8':[7,5,7,5,7],'9':[7,5,7,1,7]}
def png_rgba(path):
    data = open(path,'rb').read(); pos = 8; idat = b''; w = h = 0; ct = 6
    while pos < len(data):
        ln, typ = struct.unpack('>I4s', data[pos:pos+8]); body = data[pos+8:pos+8+ln]; pos += 12 + ln
        if typ == b'IHDR': w, h, bd, ct = struct.unpack('>IIBB', body[:10])
        elif typ == b'IDAT': idat += body
    raw = zlib.decompress(idat); bpp = 4 if ct == 6 else 3; stride = w * bpp; out = []; prev = bytearray(stride); i = 0
    for y in range(h):
        f = raw[i]; line = bytearray(raw[i+1:i+1+stride]); i += 1 + stride
        for x in range(stride):
            a = line[x-bpp] if x >= bpp else 0; b = prev[x]; c = prev[x-bpp] if x >= bpp else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c; pa, pb, pc = abs(p-a), abs(p-b), abs(p-c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out.append(bytes(line)); prev = line
    return w, h, bpp, out
def badge_of_icon(path):
    w, h, bpp, rows = png_rgba(path)
    px = lambda x, y: tuple(rows[y][x*bpp:x*bpp+3])
    d = max(1, h * 58 // 700)
    if px(w - 1 - 7*d//2, 7*d//2) != (0xE5, 0x1F, 0x1F) and px(w - 1 - 7*d//2, d//2 + 7*d//2 - 1) != (0xE5,0x1F,0x1F):
        # no red at the badge's place: no badge
        reds = sum(1 for y in range(7*d) for x in range(w-7*d, w) if px(x, y) == (0xE5, 0x1F, 0x1F))
        if reds == 0: return 0
    for n in (1, 2):
        b = max(7*d, (4*n+1)*d); x0 = w - b; p = (b - (4*n-1)*d)//2; text = ''
        for k in range(n):
            left = x0 + p + 4*d*k; bits = []
            for row in range(5):
                v = 0
                for col in range(3):
                    if px(left + col*d + d//2, d + row*d + d//2) == (255, 255, 255): v |= 1 << (2 - col)
                bits.append(v)
            ch = [c for c, g in GLYPHS.items() if g == bits]
            if not ch: break
            text += ch[0]
        else:
            if text == '9+': return 10
            return int(text)
    return ('?', path)


if os.environ.get("QM_TRAY_TRIAL_INSIDE") != "1":
    import shutil, socket, tempfile
    if len(sys.argv) != 3:
        raise SystemExit("usage: bench/tray_badge_trial.py FENNICK_WINDOWS QUILLMOOR_DAEMON")
    fennick, daemon = (os.path.abspath(p) for p in sys.argv[1:3])
    home = tempfile.mkdtemp(prefix="tray-trial-")
    try:
        here = os.path.dirname(os.path.abspath(__file__))
        subprocess.run(["node", os.path.join(here, "history_vault.mjs"), home, "100", "0"], check=True,
                       stdout=subprocess.DEVNULL)
        os.makedirs(os.path.join(home, "tmp"))
        s = socket.socket(); s.bind(("127.0.0.1", 0)); port = s.getsockname()[1]; s.close()
        env = {"HOME": home, "XDG_DATA_HOME": home + "/.local/share", "XDG_CONFIG_HOME": home + "/.config",
               "XDG_CACHE_HOME": home + "/.cache", "XDG_STATE_HOME": home + "/.local/state",
               "TMPDIR": home + "/tmp", "USER": "ada", "LANG": "C.UTF-8", "PATH": "/usr/bin:/bin",
               "FENNICK_DAEMON": daemon, "QM_DAEMON_PORT": str(port),
               "QUILLMOOR_NODE_DIST_BASE": "http://127.0.0.1:9/dist", "QM_TRAY_TRIAL_INSIDE": "1"}
        inner = 'openbox >/dev/null 2>&1 & exec dbus-run-session -- /usr/bin/python3 "$0" "$@"'
        r = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x900x24", "sh", "-c", inner,
                            os.path.abspath(__file__), fennick, daemon, home], env=env)
        sys.exit(r.returncode)
    finally:
        shutil.rmtree(home, ignore_errors=True)

FENNICK, DAEMON, HOME = sys.argv[1], sys.argv[2], sys.argv[3]
VAULT = os.path.join(HOME, "Tallyfern")
QDIR = os.path.join(VAULT, "Registry", "me", "questions")
XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""
items = []
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

def on_call(conn, sender, path, iface, method, params, inv):
    if method == "RegisterStatusNotifierItem":
        svc = params.unpack()[0]
        items.append((sender, svc))
        inv.return_value(None)
    else:
        inv.return_value(None)

def on_get(conn, sender, path, iface, prop):
    if prop == "RegisteredStatusNotifierItems": return GLib.Variant("as", [i[1] for i in items])
    if prop == "IsStatusNotifierHostRegistered": return GLib.Variant("b", True)
    if prop == "ProtocolVersion": return GLib.Variant("i", 0)

node = Gio.DBusNodeInfo.new_for_xml(XML)
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, None, None)
loop = GLib.MainLoop()
threading.Thread(target=loop.run, daemon=True).start()
time.sleep(0.5)

env = dict(os.environ)
app = subprocess.Popen([FENNICK], env=env, stdout=open(HOME + "/window.log", "w"), stderr=subprocess.STDOUT)

def badge():
    if not items: return None
    sender, svc = items[-1]
    try:
        icon = bus.call_sync(sender, svc, "org.freedesktop.DBus.Properties", "Get",
                             GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "IconName")), None, 0, 2000, None).unpack()[0]
        theme = bus.call_sync(sender, svc, "org.freedesktop.DBus.Properties", "Get",
                             GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "IconThemePath")), None, 0, 2000, None).unpack()[0]
    except Exception as e:
        return None
    path = icon if icon.startswith("/") else os.path.join(theme, icon + ".png")
    try: return badge_of_icon(path)
    except FileNotFoundError: return None

def files_open():
    n = 0
    for f in os.listdir(QDIR):
        if not f.endswith(".md"): continue
        t = open(os.path.join(QDIR, f), encoding="utf8", errors="replace").read()
        if re.search(r"^status: open$", t, re.M): n += 1
    return n

def tool_open():
    r = subprocess.run([DAEMON, "tool", "list_open_questions"], env=env, capture_output=True, text=True, timeout=60)
    if r.returncode: return ("?", r.stderr[:200])
    return sum(1 for l in r.stdout.splitlines() if l.startswith("- [open]"))

def card(slug, q, asked):
    return (f"---\nentity_type: question\nslug: {slug}\nquestion: {q}\nstatus: open\nkind: judgment\n"
            f"asked_by: agent\nasked_at: {asked}\n---\n\nFrom the shared account.\n")

def wait_for(pred, what, limit=120):
    end = time.time() + limit
    while time.time() < end:
        v = pred()
        if v: return v
        time.sleep(0.5)
    raise SystemExit("timed out: " + what)

wait_for(lambda: items, "the tray item's registration")
wait_for(lambda: isinstance(badge(), int), "a readable badge", 180)

def measure(name, t0):
    seen = []
    while time.time() - t0 < 10:
        b = badge(); f = files_open(); seen.append((round(time.time() - t0, 2), b, f))
        if b == f:
            t = time.time() - t0; tool = tool_open()
            print(f"{name}: badge {b} = files {f} at {t:.2f} s; tool then {tool}", flush=True)
            return t if tool == f else None
        time.sleep(0.1)
    print(f"{name}: MISS {seen[-3:]}", flush=True)
    return None

os.makedirs(QDIR, exist_ok=True)
now = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
results = []
for rnd in range(3):
    base = rnd * 10
    t0 = time.time()
    for i in range(3):
        p = os.path.join(QDIR, f"b{base+i}.md")
        open(p + ".tmp", "w").write(card(f"b{base+i}", f"Is payment {base+i} rent?", now)); os.rename(p + ".tmp", p)
    results.append(measure(f"round {rnd}: three written at once", t0))
    r = subprocess.run([DAEMON, "tool", "answer_question", f"slug=b{base}", "answer=yes"], env=env, capture_output=True, text=True, timeout=60)
    if r.returncode: print("answer failed:", r.stdout[:300], r.stderr[:300])
    p = os.path.join(QDIR, f"b{base+1}.md")
    open(p + ".tmp", "w").write(card(f"b{base+1}", f"Is payment {base+1} really rent?", now)); os.rename(p + ".tmp", p)
    os.remove(os.path.join(QDIR, f"b{base+2}.md"))
    t0 = time.time()
    results.append(measure(f"round {rnd}: answered, rewritten, deleted", t0))
missed = [r for r in results if r is None or r > 3]
print("every burst within 3 s" if not missed else f"{len(missed)} of {len(results)} bursts past 3 s", flush=True)
app.send_signal(signal.SIGTERM)
try: app.wait(30)
except Exception: app.kill()
loop.quit()
sys.exit(1 if missed else 0)
