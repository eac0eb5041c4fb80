#!/usr/bin/env python3
"""Start-up, memory, polling cost, Enter -> title and idle wakeups of Vellor+,
the floor (bench/floor.cpp) with Vellor+'s engine settings (the true floor,
the reference), the floor at the engine's defaults and surf, on a display of
their own.

The programs take turns run by run (A B C A B C ...), so drift of the machine
hits all of them alike. scripts/bench.sh installs, builds and calls this.
"""

import argparse
import http.server
import json
import os
import platform
import select
import shutil
import signal
import socketserver
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

START_TITLE = "スタートページ"
SLOW_TITLE = "遅いページ"
SLOW_PAGE = ("<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\">"
             "<title>" + SLOW_TITLE + "</title></head><body><p>" + SLOW_TITLE +
             "</p></body></html>").encode()


# ---------------------------------------------------------------- processes

def proc_children():
    """ppid -> [pid] for every process now alive."""
    kids = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        kids.setdefault(ppid, []).append(int(entry))
    return kids


def tree(pid):
    """pid and all its descendants (bwrap's sandboxed children included)."""
    kids = proc_children()
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(kids.get(p, []))
    return found


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def kind(pid, root):
    if pid == root:
        return "ui"
    name = comm(pid)
    if name.startswith("WebKitWebProc"):
        return "web"
    if name.startswith("WebKitNetwork"):
        return "net"
    return "other"  # bwrap, xdg-dbus-proxy, ...


def memory_kb(pid):
    """(PSS, USS) of one process. Both depend on what else runs: PSS shares
    out the pages it has in common with other processes, other browsers'
    included, and USS counts only the pages no other process maps, so a
    library that another program on the machine also has open leaves it."""
    pss = uss = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                    uss += int(line.split()[1])
    except OSError:
        pass
    return pss, uss


def tasks(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except OSError:
        return []


def cpu_ns(pid):
    """On-CPU time of each live thread, in ns (schedstat is exact, unlike the
    10 ms ticks of /proc/PID/stat)."""
    times = {}
    for tid in tasks(pid):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                times[tid] = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return times


def cpu_spent(before, after):
    """What passed between two cpu_ns() or switches() readings; a thread
    that ended in between takes its share along, one that began counts
    whole."""
    return sum(t - before.get(tid, 0) for tid, t in after.items())


def switches(pid, main_only=False):
    """Voluntary + involuntary context switches of each live thread (or of
    the main one alone): each is one wakeup."""
    counts = {}
    for tid in ([str(pid)] if main_only else tasks(pid)):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                counts[tid] = sum(int(line.split()[1]) for line in f
                                  if line.startswith(("voluntary_ctxt_switches",
                                                      "nonvoluntary_ctxt_switches")))
        except OSError:
            pass
    return counts


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] not in "ZX"


def kill_tree(pids):
    for p in pids:
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and any(alive(p) for p in pids):
        time.sleep(0.02)


# ---------------------------------------------------------------- display

def start_display(log):
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=[w], stdout=log, stderr=log)
    os.close(w)
    data = b""
    while not data.endswith(b"\n"):
        ready, _, _ = select.select([r], [], [], 10)
        chunk = os.read(r, 64) if ready else b""
        if not chunk:
            xvfb.kill()
            raise SystemExit("Xvfb did not start")
        data += chunk
    os.close(r)
    display = ":" + data.decode().strip()
    env = dict(os.environ, DISPLAY=display)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=log, stderr=log)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                           capture_output=True, text=True)
        if "window id" in r.stdout:
            return display, [wm, xvfb]
        time.sleep(0.05)
    raise SystemExit("openbox did not start")


def start_bus(work, log):
    """A private session bus: (its address, the daemon)."""
    r, w = os.pipe()
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--print-address={w}",
                               "--nopidfile"], pass_fds=[w], stdout=log, stderr=log,
                              cwd=work)
    os.close(w)
    data = b""
    while not data.endswith(b"\n"):
        ready, _, _ = select.select([r], [], [], 10)
        chunk = os.read(r, 256) if ready else b""
        if not chunk:
            daemon.kill()
            raise SystemExit("dbus-daemon did not start")
        data += chunk
    os.close(r)
    return data.decode().strip(), daemon


BUS_PROGRAMS = ("dbus-daemon", "dbus-launch", "at-spi-bus-laun")


def buses_of(home):
    """The session bus daemons (and bus launchers) now alive that run with
    this HOME: those a program started for itself, with an autolaunch or an
    accessibility bus. Other people's daemons on the machine have another."""
    found = set()
    for ps in proc_children().values():
        for p in ps:
            name = comm(p)
            if name not in BUS_PROGRAMS:
                continue
            try:
                with open(f"/proc/{p}/environ", "rb") as f:
                    env = f.read().split(b"\0")
            except OSError:
                continue
            if b"HOME=" + home.encode() in env:
                found.add(name)
    return found


# ---------------------------------------------------------------- pages

def png(width, height, colour):
    """A small PNG with a gradient of the colour, so each image decodes."""
    r, g, b = colour
    rows = b"".join(
        b"\0" + bytes(v for x in range(width)
                      for v in ((r + x) % 256, (g + y) % 256, (b + x + y) % 256))
        for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def page_title(i):
    return f"頁{i:03d}"


def session_page(i, images):
    pictures = "".join(f'<img src="/img/{i}-{k}.png" width="160" height="120" alt="">'
                       for k in range(images))
    text = "".join(f"<p>{page_title(i)} の段落 {n}。日本語の文と English words.</p>"
                   for n in range(20))
    return ("<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\">"
            f"<title>{page_title(i)}</title></head><body><h1>{page_title(i)}</h1>"
            f"{pictures}{text}</body></html>").encode()


class PageHandler(http.server.BaseHTTPRequestHandler):
    """/slow after a delay; /p/N.html, pages with images; /img/N-K.png."""
    delay = 3.0
    pages = {}
    images = {}
    served = {}  # path -> how many times it was answered
    served_lock = threading.Lock()

    def do_GET(self):
        with self.served_lock:
            self.served[self.path] = self.served.get(self.path, 0) + 1
        if self.path == "/slow":
            time.sleep(self.delay)
            self.answer("text/html; charset=utf-8", SLOW_PAGE)
        elif self.path in self.pages:
            self.answer("text/html; charset=utf-8", self.pages[self.path])
        elif self.path in self.images:
            self.answer("image/png", self.images[self.path])
        else:
            self.send_error(404)

    def answer(self, content_type, body):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        # Every run fetches and decodes them again, whatever the cache kept.
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class PageServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


# ---------------------------------------------------------------- launcher

class Launched:
    """A program started by vellor_bench_launch, which times its titles and
    performs the user's actions (a key, a window property) itself."""

    def __init__(self, launcher, argv, env, log):
        self.p = subprocess.Popen([launcher, "--timeout", "30", "--", *argv], env=env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)
        self.buf = b""
        self.window = None
        self.kept = {}
        words = self.line(10).split()
        if len(words) != 2 or words[0] != "pid":
            raise RuntimeError(f"launcher said {words!r}")
        self.pid = int(words[1])

    def line(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.p.stdout], [], [], max(left, 0))
            if not ready:
                raise RuntimeError("launcher did not answer")
            chunk = os.read(self.p.stdout.fileno(), 4096)
            if not chunk:
                raise RuntimeError("launcher ended")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode()

    def tell(self, command):
        self.p.stdin.write((command + "\n").encode())
        self.p.stdin.flush()

    def ask_title(self, text):
        self.tell(f"title {text}")

    def answer(self, kind, timeout=40):
        """The launcher's next answer of this kind; answers of another kind
        that come first are kept for later."""
        kept = self.kept.pop(kind, None)
        if kept:
            return kept
        while True:
            words = self.line(timeout).split()
            if words[0] == kind:
                return words
            if words[0] in ("timeout", "exited"):
                raise RuntimeError(f"no {kind}: {' '.join(words)}")
            self.kept[words[0]] = words

    def title(self, timeout=40):
        words = self.answer("title", timeout)
        return float(words[1]), float(words[2]), words[3]

    def loaded(self, timeout=40):
        """When the floor's load had finished (CLOCK_MONOTONIC)."""
        return float(self.answer("loaded", timeout)[2])

    def act(self, command):
        """A key or property change; returns CLOCK_MONOTONIC when X had it."""
        self.tell(command)
        words = self.line(10).split()
        if words[0] != "sent":
            raise RuntimeError(f"{command}: {' '.join(words)}")
        return float(words[1])

    def quit(self, others):
        try:
            self.p.stdin.write(b"quit\n")
            self.p.stdin.close()
        except BrokenPipeError:
            pass
        try:
            self.p.wait(5)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
        # The engine's children outlive their UI for a while; the next run
        # must not share the machine with them.
        kill_tree(others)


