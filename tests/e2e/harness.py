# End-to-end harness for the real sonderlane binary: a Session owns a private X server (Xvfb),
# the fake speech server, a copy of the program in a temporary app folder and a clean
# environment, starts and stops the program, presses keys in its window, reads what it spoke and
# measures the sound it wrote through SDL's disk audio driver. Everything it starts is killed and
# its folder removed when the session closes, also when a test fails or the harness is killed.
import array
import contextlib
import ctypes
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

RATE = 44100
FRAME_BYTES = 8  # 32-bit float, stereo
BYTES_PER_SECOND = RATE * FRAME_BYTES
SILENCE = 1e-6  # a sample below this is silence
SKIP_CODE = 77  # CTest's SKIP_RETURN_CODE for a machine without the tools
PLAYER_LIBRARY = "sonderlane-player.so"  # loaded by the executable from its own folder

TOOLS = ("Xvfb", "xdotool", "xprop", "sox", "ffmpeg")

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    # Children end with the harness even when it is killed (a CTest time-out): nothing outlives it.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def _on_sigterm(signum, frame):
    raise SystemExit(128 + signum)  # unwinds through every cleanup


signal.signal(signal.SIGTERM, _on_sigterm)


def missing_tools(extra=()):
    return [t for t in TOOLS + tuple(extra) if shutil.which(t) is None]


def end_process(proc, grace=5):
    """Ends a process started by a test: asked first, killed after `grace` seconds."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(grace)


def wait_until(condition, timeout, interval=0.02, what="condition"):
    """Polls `condition` until it returns a true value, which is returned; raises TimeoutError."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            raise TimeoutError(f"timed out after {timeout:.1f} s waiting for {what}")
        time.sleep(interval)


