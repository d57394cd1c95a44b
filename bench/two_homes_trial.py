#!/usr/bin/env python3
"""Two computers' daemons on one vault folder, each answering one card.

Two daemons of two homes (two settings and private folders: two computers)
run on one vault folder: by default two folders kept alike by a sync tool
(each newer file copied over the other, its time kept, every 2 s both ways,
as `rsync -u -t` or a synced folder does; held while the person presses, so
that neither computer can know of the other's answer), or with --shared one folder both
daemons open. Each round puts one question card and one round-permission
card on the queue (the refused request in both folders, as each computer's
rounds would meet it), and the person answers each card on both computers
within a second, with two different answers, through each daemon's own
channel. Every card file is then watched (read every 20 ms) for 10 s and
60 s more:

  - within 10 s of the presses the card stops changing;
  - each daemon writes its own answer back over the other's at most once
    for the card (its log's "written back from the daemon's record");
  - after that nothing rewrites the card for 60 s.

With --keep-mine, after each round the person presses "Keep my answer"
on the question card on the computer that shows both answers; then the
other computer must show the card's answer as another computer's (never
as a program's of its own alone), and neither daemon writes the card
again.

    python3 bench/two_homes_trial.py DAEMON [--rounds 10] [--quiet 60] [--shared] [--keep-mine] [--keep]

Prints one line per card and round and a summary; exits 1 when a check fails.
"""
import argparse
import atexit
import json
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

import trial_daemon

# Who the daemon says wrote an answer that stands over the person's own
# other answer on that computer.
WRITTEN_ELSEWHERE = "another computer that shares the vault, or a program, in the person's name"


class Daemon(trial_daemon.Daemon):
    """A computer's daemon, with its channel and its log's count of answers written back."""

    def __init__(self, name, program, home, vault, log):
        super().__init__(program, home, open(log, "w"), LANG="C.UTF-8")
        self.name, self.vault, self.log_path = name, vault, log
        trial_daemon.write_settings(home, vault)
        self.channel = os.path.join(home, ".config", "Tallyfern", "private", "channel.sock")

    def start(self):
        super().start(ready=lambda: os.path.exists(self.channel))

    def ask(self, request):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(30)
            s.connect(self.channel)
            s.sendall((json.dumps(request) + "\n").encode())
            reply = b""
            while not reply.endswith(b"\n"):
                part = s.recv(65536)
                if not part:
                    break
                reply += part
        return json.loads(reply or b"{}")

    def shown(self, slug):
        """The hash of the daemon's record of a card that grants, as a window shows it."""
        reply = self.ask({"request": "granting_card", "card": slug})
        return reply.get("card", {}).get("sha256") if reply.get("ok") else None

    def post(self, path, body):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"}, method="POST")
        try:
            with urllib.request.urlopen(request, timeout=10) as r:
                return json.loads(r.read() or b"{}")
        except urllib.error.HTTPError as e:
            return json.loads(e.read() or b"{}")

    def written_back(self, slug):
        """Its writes of its own over another's: an answer written back, a card raised again."""
        with open(self.log_path, errors="replace") as f:
            return sum(1 for line in f if f"{slug}.md" in line and (
                "written back from the daemon's record" in line or "raised again as the daemon asked it" in line))