# ---------------------------------------------------------------- programs

class Program:
    """How to start one program, tell its page title and send it elsewhere."""
    current_last = False  # with several addresses, whether the last one shows
    tells_loaded = False  # whether it marks each finished load for the launcher
    traces = False  # whether it writes the steps of a navigation to $VELLOR_TRACE
    typed = False  # whether its navigations are typed into an address box
    passes = ("startup", "session", "growth", "trace")

    def __init__(self, name, argv, env):
        self.name, self.argv, self.env = name, argv, env
        self.buses = set()  # bus daemons seen running for it (buses_of)

    def argv_for(self, kind):
        """The command line for a pass of this kind."""
        return self.argv

    def shown(self, title):
        """What the title bar holds once the page with this title shows."""
        return title

    def prepare(self, run, url):
        pass

    def tab_argv(self, urls):
        """The command line that opens these addresses as tabs (or, for a
        program without tabs, this one address in its window)."""
        return [*self.argv, *urls]

    def go(self, run, url):
        """Starts the navigation; returns the moment X had the action."""
        raise NotImplementedError

    def close(self, run):
        pass  # the launcher's SIGTERM ends it


class Typed(Program):
    """A program with an address box: the address is typed into it as a user
    does (Ctrl+L, the characters), and Enter, pressed by the launcher through
    XTest, starts the navigation."""
    typed = True

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    def prepare(self, run, url):
        self.xdotool("windowactivate", "--sync", run.window)
        self.xdotool("key", "--clearmodifiers", "ctrl+l")
        self.xdotool("type", "--delay", "1", url)

    def go(self, run, url):
        return run.act("key Return")


class Floor(Typed):
    """The floor. Its start-up is measured bare (a window and a view); for
    navigations it gets an address entry (--entry) and the same typed input
    as Vellor+."""
    tells_loaded = True
    traces = True

    def __init__(self, name, argv, env, show_first=False):
        super().__init__(name, argv, env)
        self.show_first = show_first
        if show_first:
            # The other order of the same program; its navigations are the
            # floor's own.
            self.passes = ("startup",)

    def argv_for(self, kind):
        first = ["--show-first"] if self.show_first else []
        entry = ["--entry"] if kind != "startup" else []
        return [self.argv[0], *first, *entry, *self.argv[1:]]


class Surf(Program):
    """surf has no address box: its navigations come through the window
    property that its own Ctrl+G sets from dmenu's answer. It has no tabs
    either: each window is a process of its own."""
    passes = ("startup", "session", "growth", "tabs")
    windows_only = True

    def shown(self, title):
        return "| " + title

    def tab_argv(self, urls):
        return [self.argv[0], *urls]  # without the start page

    def go(self, run, url):
        return run.act(f"prop {run.window} _SURF_GO {url}")


class Vellor(Typed):
    traces = True
    passes = ("startup", "session", "growth", "trace", "tabs")

    def shown(self, title):
        return title + " - Vellor+"

    # Closing the window saves its geometry, which the next start reads back.
    def close(self, run):
        self.xdotool("windowactivate", "--sync", run.window)
        self.xdotool("key", "--clearmodifiers", "ctrl+q")
        deadline = time.monotonic() + 3
        while alive(run.pid) and time.monotonic() < deadline:
            time.sleep(0.02)


class Epiphany(Program):
    current_last = True
    """GNOME Web, for the memory of tabs only: its own profile folder as a
    separate instance (--profile, -p), the addresses as tabs. Its web
    processes need a session bus (they crash without one), so it gets one of
    its own even when the others have none. Each start has a new profile
    folder: with the last run's it would bring that run's tabs back too."""
    passes = ("tabs",)

    def before_start(self):
        shutil.rmtree(self.argv[1].split("=", 1)[1], ignore_errors=True)


class ProfileVellor(Vellor):
    """Vellor+ over a profile with a full history, the favorites and a saved
    session, against Vellor+ with an empty one (start-up only). The saved
    session is put back before each start, as the run before may have marked
    it ended cleanly."""
    passes = ("profile",)

    def __init__(self, name, argv, env, session, kept):
        super().__init__(name, argv, env)
        self.session, self.kept = session, kept

    def before_start(self):
        if self.kept:
            shutil.copy(self.kept, self.session)


# ---------------------------------------------------------------- passes

def start(prog, launcher, log, kind, env=None):
    if hasattr(prog, "before_start"):
        prog.before_start()
    run = Launched(launcher, prog.argv_for(kind), env or prog.env, log)
    run.seen = {run.pid}
    run.ask_title(prog.shown(START_TITLE))
    run.startup_ms, _, run.window = run.title()
    return run


def end(prog, run, close=True):
    try:
        prog.buses |= buses_of(prog.env["HOME"])
        run.seen.update(tree(run.pid))
        if close:
            prog.close(run)
    finally:
        run.seen.update(tree(run.pid))
        run.quit(sorted(run.seen))


def memory(run, out, prefix):
    pids = tree(run.pid)
    run.seen.update(pids)
    by_kind, uss = {}, 0
    for p in pids:
        pss_p, uss_p = memory_kb(p)
        k = kind(p, run.pid)
        by_kind[k] = by_kind.get(k, 0) + pss_p
        uss += uss_p
    out[prefix + "pss_mb"] = sum(by_kind.values()) / 1024
    out[prefix + "uss_mb"] = uss / 1024
    for k in ("ui", "web", "net", "other"):
        out[f"{prefix}pss_{k}_mb"] = by_kind.get(k, 0) / 1024
    return pids


def wait_quiet(pid, args):
    """Seconds until the UI thread has woken at most --quiet-wakeups times in
    each of two seconds in a row: the page's and the toolkit's animations (a
    scrollbar fading out a second after it showed, a cursor blinking) have
    ended. None if that never came within --quiet-limit seconds."""
    t0 = time.monotonic()
    last, calm = switches(pid, True), 0
    while time.monotonic() - t0 < args.quiet_limit:
        time.sleep(1.0)
        now = switches(pid, True)
        calm = calm + 1 if cpu_spent(last, now) <= args.quiet_wakeups else 0
        if calm == 2:
            return time.monotonic() - t0
        last = now
    return None


def pause(pid):
    """A user's pause between typing an address and pressing Enter: until the
    UI thread has not woken for 100 ms (at most a second), so the work the
    typing caused is not timed as the navigation's."""
    deadline = time.monotonic() + 1.0
    last, still_since = switches(pid, True), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.02)
        now = switches(pid, True)
        if now != last:
            last, still_since = now, time.monotonic()
        elif time.monotonic() - still_since >= 0.1:
            return


def measure_startup(prog, args, launcher, log):
    """Start-up to the title, and memory at the start page."""
    out = {}
    run = start(prog, launcher, log, "startup")
    try:
        out["startup_ms"] = run.startup_ms
        time.sleep(args.settle)
        memory(run, out, "start_")
    finally:
        end(prog, run, close=False)
    return out


