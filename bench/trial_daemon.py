"""A real daemon in a home of a trial's own, for the trial scripts beside it.

The home holds the person's settings as the window leaves them once
onboarding is done (one identity, `me`); the daemon's environment keeps
nothing of the caller's home, settings, tmux or QM_ variables, so a trial
never meets the person's own daemon or vault.

    from trial_daemon import Daemon, write_settings
    write_settings(home, vault)
    daemon = Daemon(program, home, open(log_path, "w"), QM_LOG="info")
    daemon.start()          # waits for /status; an error where it ended first
    daemon.status()         # /status as a dict, None while it does not answer
    daemon.stop()           # SIGTERM, SIGKILL after 30 s

`python3 bench/<trial>.py` puts this folder first on the module path.
"""
import json
import os
import signal
import socket
import subprocess
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_settings(home, vault, **more):
    """The onboarded person's settings under the home's configuration folder, naming `vault`."""
    folder = os.path.join(home, ".config", "Tallyfern")
    os.makedirs(folder, exist_ok=True)
    settings = {"onboarding_complete": True, "onboarding_step": 0, "selected_assets": [],
                "photos_permission_granted": False, "full_disk_access_granted": False, "quillmoor_path": vault,
                "active_identity_id": "me",
                "identities": [{"id": "me", "display_name": "Me", "created_at": "2025-01-01T00:00:00Z"}]}
    settings.update(more)
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(settings, f)


class Daemon:
    """One daemon of `home` on a free port, its output in `log` (an open file), `env` added to its environment."""

    def __init__(self, program, home, log, **env):
        self.program, self.home, self.log, self.extra_env = program, home, log, env
        self.port = free_port()
        self.proc = None

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if not (k == "HOME" or k.startswith("XDG_") or k.startswith("QM_") or k == "TMUX")}
        env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
                   TMUX_TMPDIR=os.path.join(self.home, "tmux"))
        env.update(self.extra_env)
        os.makedirs(env["TMUX_TMPDIR"], exist_ok=True)
        return env

    def start(self, ready=lambda: True, may_end=False):
        """Started and answering /status, and `ready()` true: True. Where it ended first: False with
        `may_end`, otherwise an error naming its log."""
        self.proc = subprocess.Popen([self.program, "daemon", "--port", str(self.port)], env=self.env(),
                                     stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.time() + 120
        while time.time() < deadline:
            if self.status() is not None and ready():
                return True
            if self.proc.poll() is not None:
                self.proc = None
                if may_end:
                    return False
                raise RuntimeError(f"the daemon ended before it answered /status: see {self.log.name}")
            time.sleep(0.1)
        raise RuntimeError(f"the daemon on port {self.port} did not answer /status")

    def status(self):
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/status", timeout=2) as r:
                return json.loads(r.read())
        except Exception:
            return None

    def kill(self):
        if self.proc:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()
            self.proc = None

    def stop(self):
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.kill()
            self.proc = None