def waits_for_answer(pid):
    """True when process `pid` sleeps with a connected Unix socket: a hand-over that has sent its
    record and waits for the player's answer. False while it has not got that far, or has ended."""
    try:
        inodes = {os.readlink(f"/proc/{pid}/fd/{fd}")[len("socket:["):-1]
                  for fd in os.listdir(f"/proc/{pid}/fd")
                  if os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:[")}
        with open(f"/proc/{pid}/net/unix") as f:
            rows = [line.split() for line in f.read().splitlines()[1:]]
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rpartition(")")[2].split()[0]
    except OSError:
        return False
    # Columns: Num RefCount Protocol Flags Type St Inode [Path]; St 03 is connected.
    return state == "S" and any(len(r) > 6 and r[5] == "03" and r[6] in inodes for r in rows)


def loaded_objects(ld_debug_file):
    """The shared objects a program loaded, from its LD_DEBUG=files output."""
    names = []
    with open(ld_debug_file, errors="replace") as f:
        for line in f:
            match = re.search(r"file=(\S+) \[\d+\];\s+generating link map", line)
            if match:
                names.append(match.group(1))
    return names


def _read_line(stream, timeout, what):
    """One line from a pipe, or TimeoutError."""
    fd = stream.fileno()
    data = b""
    end = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise TimeoutError(f"timed out waiting for {what}")
        chunk = os.read(fd, 256)
        if not chunk:
            raise RuntimeError(f"{what}: the pipe closed after {data!r}")
        data += chunk
    return data.decode().strip()


# ---- Media ----------------------------------------------------------------------------------

def make_tone(path, seconds=3.0, freq=1000, amplitude=0.5, title=None, codec=None):
    """A stereo sine of `amplitude` peak (RMS amplitude / sqrt 2) at 44100 Hz, made by ffmpeg."""
    expr = f"{amplitude}*sin(2*PI*{freq}*t)"
    cmd = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
           "-i", f"aevalsrc={expr}|{expr}:s={RATE}:d={seconds}"]
    if codec:
        cmd += ["-c:a", codec]
    if title is not None:
        cmd += ["-metadata", f"title={title}"]
    subprocess.run(cmd + [path], check=True, timeout=60)
    return path


class RadioStation:
    """A Shoutcast-style station on 127.0.0.1: loops an MP3 file with ICY metadata every
    `metaint` bytes, sent in real time (about 4 blocks a second), changing its stream title
    every `switch` blocks. With `answer_delay` it holds the listener's request that many seconds
    before it answers (a station slow to answer, or with a long delay one that never does);
    `requested` is set once a request came and `answered` once the answer starts. With
    `drop_after` it closes its first listener's connection after that many seconds (a dropped
    station); `listeners` counts the connections it took.
    Listeners one after another; `close` ends it."""

    def __init__(self, mp3_path, titles, metaint=8192, switch=20, answer_delay=0.0, drop_after=None):
        with open(mp3_path, "rb") as f:
            self.data = f.read()
        self.titles, self.metaint, self.switch = titles, metaint, switch
        self.answer_delay = answer_delay
        self.drop_after = drop_after
        self.listeners = 0
        self.requested = threading.Event()
        self.answered = threading.Event()
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.url = f"http://127.0.0.1:{self.sock.getsockname()[1]}/stream"
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.listeners += 1
            drop_after = self.drop_after if self.listeners == 1 else None
            with conn:
                self._serve_one(conn, drop_after)

    def _serve_one(self, conn, drop_after):
        try:
            conn.recv(4096)
            self.requested.set()
            time.sleep(self.answer_delay)
            self.answered.set()
            conn.sendall(b"ICY 200 OK\r\nicy-name: E2E Radio\r\ncontent-type: audio/mpeg\r\n"
                         b"icy-metaint: %d\r\n\r\n" % self.metaint)
            started = time.monotonic()
            pos, block = 0, 0
            while drop_after is None or time.monotonic() - started < drop_after:
                if pos + self.metaint > len(self.data):
                    pos = 0
                conn.sendall(self.data[pos:pos + self.metaint])
                pos += self.metaint
                title = self.titles[(block // self.switch) % len(self.titles)]
                block += 1
                meta = f"StreamTitle='{title}';".encode()
                count = (len(meta) + 15) // 16
                conn.sendall(bytes([count]) + meta.ljust(count * 16, b"\0"))
                time.sleep(0.25)
        except OSError:
            return  # the listener went away

    def close(self):
        self.sock.close()


def retitle(source, path, title):
    """A copy of `source` with another title tag (the sound copied, not encoded again)."""
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", source,
                    "-c", "copy", "-metadata", f"title={title}", path], check=True, timeout=60)
    return path


def make_garbage(path, size=4000, seed=7):
    import random
    rnd = random.Random(seed)
    with open(path, "wb") as f:
        f.write(bytes(rnd.getrandbits(8) for _ in range(size)))
    return path


def parse_clock(text):
    """Seconds of a spoken clock "M:SS" or "H:MM:SS", or None."""
    if not re.fullmatch(r"\d+(:\d\d){1,2}", text or ""):
        return None
    value = 0
    for part in text.split(":"):
        value = value * 60 + int(part)
    return value


def read_ini(path):
    """{section.lower(): {key.lower(): value}} of an INI file ({} when it is missing)."""
    out, section = {}, None
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return out
    for line in lines:
        line = line.strip()
        if line.startswith("[") and "]" in line:
            section = out.setdefault(line[1:line.index("]")].strip().lower(), {})
        elif section is not None and "=" in line and not line.startswith((";", "#")):
            key, value = line.split("=", 1)
            section.setdefault(key.strip().lower(), value.strip())
    return out


# ---- The program under test -----------------------------------------------------------------

class App:
    """One sonderlane process."""

    def __init__(self, session, args, env, number, short_lived=False):
        self.session = session
        self.args = list(args)
        self.out_path = os.path.join(session.logs, f"app{number}.out")
        self.err_path = os.path.join(session.logs, f"app{number}.err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            # A short-lived process (a hand-over) is started the fast way, without the hook that
            # ties it to the harness: it ends by itself, and a burst needs tight start times.
            self.proc = subprocess.Popen([session.exe] + self.args, env=env, cwd=session.root,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                         preexec_fn=None if short_lived else _die_with_parent)
        self.pid = self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def wait(self, timeout=15):
        """The exit code; TimeoutError when it does not end in time."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"sonderlane {self.args} did not end within {timeout} s")

    def signal(self, signum=signal.SIGTERM):
        if self.alive():
            self.proc.send_signal(signum)

    def kill(self):
        if self.alive():
            self.proc.kill()
            self.proc.wait(10)

    def output(self):
        with open(self.out_path, errors="replace") as f:
            return f.read()

    def errors(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()


class Session:
    """A private desktop for the program: X server, speech server, app folder, environment.

    The program (the executable and its player library) is a copy in <root>/app with an empty
    installed.txt beside it, so settings and the database go to $XDG_CONFIG_HOME/Sonderlane/
    inside the session, never into the build.
    """

    def __init__(self, binary, speechd, dbus_address=None):
        self.binary = os.path.abspath(binary)
        self.root = tempfile.mkdtemp(prefix="sl-e2e-")
        self._procs = []  # (name, Popen) of the helpers
        self.apps = []
        self.app = None
        self.wid = None
        try:
            self._lay_out()
            self._start_x()
            self._start_speech(speechd)
            self.env = self._environment(dbus_address)
        except BaseException:
            self.close()
            raise

    # -- set-up --

    def _lay_out(self):
        p = lambda *parts: os.path.join(self.root, *parts)
        for d in ("home", "config", "data", "state", "cache", "app/docs", "media", "logs"):
            os.makedirs(p(d))
        os.makedirs(p("run"), mode=0o700)
        os.chmod(p("run"), 0o700)
        self.home, self.config, self.runtime = p("home"), p("config"), p("run")
        self.media, self.logs = p("media"), p("logs")
        self.exe = p("app", "sonderlane")
        shutil.copy2(self.binary, self.exe)
        # The player library lies beside the executable, which loads it from there.
        player = os.path.join(os.path.dirname(self.binary), PLAYER_LIBRARY)
        if os.path.exists(player):
            shutil.copy2(player, p("app", PLAYER_LIBRARY))
        open(p("app", "installed.txt"), "w").close()
        readme = os.path.join(os.path.dirname(self.binary), "docs", "readme.txt")
        if os.path.exists(readme):
            shutil.copy2(readme, p("app", "docs", "readme.txt"))
        self.socket_path = p("run", "sonderlane", "SonderlaneWindow.sock")
        self.settings_path = p("config", "Sonderlane", "Sonderlane.ini")
        self.speech_log = p("speech.log")
        self.speech_socket = p("speech.sock")
        self.audio_path = p("out.raw")

    def _start_x(self):
        read_fd, write_fd = os.pipe()
        with open(os.path.join(self.logs, "xvfb.err"), "wb") as err:
            proc = subprocess.Popen(
                # -noreset: an X server resets itself when its last client leaves, and a client
                # connecting meanwhile is refused; the harness's own xdotool and xprop calls come
                # and go while the program starts.
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 "-noreset"],
                pass_fds=[write_fd], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                preexec_fn=_die_with_parent)
        self._procs.append(("Xvfb", proc))
        os.close(write_fd)
        with os.fdopen(read_fd, "rb") as r:
            self.display = ":" + _read_line(r, 20, "Xvfb's display number")

    @contextlib.contextmanager
    def display_frozen(self):
        """While this block runs the X server is stopped (SIGSTOP): a program that starts meanwhile
        waits in its first round trip to the display and cannot make a window. Call nothing that
        talks to the display inside the block."""
        xvfb = dict(self._procs)["Xvfb"]
        xvfb.send_signal(signal.SIGSTOP)
        try:
            yield
        finally:
            xvfb.send_signal(signal.SIGCONT)

    def xvfb_errors(self):
        try:
            with open(os.path.join(self.logs, "xvfb.err"), errors="replace") as f:
                return " | ".join(f.read().strip().splitlines()[-10:])
        except OSError:
            return ""

    def _start_speech(self, speechd):
        with open(os.path.join(self.logs, "speechd.err"), "wb") as err:
            proc = subprocess.Popen(
                [speechd, "--socket", self.speech_socket, "--log", self.speech_log, "--seconds", "300"],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err, preexec_fn=_die_with_parent)
        self._procs.append(("fake_speechd", proc))
        line = _read_line(proc.stdout, 10, "fake_speechd's ready line")
        if line != "ready":
            raise RuntimeError(f"fake_speechd said {line!r}")

    def _environment(self, dbus_address):
        p = lambda *parts: os.path.join(self.root, *parts)
        # A sanitizer build's options pass through; nothing else of the caller's environment.
        sanitizers = {k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")}
        return {
            **sanitizers,
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "LANG": "C.UTF-8",
            "DISPLAY": self.display,
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": p("data"),
            "XDG_STATE_HOME": p("state"),
            "XDG_CACHE_HOME": p("cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "SPEECHD_ADDRESS": "unix_socket:" + self.speech_socket,
            # No bus at this address: no real screen reader or desktop service is reached.
            "DBUS_SESSION_BUS_ADDRESS": dbus_address or "unix:path=" + p("nobus"),
            "SDL_AUDIODRIVER": "disk",
            "SDL_DISKAUDIOFILE": self.audio_path,
            # Loopback only: a request for any other host (the yt-dlp release check a few
            # seconds after start-up, with its default hosts) goes to a proxy address where
            # nothing listens, and fails at once.
            "http_proxy": "http://127.0.0.1:9",
            "https_proxy": "http://127.0.0.1:9",
            "no_proxy": "127.0.0.1,localhost",
        }

    # -- tear-down --

    def close(self):
        for app in self.apps:
            try:
                app.kill()
            except Exception:
                pass
        for name, proc in reversed(self._procs):
            end_process(proc)
            if proc.stdout:
                proc.stdout.close()
        self._procs = []
        if os.environ.get("SL_E2E_KEEP"):
            print(f"kept {self.root}", file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def diagnostics(self):
        """What the program printed and spoke, for a failure message."""
        parts = [f"session {self.root} on {self.display}"]
        for app in self.apps[-3:]:
            err = app.errors().strip().splitlines()[-15:]
            parts.append(f"sonderlane {app.args} (exit {app.proc.poll()}) stderr:\n  " + "\n  ".join(err))
        parts.append("spoken: " + repr(self.spoken()[-25:]))
        if any(app.proc.poll() not in (None, 0) for app in self.apps):
            parts.append("Xvfb said: " + self.xvfb_errors())
        return "\n".join(parts)

    # -- settings and the program --

    # Written into every settings file: no test may reach beyond this machine. The station
    # directories point at a closed port of this machine (the radio dialog asks for RadioBrowser's
    # countries as it opens), and so do the yt-dlp release service's (checked a few seconds after
    # every start); a test serving a directory or a release puts its own address in their place.
    DEAD_HOST = "http://127.0.0.1:9"
    BASE_SETTINGS = {"Playback": {"CheckForUpdates": 0},
                     "Radio": {"RadioBrowserHost": DEAD_HOST, "TuneInHost": DEAD_HOST, "IHeartHost": DEAD_HOST},
                     "YouTube": {"YtdlpApiHost": DEAD_HOST, "YtdlpDownloadHost": DEAD_HOST}}

    def write_settings(self, sections):
        """Writes the settings file from {section: {key: value}} (replacing it)."""
        merged = {name: dict(keys) for name, keys in self.BASE_SETTINGS.items()}
        for name, keys in sections.items():
            merged.setdefault(name, {}).update(keys)
        os.makedirs(os.path.dirname(self.settings_path), exist_ok=True)
        with open(self.settings_path, "w") as f:
            for section, keys in merged.items():
                f.write(f"[{section}]\n")
                for key, value in keys.items():
                    f.write(f"{key}={value}\n")

    def settings(self):
        return read_ini(self.settings_path)

    def forget_profile(self):
        """Removes the settings and the database of earlier runs."""
        shutil.rmtree(os.path.join(self.config, "Sonderlane"), ignore_errors=True)

    def start(self, *args, settings=None, env=None, window=True, timeout=20):
        """Starts sonderlane ARGS (the running one becomes `self.app`) and waits for its main
        window. `settings` ({section: {key: value}}) replaces the settings file first; without
        it a first start gets a file with only the base settings."""
        if settings is not None or not os.path.exists(self.settings_path):
            self.write_settings(settings or {})
        # The new program's sound starts at offset 0 of a new capture.
        if os.path.exists(self.audio_path):
            os.remove(self.audio_path)
        app = App(self, args, dict(self.env, **(env or {})), len(self.apps) + 1)
        self.apps.append(app)
        self.app = app
        self.wid = None
        if window:
            self.main_window(timeout)
            self.focus()
        return app

    def spawn(self, *args, env=None):
        """Starts another sonderlane (a hand-over) without touching `self.app`."""
        app = App(self, args, dict(self.env, **(env or {})), len(self.apps) + 1, short_lived=True)
        self.apps.append(app)
        return app

    def run(self, *args, timeout=15, env=None):
        """Runs sonderlane ARGS to its end: (exit code, stdout, stderr)."""
        app = self.spawn(*args, env=env)
        code = app.wait(timeout)
        return code, app.output(), app.errors()

    def wait_serving(self, timeout=20):
        """Waits until the running program listens for hand-overs (its socket file exists)."""
        wait_until(lambda: os.path.exists(self.socket_path), timeout, 0.005, "the hand-over socket")

    def stop(self, timeout=15):
        """SIGTERM to the running program: its exit code."""
        self.app.signal(signal.SIGTERM)
        return self.app.wait(timeout)

    # -- windows and keys --

    def xdotool(self, *args, timeout=10, check=True):
        # A UTF-8 locale: titles such as "Sonderlane - Café" are matched and read as text.
        r = subprocess.run(["xdotool", *args],
                           env={"DISPLAY": self.display, "PATH": self.env["PATH"], "LANG": "C.UTF-8"},
                           capture_output=True, text=True, timeout=timeout)
        if check and r.returncode != 0:
            raise RuntimeError(f"xdotool {args}: {r.returncode} {r.stderr.strip()}")
        return r.stdout

    def visible_windows(self, name="^Sonderlane"):
        """{window id: title} of the mapped top-level windows whose title matches `name`."""
        # GTK leaves out the old title property (WM_NAME) when the title has characters beyond
        # Latin-1, and xdotool's name search reads only that one; getwindowname reads the UTF-8
        # title. So every mapped window with a name or a class is listed and matched here.
        ids = set(self.xdotool("search", "--onlyvisible", "--name", "", check=False).split())
        ids |= set(self.xdotool("search", "--onlyvisible", "--class", "", check=False).split())
        windows = {}
        for wid in sorted(ids, key=int):
            title = self.xdotool("getwindowname", wid, check=False).strip()
            if re.search(name, title):
                windows[wid] = title
        return windows

    def visible_ids(self):
        """The ids of every mapped window (menus and tooltips included)."""
        return set(self.xdotool("search", "--onlyvisible", "--name", "", check=False).split())

    def open_menu(self, key, timeout=5):
        """Presses the key that opens a menu (e.g. "alt+f") and waits until its pop-up window is
        mapped; returns its id."""
        before = self.visible_ids()
        self.key(key)
        return wait_until(lambda: sorted(self.visible_ids() - before), timeout, 0.02, "the menu to open")[0]

    def is_dialog(self, wid):
        """True for a window that names an owner (a dialog or message box); None for a window
        that is gone (a closing box may vanish between a search and this question)."""
        r = subprocess.run(["xprop", "-id", wid, "WM_TRANSIENT_FOR", "_NET_WM_WINDOW_TYPE"],
                           env={"DISPLAY": self.display, "PATH": self.env["PATH"]}, capture_output=True,
                           text=True, timeout=10)
        if r.returncode != 0:
            return None
        return "window id #" in r.stdout or "_NET_WM_WINDOW_TYPE_DIALOG" in r.stdout

    def dialog_window(self, title, timeout=10):
        """The id of the visible dialog (or message box) whose title is `title`."""
        pattern = "^" + re.escape(title) + "$"
        return wait_until(lambda: [w for w in self.visible_windows(pattern) if self.is_dialog(w)],
                          timeout, 0.05, f"the {title!r} dialog")[0]

    def main_window(self, timeout=20):
        """The id of the program's visible main window, "Sonderlane" or "Sonderlane - <title>"."""
        def find():
            for wid, title in self.visible_windows("^Sonderlane( - .*)?$").items():
                if self.is_dialog(wid) is False:
                    return wid
            if self.app and not self.app.alive():
                raise RuntimeError(f"sonderlane ended with {self.app.proc.poll()} before its window showed")
            return None
        self.wid = wait_until(find, timeout, 0.05, "the main window")
        return self.wid

    def title(self):
        return self.xdotool("getwindowname", self.wid).strip()

    def wait_title(self, pattern, timeout=10):
        return wait_until(lambda: re.fullmatch(pattern, self.title()) and self.title(), timeout, 0.05,
                          f"the window title {pattern!r}")

    def focus(self, wid=None):
        self.xdotool("windowfocus", "--sync", wid or self.wid)

    def key(self, *keys):
        """Presses each key (xdotool names: "1", "space", "ctrl+shift+e") in the focused window;
        returns the speech mark taken before the first."""
        mark = self.speech_mark()
        for k in keys:
            self.xdotool("key", k)
        return mark

    def press(self, key, expect, timeout=5):
        """Presses `key` and waits until `expect` (text or compiled pattern) is spoken after it."""
        mark = self.key(key)
        return self.wait_spoken(expect, timeout, since=mark)

    # -- speech --

    def speech_events(self):
        """(kind, text) for each line of the speech log: ("SPEAK", text), ("CANCEL", "SELF") ..."""
        try:
            with open(self.speech_log, encoding="utf-8", errors="replace") as f:
                lines = f.read().split("\n")[:-1]  # the last line may still be written
        except FileNotFoundError:
            return []
        events = []
        for line in lines:
            kind, _, rest = line.partition(" ")
            if kind == "SPEAK":
                rest = rest.partition(" ")[2]  # the priority
            events.append((kind, rest))
        return events

    def speech_mark(self):
        return len(self.speech_events())

    def spoken(self, since=0):
        return [text for kind, text in self.speech_events()[since:] if kind == "SPEAK"]

    def wait_spoken(self, expect, timeout=5, since=0):
        """The first text spoken after mark `since` that equals `expect` (or matches it, for a
        compiled pattern); TimeoutError naming what was spoken instead."""
        def found():
            for text in self.spoken(since):
                if (expect.fullmatch(text) if isinstance(expect, re.Pattern) else text == expect):
                    return text
            if self.app and not self.app.alive():
                raise RuntimeError(f"sonderlane ended ({self.app.proc.poll()}) while waiting for {expect!r}")
            return None
        try:
            return wait_until(found, timeout, 0.02, f"{expect!r} to be spoken")
        except TimeoutError:
            raise TimeoutError(f"{expect!r} was not spoken within {timeout} s; spoken since: "
                               f"{self.spoken(since)!r}") from None

    # -- captured sound --

    def audio_offset(self):
        """Bytes of sound the device has taken so far (whole frames)."""
        try:
            return os.path.getsize(self.audio_path) // FRAME_BYTES * FRAME_BYTES
        except FileNotFoundError:
            return 0

    def samples(self, start, end):
        with open(self.audio_path, "rb") as f:
            f.seek(start)
            data = f.read(end - start)
        data = data[: len(data) // FRAME_BYTES * FRAME_BYTES]
        return array.array("f", data)

    def wait_audio(self, offset, timeout=10):
        """Waits until the device has written up to byte `offset`."""
        wait_until(lambda: self.audio_offset() >= offset, timeout, 0.02, f"{offset} bytes of sound")
        return offset

    def record(self, seconds, start=None, timeout=None):
        """(start, end) of the next `seconds` of sound written from `start` (default: now)."""
        start = self.audio_offset() if start is None else start
        end = start + int(seconds * RATE) * FRAME_BYTES
        self.wait_audio(end, timeout or seconds * 3 + 5)
        return start, end

    def _scan(self, start, timeout, block_frames, want_sound, what):
        block = block_frames * FRAME_BYTES
        state = {"pos": start}

        def step():
            available = self.audio_offset()
            while state["pos"] + block <= available:
                peak = max(map(abs, self.samples(state["pos"], state["pos"] + block)))
                if (peak > SILENCE) == want_sound:
                    return [state["pos"]]
                state["pos"] += block
            return None
        return wait_until(step, timeout, 0.02, what)[0]

    def find_sound(self, start=0, timeout=10):
        """The byte offset of the first 10 ms block with a sample above silence after `start`."""
        return self._scan(start, timeout, RATE // 100, True, "sound at the device")

    def find_silence(self, start, timeout=5, seconds=0.1):
        """The byte offset of the first `seconds` of pure silence after `start`."""
        return self._scan(start, timeout, int(RATE * seconds), False, "silence at the device")

    def sound_stats(self, start, end, channel=1):
        """sox's figures for one channel of the sound between two byte offsets:
        {"rms", "max", "freq", "seconds"}."""
        with open(self.audio_path, "rb") as f:
            f.seek(start)
            data = f.read(end - start)
        r = subprocess.run(["sox", "-t", "raw", "-r", str(RATE), "-e", "floating-point", "-b", "32",
                            "-c", "2", "-", "-n", "remix", str(channel), "stat"],
                           input=data, capture_output=True, timeout=30)
        stats = {}
        for line in r.stderr.decode(errors="replace").splitlines():
            key, _, value = line.partition(":")
            stats[re.sub(r"\s+", " ", key.strip())] = value.strip()

        def number(key):
            try:
                return float(stats[key])
            except (KeyError, ValueError):
                raise RuntimeError(f"sox stat gave no {key!r}: {r.stderr.decode(errors='replace')}")
        return {"rms": number("RMS amplitude"), "max": number("Maximum amplitude"),
                "freq": number("Rough frequency"), "seconds": number("Length (seconds)")}


# ---- Running a test file --------------------------------------------------------------------

BINARY = SPEECHD = None


class SessionTest(unittest.TestCase):
    """A test class with one Session for all its tests (X server and speech server kept); each
    test starts with no settings, database or running program of an earlier one."""

    session_options = {}

    @classmethod
    def setUpClass(cls):
        cls.s = Session(BINARY, SPEECHD, **cls.session_options)
        cls.addClassCleanup(cls.s.close)

    def setUp(self):
        self.s.forget_profile()
        self._problems_before = self._problems()
        self.addCleanup(self._end_programs)

    def _problems(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        return len(getattr(result, "errors", [])) + len(getattr(result, "failures", []))

    def _end_programs(self):
        if self._problems() != self._problems_before:
            print("\n" + self.s.diagnostics(), file=sys.stderr)
        for app in self.s.apps:
            app.kill()
        self.s.app = None


def main(extra_tools=()):
    """Runs the test file: argv is [script, sonderlane binary, fake_speechd]."""
    global BINARY, SPEECHD
    if len(sys.argv) < 3:
        print(f"usage: {sys.argv[0]} SONDERLANE FAKE_SPEECHD [unittest options]", file=sys.stderr)
        sys.exit(2)
    BINARY, SPEECHD = sys.argv[1], sys.argv[2]
    missing = missing_tools(extra_tools)
    if missing:
        print(f"SKIP: the end-to-end tests need {', '.join(missing)}", file=sys.stderr)
        sys.exit(SKIP_CODE)
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