def measure_session(prog, args, launcher, log, base):
    """The slow page, then Enter -> title over the session's pages, memory
    after them, and the idle span once the last page has come to rest."""
    out = {}
    run = start(prog, launcher, log, "session")
    try:
        time.sleep(args.settle)

        # CPU while a slow page waits: inside the window the server still
        # holds the answer back, so all the UI does is wait (and, for a
        # poller, poll).
        slow = base + "/slow"
        prog.prepare(run, slow)
        pause(run.pid)
        run.ask_title(prog.shown(SLOW_TITLE))
        t0 = prog.go(run, slow)
        time.sleep(max(0.0, t0 + args.steady[0] - time.monotonic()))
        c1, w1 = cpu_ns(run.pid), switches(run.pid, True)
        time.sleep(max(0.0, t0 + args.steady[1] - time.monotonic()))
        c2, w2, t2 = cpu_ns(run.pid), switches(run.pid, True), time.monotonic()
        _, mono, _ = run.title()
        span = t2 - t0 - args.steady[0]
        out["poll_cpu_pct"] = cpu_spent(c1, c2) / 1e9 / span * 100
        out["poll_wakeups_per_s"] = cpu_spent(w1, w2) / span
        out["slow_title_ms"] = (mono - t0) * 1e3 - args.delay * 1e3

        # Enter -> title, and the UI process's CPU (all its threads) for
        # each step: typing the address (until the pause before Enter ends),
        # Enter to the title, and the title until the UI thread is still
        # again (at most a second: the page's scrollbar fades meanwhile).
        times, loads, typing, to_title, to_still = [], [], [], [], []
        for i in range(args.pages):
            url = f"{base}/p/{i}.html"
            c0 = sum(cpu_ns(run.pid).values())
            prog.prepare(run, url)
            pause(run.pid)
            run.ask_title(prog.shown(page_title(i)))
            if prog.tells_loaded:
                run.tell("loaded")
            c1 = sum(cpu_ns(run.pid).values())
            sent = prog.go(run, url)
            _, mono, _ = run.title()
            c2 = sum(cpu_ns(run.pid).values())
            times.append((mono - sent) * 1e3)
            if prog.tells_loaded:
                loads.append((run.loaded() - sent) * 1e3)
            pause(run.pid)
            c3 = sum(cpu_ns(run.pid).values())
            typing.append((c1 - c0) / 1e6)
            to_title.append((c2 - c1) / 1e6)
            to_still.append((c3 - c1) / 1e6)
        out["enter_title_ms"] = statistics.median(times)
        out["enter_title_mean_ms"] = statistics.mean(times)
        if loads:
            out["enter_loaded_ms"] = statistics.median(loads)
        out["nav_cpu_title_ms"] = statistics.median(to_title)
        out["nav_cpu_still_ms"] = statistics.median(to_still)
        if prog.typed:
            out["typing_cpu_ms"] = statistics.median(typing)

        time.sleep(args.settle)
        pids = memory(run, out, "")
        out["processes"] = len(pids)

        quiet = wait_quiet(run.pid, args)
        out["quiet_after_s"] = quiet if quiet is not None else float("nan")
        pids = tree(run.pid)
        run.seen.update(pids)
        ui0 = cpu_ns(run.pid)
        all0 = {p: cpu_ns(p) for p in pids}
        s0, m0, t0 = switches(run.pid), switches(run.pid, True), time.monotonic()
        time.sleep(args.idle)
        s1, m1, t1 = switches(run.pid), switches(run.pid, True), time.monotonic()
        ui1 = cpu_ns(run.pid)
        all1 = {p: cpu_ns(p) for p in pids}
        span = t1 - t0
        out["idle_wakeups_main_per_s"] = cpu_spent(m0, m1) / span
        out["idle_wakeups_per_s"] = cpu_spent(s0, s1) / span
        out["idle_cpu_ui_pct"] = cpu_spent(ui0, ui1) / 1e9 / span * 100
        out["idle_cpu_all_pct"] = sum(cpu_spent(all0[p], all1[p]) for p in pids) / 1e9 / span * 100
    finally:
        end(prog, run)
    return out


# Steps that begin and end, each with its marks: their wall time on the UI
# thread is the step's own cost.
TRACE_SPANS = [
    ("go", "go done", "Enter's handler (navigate, focus to the page)"),
    ("settled", "settled done", "the settle handler (title, address, layout)"),
    ("address list", "address list done", "  of which the address list"),
    ("visit", "visit done", "recording the visit and its title (queued for the history's thread)"),
    ("frame before-paint", "frame after-paint", "frames (layout and paint), all"),
]

# Steps that run later than the navigation that caused them (the session is
# read once per 400 ms after a change): their time over the whole run from
# the first Enter on, per navigation.
RUN_SPANS = [
    ("session save", "session save done", "saving the session (the tabs read, queued for its thread)"),
]


def measure_trace(prog, args, launcher, log, base, work):
    """The steps of each navigation with their times, from the program's own
    marks ($VELLOR_TRACE): when each came after the X server had the Enter,
    and how often. Taken in a run of its own, so that writing the marks
    costs nothing in the other passes."""
    path = os.path.join(work, f"trace-{prog.name}.txt")
    if os.path.exists(path):
        os.unlink(path)
    run = start(prog, launcher, log, "trace", dict(prog.env, VELLOR_TRACE=path))
    navs = []  # (sent, title, end) CLOCK_MONOTONIC
    try:
        time.sleep(args.settle)
        for i in range(args.pages):
            url = f"{base}/p/{i}.html"
            prog.prepare(run, url)
            pause(run.pid)
            run.ask_title(prog.shown(page_title(i)))
            # The program may handle the key before the launcher has heard
            # back from the X server: its marks count from here.
            before = time.monotonic()
            sent = prog.go(run, url)
            _, mono, _ = run.title()
            pause(run.pid)
            navs.append((before, sent, mono, time.monotonic()))
    finally:
        end(prog, run)
    marks = []
    with open(path) as f:
        for line in f:
            t, _, what = line.rstrip("\n").partition(" ")
            marks.append((float(t), what))
    steps = {}  # name -> {"first": [...], "last": [...], "count": [...]}
    spans = {label: [] for _, _, label in TRACE_SPANS}
    frames_before = []
    for before, sent, title, stop in navs:
        mine = [(t, w) for t, w in marks if before <= t <= stop]
        names = {w for _, w in mine}
        for n in names | set(steps):
            times = [t for t, w in mine if w == n]
            e = steps.setdefault(n, {"first": [], "last": [], "count": []})
            e["count"].append(len(times))
            if times:
                e["first"].append((times[0] - sent) * 1e3)
                e["last"].append((times[-1] - sent) * 1e3)
        for begin, finish, label in TRACE_SPANS:
            total, opened = 0.0, None
            for t, w in mine:
                if w == begin:
                    opened = t
                elif w == finish and opened is not None:
                    total += t - opened
                    opened = None
            spans[label].append(total * 1e3)
        frames_before.append(sum(1 for t, w in mine if w == "frame before-paint" and t <= title))
    per_nav = {}
    for begin, finish, label in RUN_SPANS:
        total, opened, runs = 0.0, None, 0
        for t, w in marks:
            if t < navs[0][0]:
                continue
            if w == begin:
                opened = t
            elif w == finish and opened is not None:
                total += t - opened
                opened, runs = None, runs + 1
        if runs:
            per_nav[label] = {"ms": total * 1e3 / len(navs), "runs": runs / len(navs)}
    out = {"title": statistics.median((t - s) * 1e3 for _, s, t, _ in navs),
           "per_nav": per_nav,
           "frames_before_title": statistics.median(frames_before),
           "steps": {n: {"first": statistics.median(e["first"]) if e["first"] else None,
                         "last": statistics.median(e["last"]) if e["last"] else None,
                         "count": statistics.median(e["count"])}
                     for n, e in steps.items()},
           "spans": {label: statistics.median(v) for label, v in spans.items() if v}}
    return out