class Watch(threading.Thread):
    """Every change of one card file, with its time."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path, self.changes, self.stop_flag = path, [], threading.Event()

    def run(self):
        last = None
        while not self.stop_flag.is_set():
            try:
                with open(self.path, "rb") as f:
                    now = f.read()
            except OSError:
                now = None
            if now != last:
                self.changes.append((time.time(), now))
                last = now
            time.sleep(0.02)


class Sync(threading.Thread):
    """Two folders kept alike: the newer of each file copied over the other
    (written aside, then renamed in, its time kept), every 2 s."""

    def __init__(self, a, b):
        super().__init__(daemon=True)
        self.a, self.b, self.stop_flag, self.copies = a, b, threading.Event(), 0
        self.lock = threading.Lock()

    def once(self):
        with self.lock:
            self.pass_over()

    def pass_over(self):
        names = set(os.listdir(self.a)) | set(os.listdir(self.b))
        for name in names:
            if name.startswith(".") or not name.endswith(".md"):
                continue
            pa, pb = os.path.join(self.a, name), os.path.join(self.b, name)
            try:
                ta = os.stat(pa).st_mtime_ns if os.path.exists(pa) else -1
                tb = os.stat(pb).st_mtime_ns if os.path.exists(pb) else -1
                if ta == tb:
                    continue
                src, dst = (pa, pb) if ta > tb else (pb, pa)
                with open(src, "rb") as f:
                    data = f.read()
                if os.path.exists(dst):
                    with open(dst, "rb") as f:
                        if f.read() == data:
                            continue
                part = os.path.join(os.path.dirname(dst), "." + name + ".sync")
                with open(part, "wb") as f:
                    f.write(data)
                shutil.copystat(src, part)
                os.rename(part, dst)
                self.copies += 1
            except OSError:
                pass

    def run(self):
        while not self.stop_flag.wait(2):
            self.once()


def field(text, key):
    for line in (text or b"").decode(errors="replace").splitlines():
        if line.startswith(key + ":"):
            return line[len(key) + 1:].strip().strip('"')
    return None


def stamp(at):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(at))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("daemon")
    ap.add_argument("--rounds", type=int, default=10)
    ap.add_argument("--quiet", type=float, default=60)
    ap.add_argument("--shared", action="store_true")
    ap.add_argument("--consent", action="store_true", help="then the consent card, accepted on both")
    ap.add_argument("--keep-mine", action="store_true", help="then Keep my answer on one computer")
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    root = tempfile.mkdtemp(prefix="qm-two-homes-")
    vaults = [os.path.join(root, "vault")] if args.shared else [os.path.join(root, "vault-a"), os.path.join(root, "vault-b")]
    for vault in vaults:
        os.makedirs(os.path.join(vault, "Registry", "me", "questions"))
        os.makedirs(os.path.join(vault, ".tallyfern", "hook-drop"))
        os.makedirs(os.path.join(vault, "Notes"))
    folders = [os.path.join(v, "Registry", "me", "questions") for v in vaults]
    questions = folders[0]
    daemons = [Daemon(n, args.daemon, os.path.join(root, "home-" + n), vaults[i % len(vaults)],
                      os.path.join(root, f"daemon-{n}.log")) for i, n in enumerate(("a", "b"))]
    atexit.register(lambda: [d.stop() for d in daemons])
    for d in daemons:
        d.start()
    sync = None
    if not args.shared:
        sync = Sync(*folders)
        sync.start()
    failures, lines = [], []
    settled_in, rewrites_after, backs = [], [], []

    # One card's changes since the presses, judged.
    def judge(rnd, cards, watches, before, pressed, replies):
        for w in sum(watches.values(), []):
            w.stop_flag.set()
            w.join()
        for s, _ in cards:
            changes = sorted(c for w in watches[s] for c in w.changes if c[0] >= pressed)
            last = changes[-1][0] if changes else pressed
            settle = max(0.0, last - pressed)
            after = sum(1 for c in changes if c[0] > pressed + 10)
            wrote = [d.written_back(s) - before[s][i] for i, d in enumerate(daemons)]
            settled_in.append(settle)
            rewrites_after.append(after)
            backs.append(max(wrote))
            final = changes[-1][1] if changes else None
            told = {d.name: (replies[(s, d.name)].get("ok"), replies[(s, d.name)].get("refused"))
                    for d in daemons}
            line = (f"round {rnd} {s[:24]:24}: {len(changes)} changes, last {settle:.2f} s after the presses, "
                    f"{after} after 10 s, written back a {wrote[0]} b {wrote[1]}, "
                    f"answer now {field(final, 'answer')!r}, told {told}")
            print(line, flush=True)
            lines.append(line)
            if settle > 10:
                failures.append(f"round {rnd} {s}: still changing {settle:.1f} s after the presses")
            if after:
                failures.append(f"round {rnd} {s}: rewritten {after} times after the first 10 s")
            if max(wrote) > 1:
                failures.append(f"round {rnd} {s}: written back {wrote} times by a daemon")

    def waiting_on(d, s):
        for item in d.ask({"request": "answers_to_confirm"}).get("cards", []):
            if item.get("card") == s:
                return item
        return None

    # "Keep my answer" where both answers are shown; then what the other
    # computer says of who wrote the card's answer, and whether either
    # daemon writes the card again.
    def keep_mine(rnd, s):
        shown = {d.name: waiting_on(d, s) for d in daemons}
        keeper = next((d for d in daemons if shown[d.name] and shown[d.name].get("yours")), None)
        if keeper is None:
            failures.append(f"round {rnd} {s}: neither computer shows both answers: {shown}")
            return
        other = next(d for d in daemons if d is not keeper)
        watches = [Watch(os.path.join(f, s + ".md")) for f in folders]
        for w in watches:
            w.start()
        before = [d.written_back(s) for d in daemons]
        pressed = time.time()
        told = keeper.ask({"request": "keep_my_answer", "card": s})
        deadline, there = time.time() + 30, None
        while time.time() < deadline:
            there = waiting_on(other, s)
            if there and there.get("answer") == shown[keeper.name].get("yours"):
                break
            time.sleep(0.2)
        time.sleep(10 + args.quiet)
        for w in watches:
            w.stop_flag.set()
            w.join()
        changes = sorted(c for w in watches for c in w.changes if c[0] >= pressed)
        late = sum(1 for c in changes if c[0] > pressed + 10)
        wrote = [d.written_back(s) - before[i] for i, d in enumerate(daemons)]
        line = (f"round {rnd} keep mine on {keeper.name}: told {told.get('ok')}, {other.name} shows "
                f"{there and there.get('answer')!r} written by {there and there.get('written_by')!r}, "
                f"{late} changes after 10 s, written back {wrote}")
        print(line, flush=True)
        if not told.get("ok"):
            failures.append(f"round {rnd} {s}: keep mine refused: {told}")
        if not there or there.get("written_by") != WRITTEN_ELSEWHERE:
            failures.append(f"round {rnd} {s}: {other.name} does not name another computer: {there}")
        if late or max(wrote):
            failures.append(f"round {rnd} {s}: after keep mine, {late} late changes, written back {wrote}")

    try:
        for rnd in range(1, args.rounds + 1):
            # The question card a round asked, and a refused request that the
            # card pass turns into a round-permission card.
            slug = f"q-trial-{rnd:02d}"
            with open(os.path.join(questions, f".{slug}.part"), "w") as f:
                f.write(f'---\nentity_type: question\nslug: {slug}\nquestion: "Is account {rnd} the business\'s?"\n'
                        f"status: open\nkind: judgment\nasked_by: dreamer:weekly\nasked_at: {stamp(time.time())}\n"
                        f"---\n\nIs account {rnd} the business's?\n")
            os.rename(os.path.join(questions, f".{slug}.part"), os.path.join(questions, f"{slug}.md"))
            if sync:
                sync.once()
            # A program of its own each round: its rule is a card of its own.
            command = f"trialtool{rnd} --list"
            had = set(os.listdir(questions))
            for vault in vaults:
                drop = os.path.join(vault, ".tallyfern", "hook-drop")
                with open(os.path.join(drop, ".refused.part"), "w") as f:
                    f.write(json.dumps({"at": stamp(time.time()), "tool_name": "Bash",
                                        "tool_input": {"command": command}, "session_id": None,
                                        "permission_suggestions": None}) + "\n")
                os.rename(os.path.join(drop, ".refused.part"), os.path.join(drop, "round-permissions-refused.jsonl"))
            permission = None
            deadline = time.time() + 60
            while time.time() < deadline and not permission:
                for name in set(os.listdir(questions)) - had:
                    if name.startswith("round-permission-") and name.endswith(".md"):
                        permission = name[:-3]
                time.sleep(0.1)
            # Both computers' cards raised, and the folders alike, before the person answers.
            if permission and sync:
                deadline = time.time() + 30
                while time.time() < deadline and not all(os.path.exists(os.path.join(f, permission + ".md"))
                                                          for f in folders):
                    time.sleep(0.1)
                sync.once()
            cards = [(slug, ("Yes, mine", "No, the business's"))]
            if permission:
                cards.append((permission, ("Allow", "Deny")))
            else:
                failures.append(f"round {rnd}: no round-permission card was raised for {command}")
            watches = {s: [Watch(os.path.join(f, s + ".md")) for f in folders] for s, _ in cards}
            for w in sum(watches.values(), []):
                w.start()
            before = {s: [d.written_back(s) for d in daemons] for s, _ in cards}
            # Both presses of a card within a second, in either order, and
            # no sync between them: neither computer can know of the other's.
            if sync:
                sync.lock.acquire()
            pressed = time.time()
            replies = {}
            for s, answers in cards:
                order = list(zip(daemons, answers))
                random.shuffle(order)
                for d, answer in order:
                    request = {"request": "answer_card", "card": s, "answer": answer, "via": "app"}
                    sha = d.shown(s) if s == permission else None
                    if sha:
                        request["shown_sha256"] = sha
                    replies[(s, d.name)] = d.ask(request)
                    time.sleep(random.uniform(0, 0.5))
            if sync:
                sync.lock.release()
            time.sleep(10 + args.quiet)
            judge(rnd, cards, watches, before, pressed, replies)
            if args.keep_mine:
                keep_mine(rnd, slug)
        if args.consent:
            # Each computer's rounds meet the gate: each daemon raises its
            # own consent card in its folder; the folders made alike, the
            # person accepts on both within a second.
            for d in daemons:
                d.post("/dreamer/message", {"text": "start", "cadence": None})
            slug = "may-i-work-as-you"
            deadline = time.time() + 30
            while time.time() < deadline and not all(os.path.exists(os.path.join(f, slug + ".md")) for f in folders):
                time.sleep(0.1)
            watches = {slug: [Watch(os.path.join(f, slug + ".md")) for f in folders]}
            for w in watches[slug]:
                w.start()
            before = {slug: [d.written_back(slug) for d in daemons]}
            # Both asking, before the person answers: each card stays as it
            # is after one write over the other's.
            raised = time.time()
            time.sleep(15)
            waiting = sum(1 for w in watches[slug] for c in w.changes if c[0] > raised + 8)
            backs_waiting = [d.written_back(slug) - before[slug][i] for i, d in enumerate(daemons)]
            print(f"consent: while both ask, written over a {backs_waiting[0]} b {backs_waiting[1]}, "
                  f"{waiting} changes 8-15 s after the cards were raised", flush=True)
            if waiting or max(backs_waiting) > 1:
                failures.append(f"consent: while both ask, written over {backs_waiting}, {waiting} late changes")
            before = {slug: [d.written_back(slug) for d in daemons]}
            pressed, replies = time.time(), {}
            for d in random.sample(daemons, 2):
                with open(os.path.join(d.vault, "Registry", "me", "questions", slug + ".md"), "rb") as f:
                    accept = field(f.read(), "accept_answer")
                request = {"request": "answer_card", "card": slug, "answer": accept, "via": "app"}
                sha = d.shown(slug)
                if sha:
                    request["shown_sha256"] = sha
                replies[(slug, d.name)] = d.ask(request)
                time.sleep(random.uniform(0, 0.5))
            time.sleep(10 + args.quiet)
            judge("consent", [(slug, ())], watches, before, pressed, replies)
            for d in daemons:
                told = d.post("/dreamer/message", {"text": "start", "cadence": None})
                print(f"consent on {d.name}: the gate {'refuses' if told.get('refused') else 'passes'}", flush=True)

    finally:
        if sync:
            sync.stop_flag.set()
        for d in daemons:
            d.stop()
    if settled_in:
        print(f"cards {len(settled_in)}: settled within {max(settled_in):.2f} s at most "
              f"(median {sorted(settled_in)[len(settled_in) // 2]:.2f} s); rewrites after 10 s: {sum(rewrites_after)}; "
              f"most write-backs by one daemon of one card: {max(backs)}")
    for f in failures:
        print("FAIL", f)
    if args.keep:
        print("kept", root)
    else:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