def trace_table(traces):
    """The steps of a navigation in each traced program, in the order they
    came."""
    present = [n for n, t in traces.items() if t]
    if not present:
        return ""
    rows = {}
    for n in present:
        for step, e in traces[n]["steps"].items():
            if e["first"] is not None:
                rows[step] = min(rows.get(step, 1e9), e["first"])
    head = ["step (ms after X had Enter: first, last; times per navigation)"] + present
    lines = [head]
    for step in sorted(rows, key=rows.get):
        row = [step]
        for n in present:
            e = traces[n]["steps"].get(step)
            if not e or e["first"] is None:
                row.append("-")
            else:
                row.append(f"{e['first']:.1f}, {e['last']:.1f}; x{e['count']:g}")
        lines.append(row)
    lines.append(["title in the title bar (launcher)"] +
                 [f"{traces[n]['title']:.1f}" for n in present])
    lines.append(["frames begun before the title"] +
                 [f"{traces[n]['frames_before_title']:g}" for n in present])
    def per_frame(n):
        t, e = traces[n], traces[n]["steps"].get("frame before-paint")
        label = TRACE_SPANS[-1][2]
        if not e or not e["count"] or label not in t["spans"]:
            return "-"
        return f"{t['spans'][label] / e['count']:.2f}"

    lines.append(["ms per frame"] + [per_frame(n) for n in present])
    for _, _, label in TRACE_SPANS:
        lines.append([f"time in: {label} (ms)"] +
                     [f"{traces[n]['spans'][label]:.2f}" if label in traces[n]["spans"] else "-"
                      for n in present])
    for _, _, label in RUN_SPANS:
        lines.append([f"time in: {label}, over the run per navigation (ms; runs)"] +
                     [f"{traces[n]['per_nav'][label]['ms']:.3f}; x{traces[n]['per_nav'][label]['runs']:.2f}"
                      if label in traces[n].get("per_nav", {}) else "-" for n in present])
    widths = [max(len(r[i]) for r in lines) for i in range(len(head))]
    text = []
    for i, row in enumerate(lines):
        text.append("| " + " | ".join(c.ljust(widths[j]) for j, c in enumerate(row)) + " |")
        if i == 0:
            text.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(text)


def ui_uss_kb(pid):
    return memory_kb(pid)[1]


def measure_growth(prog, args, launcher, log, base):
    """The UI process over many navigations: its private memory and its CPU
    per page, sampled every ten pages."""
    run = start(prog, launcher, log, "growth")
    samples = []  # (pages so far, UI USS in KB, UI CPU in ns)
    try:
        time.sleep(args.settle)
        for n in range(args.growth):
            i = n % args.pages
            url = f"{base}/p/{i}.html"
            prog.prepare(run, url)
            run.ask_title(prog.shown(page_title(i)))
            prog.go(run, url)
            run.title()
            if (n + 1) % 10 == 0:
                samples.append((n + 1, ui_uss_kb(run.pid), sum(cpu_ns(run.pid).values())))
    finally:
        end(prog, run)
    # The first pages fill caches and pools; growth is what comes after.
    later = [s for s in samples if s[0] >= 20]
    xs = [s[0] for s in later]
    ys = [s[1] for s in later]
    mx, my = statistics.mean(xs), statistics.mean(ys)
    slope = (sum((x - mx) * (y - my) for x, y in zip(xs, ys)) /
             sum((x - mx) ** 2 for x in xs))
    first, last = later[0], later[-1]
    mid = min(later, key=lambda s: abs(s[0] - (first[0] + last[0]) / 2))
    return {
        "uss_first_mb": first[1] / 1024,
        "uss_last_mb": last[1] / 1024,
        "uss_slope_kb_per_page": slope,
        "cpu_early_ms_per_page": (mid[2] - first[2]) / 1e6 / (mid[0] - first[0]),
        "cpu_late_ms_per_page": (last[2] - mid[2]) / 1e6 / (last[0] - mid[0]),
        "pages": args.growth,
        "first_page": first[0],
    }


TAB_COUNTS = (1, 2, 10)


def wait_served(paths, before, timeout=30):
    """Until each path has been answered once more than `before` says."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with PageHandler.served_lock:
            if all(PageHandler.served.get(p, 0) > before.get(p, 0) for p in paths):
                return True
        time.sleep(0.05)
    return False


def measure_tabs(prog, args, launcher, log, base, count):
    """Memory with `count` of the session's pages open, each with its
    images: as tabs of one window, or, for surf, one window (a process) a
    page. All processes of the program, once every page and image has been
    fetched, the UI has come to rest and --settle seconds have passed."""
    urls = [f"{base}/p/{i}.html" for i in range(count)]
    paths = ([f"/p/{i}.html" for i in range(count)] +
             [f"/img/{i}-{k}.png" for i in range(count) for k in range(args.images)])
    with PageHandler.served_lock:
        before = {p: PageHandler.served.get(p, 0) for p in paths}
    runs = []
    out = {}
    if hasattr(prog, "before_start"):
        prog.before_start()
    try:
        if getattr(prog, "windows_only", False):
            for i, url in enumerate(urls):
                run = Launched(launcher, prog.tab_argv([url]), prog.env, log)
                run.seen = {run.pid}
                runs.append(run)
                run.ask_title(prog.shown(page_title(i)))
                run.title()
        else:
            run = Launched(launcher, prog.tab_argv(urls), prog.env, log)
            run.seen = {run.pid}
            runs.append(run)
            # Vellor+ shows the first address; GNOME Web the last.
            run.ask_title(prog.shown(page_title(count - 1 if prog.current_last else 0)))
            run.title()
        if not wait_served(paths, before):
            raise RuntimeError(f"{prog.name}: not every page of {count} was fetched")
        for run in runs:
            wait_quiet(run.pid, args)
        time.sleep(args.settle)
        pss = uss = web = 0
        for run in runs:
            figures = {}
            pids = memory(run, figures, "")
            pss += figures["pss_mb"]
            uss += figures["uss_mb"]
            web += sum(1 for p in pids if kind(p, run.pid) == "web")
        out[f"pss_{count}_mb"], out[f"uss_{count}_mb"], out[f"web_{count}"] = pss, uss, web
    finally:
        for run in runs:
            end(prog, run, close=False)
    return out


def completion_figures(build, profile, log):
    """The completion popup's timing (vellor_bench_completion) at a typist's
    pace and with keys at once after each frame, and the history's own
    timings (vellor_bench_history), over the profile."""
    out = {}
    timer = os.path.join(build, "bench", "vellor_bench_completion")
    history = os.path.join(build, "bench", "vellor_bench_history")
    env = dict(os.environ, VELLOR_ALLOW_ROOT="1")
    for gap in (50, 0):
        if not os.path.exists(timer):
            break
        r = subprocess.run([timer, profile, "--gap", str(gap)], env=env, capture_output=True,
                           text=True, timeout=600)
        log.write(r.stderr.encode())
        for line in r.stdout.splitlines():
            words = line.replace(":", " ").split()
            if line.startswith("keystroke to popup frame"):
                out[f"popup_p50_{gap}"] = float(words[words.index("p50") + 1])
                out[f"popup_p95_{gap}"] = float(words[words.index("p95") + 1])
                out[f"popup_max_{gap}"] = float(words[words.index("max") + 1])
            elif "drew new rows" in line:
                out[f"popup_new_p95_{gap}"] = float(words[words.index("p95") + 1])
            elif "rows' answer" in line:
                out[f"answer_p95_{gap}"] = float(words[words.index("p95") + 1])
    if os.path.exists(history):
        r = subprocess.run([history, profile], env=env, capture_output=True, text=True,
                           timeout=600)
        log.write(r.stderr.encode())
        for line in r.stdout.splitlines():
            words = line.split()
            if line.startswith("RecordVisit on the main thread"):
                out["record_visit_p95_ms"] = float(words[words.index("p95") + 1])
                out["record_visit_max_ms"] = float(words[words.index("max") + 1])
            elif line.startswith("keystroke, worker side, index (all)"):
                out["worker_p95_ms"] = float(words[words.index("p95") + 1])
    return out


# ---------------------------------------------------------------- report

STARTUP_ROWS = [
    ("startup_ms", "start-up to page title (ms)", "{:.0f}"),
    ("start_pss_mb", "PSS at the start page, all processes (MB)", "{:.1f}"),
    ("start_uss_mb", "USS at the start page, all processes (MB)", "{:.1f}"),
]

SESSION_ROWS = [
    ("poll_cpu_pct", "CPU while a slow page waits (% of a core)", "{:.2f}"),
    ("poll_wakeups_per_s", "  UI thread wakeups per s meanwhile", "{:.1f}"),
    ("slow_title_ms", "  slow page: answer to title (ms)", "{:.0f}"),
    ("enter_title_ms", "Enter -> title, median over the pages (ms)", "{:.1f}"),
    ("enter_title_mean_ms", "  mean (ms)", "{:.1f}"),
    # The floors show the title as soon as the engine has it; Vellor+ shows
    # "接続中..." until the page, images included, has loaded.
    ("enter_loaded_ms", "  floors: Enter -> load finished, median (ms)", "{:.1f}"),
    # The same input for Vellor+ and the floors (surf: its window property).
    ("nav_cpu_title_ms", "UI CPU per navigation, Enter -> title (ms)", "{:.2f}"),
    ("nav_cpu_still_ms", "  Enter -> UI thread still (<= 1 s after the title) (ms)", "{:.2f}"),
    ("typing_cpu_ms", "  typing the address, not counted above (ms)", "{:.2f}"),
    ("pss_mb", "PSS after the pages, all processes (MB)", "{:.1f}"),
    ("pss_ui_mb", "  PSS of the UI process (MB)", "{:.1f}"),
    ("pss_web_mb", "  PSS of web processes (MB)", "{:.1f}"),
    ("pss_net_mb", "  PSS of the network process (MB)", "{:.1f}"),
    ("pss_other_mb", "  PSS of helpers, bwrap (MB)", "{:.1f}"),
    ("uss_mb", "USS after the pages, all processes (MB)", "{:.1f}"),
    ("quiet_after_s", "animations over, s after the pages' memory", "{:.0f}"),
    ("idle_wakeups_main_per_s", "idle: UI thread wakeups per s", "{:.2f}"),
    ("idle_wakeups_per_s", "idle: wakeups of all UI threads per s", "{:.2f}"),
    ("idle_cpu_ui_pct", "idle: CPU of the UI process (% of a core)", "{:.3f}"),
    ("idle_cpu_all_pct", "idle: CPU of all processes (% of a core)", "{:.3f}"),
]

GROWTH_ROWS = [
    ("uss_first_mb", "UI process USS after the first pages (MB)", "{:.1f}"),
    ("uss_last_mb", "UI process USS after the last page (MB)", "{:.1f}"),
    ("uss_slope_kb_per_page", "  growth, fitted (KB per page)", "{:.1f}"),
    # Vellor+'s and the floor's include the typing of each address into
    # their box; surf's navigations come through a window property.
    ("cpu_early_ms_per_page", "UI CPU per page, first half (ms)", "{:.2f}"),
    ("cpu_late_ms_per_page", "UI CPU per page, second half (ms)", "{:.2f}"),
]


PROFILE_ROWS = [
    ("startup_ms", "start-up to page title (ms)", "{:.0f}"),
    ("start_pss_mb", "PSS at the start page, all processes (MB)", "{:.1f}"),
]


def tab_rows(counts):
    rows = []
    for n in counts:
        rows.append((f"pss_{n}_mb", f"PSS with {n} page{'s' if n > 1 else ''} (MB)", "{:.1f}"))
    for n in counts:
        rows.append((f"web_{n}", f"  web processes with {n}", "{:.0f}"))
    for n in counts[1:]:
        rows.append((f"extra_{n}_mb", f"PSS of each page past the first, 1 -> {n} (MB)", "{:.1f}"))
    return rows


def completion_table(c):
    """The completion timings over the full profile."""
    def f(key):
        return f"{c[key]:.2f}" if key in c else "-"
    lines = ["| completion over 100,000 pages (ms) | p50 | p95 | max |", "|---|---|---|---|"]
    for gap, what in ((50, "a key every 50 ms (a typist's pace)"),
                      (0, "each key at once after the last frame (about 60 a second)")):
        lines.append(f"| keystroke -> popup frame, {what} | {f(f'popup_p50_{gap}')} | "
                     f"{f(f'popup_p95_{gap}')} | {f(f'popup_max_{gap}')} |")
        lines.append(f"|   only the keystrokes that drew new rows | | {f(f'popup_new_p95_{gap}')} | |")
        lines.append(f"|   keystroke -> the rows' answer on the UI thread | | {f(f'answer_p95_{gap}')} | |")
    lines.append(f"| the history's thread per keystroke (words, index, favorites) | | "
                 f"{f('worker_p95_ms')} | |")
    lines.append(f"| RecordVisit on the UI thread, 2000 visits | | {f('record_visit_p95_ms')} | "
                 f"{f('record_visit_max_ms')} |")
    return "\n".join(lines)


def medians(results, names, key):
    out = {}
    for n in names:
        vals = [r[key] for r in results.get(n, []) if key in r and r[key] == r[key]]
        if vals:
            out[n] = statistics.median(vals)
    return out


def table(title, rows, results, names, pairs):
    present = [n for n in names if results.get(n)]
    pairs = [(a, b) for a, b in pairs if a in present and b in present]
    head = [title] + present + [f"{a}/{b}" for a, b in pairs]
    lines = [head]
    for key, label, fmt in rows:
        row = [label]
        for n in present:
            vals = [r[key] for r in results[n] if key in r and r[key] == r[key]]
            if not vals:
                row.append("-")
            elif len(vals) == 1:
                row.append(fmt.format(vals[0]))
            else:
                row.append(f"{fmt.format(statistics.median(vals))} "
                           f"[{fmt.format(min(vals))}-{fmt.format(max(vals))}]")
        meds = medians(results, present, key)
        for a, b in pairs:
            row.append(f"{meds[a] / meds[b]:.2f}" if meds.get(b) and a in meds else "-")
        lines.append(row)
    widths = [max(len(r[i]) for r in lines) for i in range(len(head))]
    text = []
    for i, row in enumerate(lines):
        text.append("| " + " | ".join(c.ljust(widths[j]) for j, c in enumerate(row)) + " |")
        if i == 0:
            text.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(text)


# Targets of work not measured by this benchmark yet: listed so that the
# table shows what is still open.
NOT_MEASURED = []


def paired_ms(res, a, b, key):
    """Median of the per-round differences a - b (the rounds alternate)."""
    pairs = [(x[key], y[key]) for x, y in zip(res.get(a, []), res.get(b, []))
             if key in x and key in y]
    return statistics.median(x - y for x, y in pairs) if pairs else None


def targets(start_res, session_res, growth_res, idle_s, runs, profile_res=None, tabs_res=None,
            completion=None, tab_counts=TAB_COUNTS, trace_res=None):
    """The targets, each with its figures from this run."""
    lines = []

    def med(res, name, key):
        return medians(res, [name], key).get(name)

    def check(label, ok, figures):
        mark = "-" if ok is None else ("met" if ok else "NOT met")
        if isinstance(ok, str):
            mark = ok
        lines.append(f"| {label} | {figures} | {mark} |")

    v, f, fs, s = (med(start_res, n, "startup_ms")
                   for n in ("vellor", "floor", "floor_shown", "surf"))
    surf = f", surf {s:.0f} ms" if s else ""
    if v and fs:
        ok = v <= fs and (s is None or v < s)
        if runs < 15:
            ok = f"{'met' if ok else 'NOT met'} in {runs} rounds (>= 15 needed)"
        check("start-up <= 1.0 x the bare window shown then loaded, below surf",
              ok, f"{v / fs:.2f} x ({v:.0f} vs {fs:.0f} ms){surf}")
    if v and f:
        ok = v <= f and (s is None or v < s)
        check("start-up <= 1.0 x the true floor loaded before shown, below surf",
              ok, f"{v / f:.2f} x ({v:.0f} vs {f:.0f} ms){surf}")
    v, f = (med(session_res, n, "enter_title_ms") for n in ("vellor", "floor"))
    if v and f:
        check("Enter -> title <= 1.1 x the true floor's, the same typed input", v <= 1.1 * f,
              f"{v / f:.2f} x ({v:.1f} vs {f:.1f} ms)")
    loaded = med(session_res, "floor", "enter_loaded_ms")
    if v and loaded:
        check("  the same against the true floor's load finished", None,
              f"{v / loaded:.2f} x ({v:.1f} vs {loaded:.1f} ms)")
    v, f = (med(session_res, n, "nav_cpu_still_ms") for n in ("vellor", "floor"))
    vt, ft = (med(session_res, n, "nav_cpu_title_ms") for n in ("vellor", "floor"))
    if v and f:
        check("UI CPU per navigation <= 1.5 x the true floor's, the same typed input",
              v <= 1.5 * f,
              f"{v / f:.2f} x ({v:.1f} vs {f:.1f} ms, Enter until still)"
              + (f"; to the title {vt / ft:.2f} x ({vt:.1f} vs {ft:.1f} ms)" if vt and ft else ""))
    v, f = (med(session_res, n, "idle_wakeups_main_per_s") for n in ("vellor", "floor"))
    if v is not None and f is not None:
        # Rates over spans a few ms apart: compare whole wakeups per span.
        check("idle UI wakeups <= the true floor's", round(v * idle_s) <= round(f * idle_s),
              f"{v:.2f}/s vs {f:.2f}/s ({v * idle_s:.0f} vs {f * idle_s:.0f} in {idle_s:g} s)")
    v = med(session_res, "vellor", "poll_cpu_pct")
    if v is not None:
        check("CPU while a slow page waits <= 0.15 % of a core", v <= 0.15, f"{v:.2f} %")
    v, s = (med(session_res, n, "pss_mb") for n in ("vellor", "surf"))
    if v and s:
        check("PSS after the pages <= 0.6 x surf", v <= 0.6 * s,
              f"{v / s:.2f} x ({v:.0f} vs {s:.0f} MB)")
    g = growth_res.get("vellor")
    if g:
        g = g[0]
        # Within what one page's allocator noise can explain: under 4 KB a page.
        ok = g["uss_slope_kb_per_page"] < 4 and g["cpu_late_ms_per_page"] <= 1.2 * g["cpu_early_ms_per_page"]
        check(f"no growth per page in the UI process over {g['pages']} navigations", ok,
              f"USS {g['uss_first_mb']:.1f} -> {g['uss_last_mb']:.1f} MB "
              f"({g['uss_slope_kb_per_page']:+.1f} KB/page), CPU/page "
              f"{g['cpu_early_ms_per_page']:.2f} -> {g['cpu_late_ms_per_page']:.2f} ms")
    v, e = (med(profile_res or {}, n, "startup_ms") for n in ("vellor_profile", "vellor_empty"))
    if v and e:
        d = paired_ms(profile_res, "vellor_profile", "vellor_empty", "startup_ms")
        check("start-up, 100,000 pages of history, 10 favorites, a 20-tab session <= 1.02 x an "
              "empty profile's", v <= 1.02 * e,
              f"{v / e:.3f} x ({v:.0f} vs {e:.0f} ms; paired difference per round {d:+.0f} ms)")
    c = completion or {}
    if "popup_p95_50" in c:
        check("keystroke -> completion popup's frame <= 16 ms at p95 over 200 keystrokes "
              "(100,000 pages, a key every 50 ms)", c["popup_p95_50"] <= 16,
              f"p95 {c['popup_p95_50']:.1f} ms (p50 {c['popup_p50_50']:.1f}); each key at once "
              f"after the last frame: p95 {c.get('popup_p95_0', float('nan')):.1f} ms, the frame "
              f"clock's pacing")
    traced = (trace_res or {}).get("vellor") or {}
    visit = traced.get("spans", {}).get(
        "recording the visit and its title (queued for the history's thread)")
    save = traced.get("per_nav", {}).get(RUN_SPANS[0][2], {}).get("ms")
    if visit is not None:
        both = visit + (save or 0.0)
        check("recording a visit and saving the session <= 1 ms of UI-thread time per navigation",
              both <= 1.0,
              f"{both:.3f} ms (trace pass: the visit {visit:.3f} ms, median per navigation; "
              f"the session {'-' if save is None else f'{save:.3f}'} ms per navigation over the run)")
    t = tabs_res or {}
    top = tab_counts[-1]
    v, g = (med(t, n, f"pss_{top}_mb") for n in ("vellor", "epiphany"))
    if v and g:
        check(f"{top} tabs of the same local pages <= 0.6 x GNOME Web's PSS", v <= 0.6 * g,
              f"{v / g:.2f} x ({v:.0f} vs {g:.0f} MB)")
    v, g, sf = (med(t, n, "extra_2_mb") for n in ("vellor", "epiphany", "surf"))
    if v is not None:
        check("PSS of each extra tab, beside surf's extra window (a figure, no limit)", None,
              f"Vellor+ {v:.1f} MB a tab" +
              (f", 1 -> {top}: {med(t, 'vellor', f'extra_{top}_mb'):.1f}" if top > 2 else "") +
              (f"; GNOME Web {g:.1f}" if g is not None else "") +
              (f"; surf {sf:.1f} MB a window" if sf is not None else ""))
    if not lines:
        return ""
    for label in NOT_MEASURED:
        check(label, "not measured yet", "-")
    return "\n".join(["| target | this run | |", "|---|---|---|"] + lines)


def machine_line(args):
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    load = " ".join(f"{x:.1f}" for x in os.getloadavg())
    return (f"machine: {os.cpu_count()} CPUs (nproc {len(os.sched_getaffinity(0))}), {cpu}, "
            f"kernel {platform.release()}, load average {load}")


# ---------------------------------------------------------------- main

def software_gl_only():
    """The rule Vellor+ applies (no GPU render node the user may open, or
    software GL forced): then it draws without GL compositing."""
    forced = os.environ.get("LIBGL_ALWAYS_SOFTWARE", "")
    if forced and forced != "0" and forced.lower() != "false":
        return True
    try:
        nodes = [n for n in os.listdir("/dev/dri") if n.startswith("renderD")]
    except OSError:
        return True
    for n in nodes:
        driver = os.path.basename(os.path.realpath(f"/sys/class/drm/{n}/device/driver"))
        if os.access(f"/dev/dri/{n}", os.R_OK | os.W_OK) and driver != "vgem":
            return False
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", required=True, help="build folder with vellorplus and bench/")
    ap.add_argument("--source", default=os.path.join(os.path.dirname(__file__), ".."))
    ap.add_argument("--runs", type=int, default=15, help="start-up runs per program")
    ap.add_argument("--session-runs", type=int, default=10, help="session runs per program")
    ap.add_argument("--warmup", type=int, default=1)
    ap.add_argument("--settle", type=float, default=2.0)
    ap.add_argument("--pages", type=int, default=30, help="pages in a session")
    ap.add_argument("--images", type=int, default=4, help="images on each page")
    ap.add_argument("--idle", type=float, default=30.0, help="idle span (s)")
    ap.add_argument("--quiet-wakeups", type=int, default=2,
                    help="at most this many UI wakeups in a second count as quiet")
    ap.add_argument("--quiet-limit", type=float, default=20.0)
    ap.add_argument("--growth", type=int, default=200,
                    help="navigations of the growth pass (0: none)")
    ap.add_argument("--growth-programs", default="vellor,floor,surf")
    ap.add_argument("--delay", type=float, default=3.0, help="the slow page's delay (s)")
    ap.add_argument("--programs", default="floor,floor_shown,stock,vellor,surf,epiphany",
                    help="floor_shown: the true floor that shows its window before it loads "
                         "(start-up only); epiphany: GNOME Web, for the tabs pass only")
    ap.add_argument("--bus", choices=("none", "private"), default="none",
                    help="no session bus (as in CI), or one private dbus-daemon for all")
    ap.add_argument("--variant", action="append", default=[], metavar="NAME=PROGRAM",
                    help="another Vellor+ build to run alongside, e.g. before=old/vellorplus")
    ap.add_argument("--no-animations", action="store_true",
                    help="an experiment: every program's GTK settings turn animations off "
                         "(gtk-enable-animations=0), to tell which frames they cost")
    ap.add_argument("--passes", default="startup,session,growth,trace,profile,tabs,completion",
                    help="trace: the steps of each navigation, from the programs' own marks; "
                         "profile: Vellor+'s start-up over a full profile against an empty one; "
                         "tabs: memory of 1, 2 and 10 pages as tabs (surf: windows), beside "
                         "GNOME Web; completion: the completion popup's delay over the full "
                         "profile")
    ap.add_argument("--json", help="write every run's figures here")
    ap.add_argument("--smoke", action="store_true",
                    help="one short run of each program; fails unless every figure came")
    args = ap.parse_args()
    args.steady = (0.5, args.delay - 0.5)
    quick = os.environ.get("VELLOR_BENCH_QUICK", "") not in ("", "0")
    if quick and not args.smoke:
        # A check that the whole bench runs, in a few minutes; its figures
        # are too few to compare.
        (args.runs, args.session_runs, args.warmup, args.pages, args.idle, args.quiet_limit,
         args.growth) = (min(args.runs, 3), min(args.session_runs, 2), 0, min(args.pages, 8),
                         min(args.idle, 5.0), min(args.quiet_limit, 8.0), min(args.growth, 40))
    tab_counts = TAB_COUNTS
    if quick and not args.smoke:
        tab_counts = (1, 2)
    if args.smoke:
        (args.runs, args.session_runs, args.warmup, args.settle, args.idle, args.delay,
         args.pages, args.quiet_limit, args.growth) = 1, 1, 0, 0.2, 0.5, 1.0, 2, 1.0, 0
        args.steady = (0.3, 0.7)
        tab_counts = (1, 2)
    passes = args.passes.split(",")
    if args.smoke:
        # The completion timing takes a minute of its own; the rest is checked.
        passes = [p for p in passes if p != "completion"]

    build = os.path.abspath(args.build)
    floor_bin = os.path.join(build, "bench", "vellor_bench_floor")
    launcher = os.path.join(build, "bench", "vellor_bench_launch")
    vellor_bin = os.path.join(build, "vellorplus")
    variants = dict(v.split("=", 1) for v in args.variant)
    names = args.programs.split(",") + list(variants)
    if "surf" in names and not shutil.which("surf"):
        if not args.smoke:
            raise SystemExit("surf is not installed (Debian package surf)")
        names.remove("surf")
    if "epiphany" in names and ("tabs" not in passes or not shutil.which("epiphany")):
        if "tabs" in passes and not args.smoke:
            raise SystemExit("GNOME Web is not installed (Debian package epiphany-browser)")
        names.remove("epiphany")
    maker = os.path.join(build, "bench", "make_profile")
    if ("profile" in passes or "completion" in passes) and not os.path.exists(maker):
        raise SystemExit(f"{maker} is missing (scripts/bench.sh builds it)")
    if "profile" in passes and "vellor" in names:
        names += ["vellor_empty", "vellor_profile"]

    tools = ["Xvfb", "openbox", "xprop", "xdotool"] + (
        ["dbus-daemon"] if args.bus == "private" or "epiphany" in names else [])
    lacking = [t for t in tools if not shutil.which(t)]
    if lacking:
        print(f"missing: {' '.join(lacking)} (scripts/bench.sh installs them)", file=sys.stderr)
        sys.exit(77 if args.smoke else 1)  # 77: CTest's "skipped"

    work = tempfile.mkdtemp(prefix="vellor-bench-")
    log = open(os.path.join(work, "programs.log"), "wb")
    procs = []
    server = None
    try:
        display, procs = start_display(log)
        bus = None
        if args.bus == "private":
            bus, daemon = start_bus(work, log)
            procs.insert(0, daemon)
        # GNOME Web's web processes need a session bus: one of its own.
        epiphany_bus = bus
        if "epiphany" in names and not bus:
            epiphany_bus, daemon = start_bus(work, log)
            procs.insert(0, daemon)
        profile = None
        if "profile" in passes or "completion" in passes:
            # 100,000 pages of history, the ten favorites, a saved 20-tab session.
            profile = os.path.join(work, "profile")
            subprocess.run([maker, profile], check=True, stdout=log, stderr=log)
            session_file = os.path.join(profile, "data", "vellorplus", "session.json")
            session_kept = os.path.join(work, "session.json.kept")
            shutil.copy(session_file, session_kept)
        PageHandler.delay = args.delay
        for i in range(args.pages):
            PageHandler.pages[f"/p/{i}.html"] = session_page(i, args.images)
            for k in range(args.images):
                PageHandler.images[f"/img/{i}-{k}.png"] = png(
                    160, 120, ((i * 37 + k * 91) % 256, (i * 71) % 256, (k * 53) % 256))
        server = PageServer(("127.0.0.1", 0), PageHandler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        base = f"http://127.0.0.1:{server.server_address[1]}"

        page = os.path.join(work, "start.html")
        shutil.copy(os.path.join(args.source, "resources", "pages", "start.html"), page)
        page_uri = "file://" + page

        def env_for(name):
            # Each program its own home, kept over its runs as a user's is.
            home = os.path.join(work, "home-" + name)
            env = {k: v for k, v in os.environ.items()
                   if not k.startswith(("WEBKIT_", "XDG_", "DBUS_", "WAYLAND_", "LIBGL_",
                                        "GALLIUM_", "GDK_"))}
            env.update(DISPLAY=display, HOME=home, GDK_BACKEND="x11",
                       XDG_CONFIG_HOME=home + "/.config", XDG_CACHE_HOME=home + "/.cache",
                       XDG_DATA_HOME=home + "/.local/share",
                       XDG_RUNTIME_DIR=os.path.join(work, "run-" + name))
            # Vellor+ refuses to run as root unless told that it is meant to
            # (benchmark machines and containers often have only root).
            if os.geteuid() == 0:
                env["VELLOR_ALLOW_ROOT"] = "1"
            for d in (home, env["XDG_RUNTIME_DIR"]):
                os.makedirs(d, mode=0o700, exist_ok=True)
            if bus:
                env["DBUS_SESSION_BUS_ADDRESS"] = bus
            if args.no_animations:
                os.makedirs(home + "/.config/gtk-3.0", exist_ok=True)
                with open(home + "/.config/gtk-3.0/settings.ini", "w") as f:
                    f.write("[Settings]\ngtk-enable-animations=0\n")
            return env

        # The true floor asks the engine for what Vellor+ asks: the sandbox,
        # and no GL compositing where the only GL is software.
        software = software_gl_only()
        true_floor = ["--sandbox"] + (["--no-gl-compositing"] if software else [])
        make = {
            "floor": lambda: Floor("floor", [floor_bin, *true_floor, page_uri], env_for("floor")),
            "floor_shown": lambda: Floor("floor_shown", [floor_bin, *true_floor, page_uri],
                                         env_for("floor_shown"), show_first=True),
            "stock": lambda: Floor("stock", [floor_bin, page_uri], env_for("stock")),
            "vellor": lambda: Vellor("vellor", [vellor_bin], env_for("vellor")),
            "surf": lambda: Surf("surf", ["surf", page_uri], env_for("surf")),
            "epiphany": lambda: Epiphany(
                "epiphany", ["epiphany", f"--profile={work}/home-epiphany/profile", "-p"],
                dict(env_for("epiphany"), DBUS_SESSION_BUS_ADDRESS=epiphany_bus or "")),
            "vellor_empty": lambda: ProfileVellor("vellor_empty", [vellor_bin],
                                                  env_for("vellor_empty"), None, None),
            "vellor_profile": lambda: ProfileVellor(
                "vellor_profile", [vellor_bin],
                dict(env_for("vellor_profile"), XDG_DATA_HOME=os.path.join(profile, "data"),
                     XDG_CONFIG_HOME=os.path.join(profile, "config")),
                session_file, session_kept),
        }
        for name, path in variants.items():
            make[name] = (lambda name=name, path=path:
                          Vellor(name, [os.path.abspath(path)], env_for(name)))
        programs = [make[n]() for n in names]
        results = {"startup": {n: [] for n in names}, "session": {n: [] for n in names},
                   "growth": {n: [] for n in names}, "trace": {},
                   "profile": {n: [] for n in names}, "tabs": {n: [] for n in names},
                   "completion": {}}

        def rounds(kind, count, fn):
            for i in range(args.warmup + count):
                for prog in programs:
                    if kind not in prog.passes:
                        continue
                    figures = fn(prog)
                    tag = "warm-up" if i < args.warmup else f"run {i - args.warmup + 1}"
                    shown = ", ".join(f"{k} {v:.3g}" for k, v in figures.items()
                                      if isinstance(v, float) and not k.startswith("start_pss_"))
                    print(f"{kind} {tag:>8} {prog.name:>6}: {shown}", file=sys.stderr, flush=True)
                    if i >= args.warmup:
                        results[kind][prog.name].append(figures)
                    time.sleep(0.3)

        if "startup" in passes:
            rounds("startup", args.runs, lambda p: measure_startup(p, args, launcher, log))
        if "session" in passes:
            rounds("session", args.session_runs,
                   lambda p: measure_session(p, args, launcher, log, base))
        if "growth" in passes and args.growth >= 40:
            for prog in programs:
                if prog.name in args.growth_programs.split(",") and "growth" in prog.passes:
                    g = measure_growth(prog, args, launcher, log, base)
                    print(f"growth {prog.name}: {g}", file=sys.stderr, flush=True)
                    results["growth"][prog.name].append(g)
        if "trace" in passes:
            for prog in programs:
                if prog.traces and "trace" in prog.passes:
                    results["trace"][prog.name] = measure_trace(prog, args, launcher, log, base,
                                                                work)
                    print(f"trace {prog.name}: done", file=sys.stderr, flush=True)
        if "profile" in passes:
            rounds("profile", args.runs, lambda p: measure_startup(p, args, launcher, log))
        if "tabs" in passes:
            for i in range(max(1, min(args.session_runs, 3))):
                figures = {p.name: {} for p in programs if "tabs" in p.passes}
                for count in tab_counts:
                    for prog in programs:
                        if "tabs" in prog.passes:
                            figures[prog.name].update(
                                measure_tabs(prog, args, launcher, log, base, count))
                            time.sleep(0.3)
                for name, f in figures.items():
                    for count in tab_counts[1:]:
                        f[f"extra_{count}_mb"] = ((f[f"pss_{count}_mb"] - f["pss_1_mb"]) /
                                                  (count - 1))
                    print(f"tabs run {i + 1} {name:>8}: " +
                          ", ".join(f"{k} {v:.3g}" for k, v in f.items()),
                          file=sys.stderr, flush=True)
                    results["tabs"][name].append(f)
        if "completion" in passes and "vellor" in names:
            results["completion"] = completion_figures(build, profile, log)
            print(f"completion: {results['completion']}", file=sys.stderr, flush=True)

        # Every program against the true floor; Vellor+ against surf too,
        # for the memory target.
        pairs = [(n, "floor") for n in names if n != "floor"]
        if "floor_shown" in names:
            pairs += [(n, "floor_shown") for n in names
                      if n not in ("floor", "floor_shown", "stock", "surf")]
        pairs += [(n, "surf") for n in names if n not in ("floor", "stock", "surf")]
        print(machine_line(args))
        print(f"GL: {'software only, so Vellor+ and the true floor draw without GL compositing' if software else 'a GPU render node, so compositing stays on'}")
        print(f"start-up: {args.runs} runs per program after {args.warmup} warm-up round(s); "
              f"session: {args.session_runs} runs of {args.pages} pages with {args.images} "
              f"images each, slow page {args.delay:g} s, idle span {args.idle:g} s once quiet "
              f"(<= {args.quiet_wakeups} UI wakeups in a second)")
        print("programs: floor = the true floor (Vellor+'s engine settings), loads before it "
              "shows; floor_shown = the same, shows then loads (start-up only); stock = the floor "
              "at the engine's defaults. Navigations: an address typed into Vellor+'s box and "
              "into the floors' entry, then Return through XTest; surf gets its _SURF_GO property")
        started = "; ".join(f"{p.name} started {', '.join(sorted(p.buses))}"
                            for p in programs if p.buses) or "no program started a bus daemon"
        if bus:
            print(f"session bus: one private dbus-daemon for every program ({bus}); {started}")
        else:
            print("session bus: none given to any program (DBUS_SESSION_BUS_ADDRESS unset, no bus "
                  "in each program's own XDG_RUNTIME_DIR" +
                  (", dbus-launch not installed, so no autolaunch"
                   if not shutil.which("dbus-launch") else ", dbus-launch installed") +
                  f"); {started}")
        if quick:
            print("VELLOR_BENCH_QUICK: a reduced pass to check the bench; its figures are too "
                  "few to compare")
        if any(results["startup"].values()):
            print()
            print(table("start-up (median [min-max])", STARTUP_ROWS, results["startup"], names,
                        pairs))
        if any(results["session"].values()):
            print()
            print(table("session (median [min-max])", SESSION_ROWS, results["session"], names,
                        pairs))
        if any(results["growth"].values()):
            print()
            print(table(f"growth over {args.growth} navigations", GROWTH_ROWS,
                        results["growth"], names, pairs))
        if results["trace"]:
            print()
            print(trace_table(results["trace"]))
        if any(results["profile"].values()):
            print()
            print(table("start-up over a full profile (median [min-max])", PROFILE_ROWS,
                        results["profile"], ["vellor_empty", "vellor_profile"],
                        [("vellor_profile", "vellor_empty")]))
        if any(results["tabs"].values()):
            print()
            print(table("pages open, all processes (median [min-max]); surf: a window each",
                        tab_rows(tab_counts), results["tabs"], names,
                        [("vellor", "epiphany"), ("vellor", "surf")]))
        if results["completion"]:
            print()
            print(completion_table(results["completion"]))
        goals = targets(results["startup"], results["session"], results["growth"], args.idle,
                        args.runs, results["profile"], results["tabs"], results["completion"],
                        tab_counts, results["trace"])
        if goals:
            print()
            print(goals)
        if args.json:
            with open(args.json, "w") as f:
                json.dump(results, f, indent=1)
        if args.smoke:
            missing = []
            for prog in programs:
                keys = ([("startup", k) for k, _, _ in STARTUP_ROWS]
                        if "startup" in passes and "startup" in prog.passes else [])
                if "session" in prog.passes and "session" in passes:
                    keys += [("session", k) for k, _, _ in SESSION_ROWS
                             if k != "quiet_after_s" and (k != "enter_loaded_ms" or prog.tells_loaded)
                             and (k != "typing_cpu_ms" or prog.typed)]
                missing += [(prog.name, k) for p, k in keys if k not in results[p][prog.name][0]]
                if "trace" in passes and prog.traces and "trace" in prog.passes:
                    steps = results["trace"].get(prog.name, {}).get("steps", {})
                    missing += [(prog.name, "trace " + k) for k in ("go", "title written")
                                if not steps.get(k, {}).get("count")]
            if "profile" in passes and "vellor" in names:
                missing += [(n, "profile startup_ms") for n in ("vellor_empty", "vellor_profile")
                            if not results["profile"][n] or
                            "startup_ms" not in results["profile"][n][0]]
            if "tabs" in passes and "vellor" in names:
                got = results["tabs"]["vellor"]
                missing += [("vellor", f"tabs pss_{n}_mb") for n in tab_counts
                            if not got or f"pss_{n}_mb" not in got[0]]
            if missing:
                raise SystemExit(f"figures missing: {missing}")
    finally:
        if server:
            server.shutdown()
        for p in procs:
            p.terminate()
            p.wait()
        log.close()
        if not os.environ.get("VELLOR_BENCH_KEEP"):
            shutil.rmtree(work, ignore_errors=True)
        else:
            print(f"(kept {work})", file=sys.stderr)


if __name__ == "__main__":
    main()
