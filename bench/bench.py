#!/usr/bin/env python3
"""Start-up, memory, polling cost and idle wakeups of Vellor+, the floor
(bench/floor.cpp) and surf, on a display of their own.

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
import subprocess
import sys
import tempfile
import threading
import time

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
    """(PSS, USS) of one process. USS, its private pages, does not depend on
    what else runs on the machine; PSS shares out the pages it has in common
    with other processes, other browsers' included."""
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
    """ns between two cpu_ns() readings; a thread that ended in between takes
    its time along, one that began counts whole."""
    return sum(t - before.get(tid, 0) for tid, t in after.items())


def cpu_ticks_ms(pid):
    """utime + stime of the whole process, exited threads included, in ms."""
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    fields = stat[stat.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")


def switches(pid, main_only=False):
    """Voluntary + involuntary context switches: each is one wakeup."""
    total = 0
    for tid in ([str(pid)] if main_only else tasks(pid)):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def perf_works():
    if not shutil.which("perf"):
        return False
    r = subprocess.run(["perf", "stat", "-x,", "-e", "context-switches", "true"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return r.returncode == 0 and "context-switches" in r.stderr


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


# ---------------------------------------------------------------- slow server

class SlowHandler(http.server.BaseHTTPRequestHandler):
    delay = 3.0

    def do_GET(self):
        if self.path != "/slow":
            self.send_error(404)
            return
        time.sleep(self.delay)
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(SLOW_PAGE)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(SLOW_PAGE)

    def log_message(self, *args):
        pass


class SlowServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


# ---------------------------------------------------------------- launcher

class Launched:
    """A program started by vellor_bench_launch, which times its titles."""

    def __init__(self, launcher, argv, env, log):
        self.p = subprocess.Popen([launcher, "--timeout", "30", "--", *argv], env=env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)
        self.buf = b""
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

    def ask_title(self, text):
        self.p.stdin.write(f"title {text}\n".encode())
        self.p.stdin.flush()

    def title(self, timeout=40):
        words = self.line(timeout).split()
        if words[0] != "title":
            raise RuntimeError(f"no title: {' '.join(words)}")
        return float(words[1]), float(words[2]), words[3]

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
    def __init__(self, name, argv, title, env):
        self.name, self.argv, self.title, self.env = name, argv, title, env

    def prepare(self, run):
        pass

    def go(self, run):
        raise NotImplementedError

    def close(self, run):
        pass  # the launcher's SIGTERM ends it


class Floor(Program):
    def go(self, run):
        os.kill(run.pid, signal.SIGUSR1)


class Vellor(Program):
    def __init__(self, *args, url):
        super().__init__(*args)
        self.url = url

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    # As a user does: Ctrl+L into the address box, type, and later Enter.
    def prepare(self, run):
        self.xdotool("windowactivate", "--sync", run.window)
        self.xdotool("key", "--clearmodifiers", "ctrl+l")
        self.xdotool("type", "--delay", "2", self.url)

    def go(self, run):
        self.xdotool("key", "Return")

    # Closing the window saves its geometry, which the next start reads back.
    def close(self, run):
        self.xdotool("windowactivate", "--sync", run.window)
        self.xdotool("key", "--clearmodifiers", "ctrl+q")
        deadline = time.monotonic() + 3
        while alive(run.pid) and time.monotonic() < deadline:
            time.sleep(0.02)


class Surf(Program):
    def __init__(self, *args, url):
        super().__init__(*args)
        self.url = url

    # surf's own Ctrl+G sets this property from dmenu's answer.
    def go(self, run):
        subprocess.run(["xprop", "-id", run.window, "-f", "_SURF_GO", "8u", "-set", "_SURF_GO",
                        self.url], env=self.env, check=True)


def measure(prog, args, launcher, use_perf, log):
    """One run of one program: every figure, or an exception."""
    out = {}
    run = Launched(launcher, prog.argv, prog.env, log)
    seen = {run.pid}
    try:
        run.ask_title(prog.title)
        out["startup_ms"], _, run.window = run.title()

        time.sleep(args.settle)
        pids = tree(run.pid)
        seen.update(pids)
        by_kind, uss = {}, 0
        for p in pids:
            pss_p, uss_p = memory_kb(p)
            by_kind[kind(p, run.pid)] = by_kind.get(kind(p, run.pid), 0) + pss_p
            uss += uss_p
        out["pss_mb"] = sum(by_kind.values()) / 1024
        out["uss_mb"] = uss / 1024
        for k in ("ui", "web", "net", "other"):
            out[f"pss_{k}_mb"] = by_kind.get(k, 0) / 1024
        out["processes"] = len(pids)

        perf = None
        if use_perf:
            perf = subprocess.Popen(["perf", "stat", "-x,", "-e", "context-switches", "-p",
                                     str(run.pid), "--", "sleep", str(args.idle)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        s0, m0 = switches(run.pid), switches(run.pid, True)
        time.sleep(args.idle)
        s1, m1 = switches(run.pid), switches(run.pid, True)
        out["idle_wakeups_main"] = m1 - m0
        out["idle_wakeups"] = s1 - s0
        if perf:
            _, err = perf.communicate()
            for line in err.splitlines():
                fields = line.split(",")
                if len(fields) > 2 and fields[2] == "context-switches" and fields[0].isdigit():
                    out["idle_wakeups"] = int(fields[0])

        prog.prepare(run)
        time.sleep(0.5)
        run.ask_title(SLOW_TITLE)
        c0, k0, t0 = cpu_ns(run.pid), cpu_ticks_ms(run.pid), time.monotonic()
        prog.go(run)
        # Inside the window the server still holds the answer back, so all the
        # UI does is wait (and, for us, poll).
        time.sleep(max(0.0, t0 + args.steady[0] - time.monotonic()))
        c1, w1 = cpu_ns(run.pid), switches(run.pid, True)
        time.sleep(max(0.0, t0 + args.steady[1] - time.monotonic()))
        c2, w2, t2 = cpu_ns(run.pid), switches(run.pid, True), time.monotonic()
        _, mono, _ = run.title()
        c3, k3 = cpu_ns(run.pid), cpu_ticks_ms(run.pid)
        span = args.steady[1] - args.steady[0]
        out["poll_cpu_pct"] = cpu_spent(c1, c2) / 1e9 / (t2 - t0 - args.steady[0]) * 100
        out["poll_wakeups_per_s"] = (w2 - w1) / span
        out["load_s"] = mono - t0
        out["load_cpu_ms"] = cpu_spent(c0, c3) / 1e6
        out["load_cpu_pct"] = cpu_spent(c0, c3) / 1e9 / (mono - t0) * 100
        out["load_cpu_ticks_ms"] = k3 - k0
        seen.update(tree(run.pid))
        prog.close(run)
    finally:
        seen.update(tree(run.pid))
        run.quit(sorted(seen))
    return out


# ---------------------------------------------------------------- report

ROWS = [
    ("startup_ms", "start-up to page title (ms)", "{:.0f}"),
    ("pss_mb", "PSS, all processes (MB)", "{:.1f}"),
    ("pss_ui_mb", "  PSS of the UI process (MB)", "{:.1f}"),
    ("pss_web_mb", "  PSS of web processes (MB)", "{:.1f}"),
    ("pss_net_mb", "  PSS of the network process (MB)", "{:.1f}"),
    ("pss_other_mb", "  PSS of helpers, bwrap (MB)", "{:.1f}"),
    ("uss_mb", "USS, all processes (MB)", "{:.1f}"),
    ("poll_cpu_pct", "CPU while the page waits (% of a core)", "{:.2f}"),
    ("poll_wakeups_per_s", "  UI thread wakeups per s meanwhile", "{:.0f}"),
    ("load_cpu_ms", "CPU for the whole slow load (ms)", "{:.1f}"),
    ("load_cpu_pct", "  as % of a core", "{:.2f}"),
    ("load_cpu_ticks_ms", "  the same from /proc/PID/stat (ms)", "{:.0f}"),
    ("idle_wakeups_main", "idle wakeups, UI thread, per idle span", "{:.0f}"),
    ("idle_wakeups", "idle wakeups, all UI-process threads", "{:.0f}"),
]


def summary(values):
    return statistics.median(values), min(values), max(values)


def report(results, names, args):
    lines = []
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    lines.append(f"machine: {os.cpu_count()} CPUs (nproc {len(os.sched_getaffinity(0))}), "
                 f"{cpu}, kernel {platform.release()}")
    lines.append(f"runs: {args.runs} per program after {args.warmup} warm-up round(s), "
                 f"idle span {args.idle:g} s, page delay {args.delay:g} s")
    lines.append("")
    # The memory target is against surf, so Vellor+ gets that ratio too.
    pairs = [(n, "floor") for n in names if n != "floor" and "floor" in names]
    if "vellor" in names and "surf" in names:
        pairs.append(("vellor", "surf"))
    head = ["figure (median [min-max])"] + names + [f"{a}/{b}" for a, b in pairs]
    table = [head]
    for key, label, fmt in ROWS:
        row = [label]
        medians = {}
        for n in names:
            vals = [r[key] for r in results[n] if key in r]
            if not vals:
                row.append("-")
                continue
            med, lo, hi = summary(vals)
            medians[n] = med
            row.append(f"{fmt.format(med)} [{fmt.format(lo)}-{fmt.format(hi)}]")
        for a, b in pairs:
            base = medians.get(b)
            row.append(f"{medians[a] / base:.2f}" if base and a in medians else "-")
        table.append(row)
    widths = [max(len(r[i]) for r in table) for i in range(len(head))]
    for i, row in enumerate(table):
        lines.append("| " + " | ".join(c.ljust(widths[j]) for j, c in enumerate(row)) + " |")
        if i == 0:
            lines.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(lines)


# ---------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", required=True, help="build folder with vellorplus and bench/")
    ap.add_argument("--source", default=os.path.join(os.path.dirname(__file__), ".."))
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--warmup", type=int, default=1)
    ap.add_argument("--settle", type=float, default=2.0)
    ap.add_argument("--idle", type=float, default=10.0)
    ap.add_argument("--delay", type=float, default=3.0, help="the slow page's delay (s)")
    ap.add_argument("--programs", default="floor,vellor,surf")
    ap.add_argument("--variant", action="append", default=[], metavar="NAME=PROGRAM",
                    help="another Vellor+ build to run alongside, e.g. before=old/vellorplus")
    ap.add_argument("--json", help="write every run's figures here")
    ap.add_argument("--smoke", action="store_true",
                    help="one short run of each program; fails unless every figure came")
    args = ap.parse_args()
    if args.smoke:
        args.runs, args.warmup, args.settle, args.idle, args.delay = 1, 0, 0.5, 1.0, 1.5
    args.steady = (0.5, args.delay - 0.5)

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

    tools = ["Xvfb", "openbox", "xprop"] + (["xdotool"] if "vellor" in names or variants else [])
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
        SlowHandler.delay = args.delay
        server = SlowServer(("127.0.0.1", 0), SlowHandler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = f"http://127.0.0.1:{server.server_address[1]}/slow"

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
            for d in (home, env["XDG_RUNTIME_DIR"]):
                os.makedirs(d, mode=0o700, exist_ok=True)
            return env

        make = {
            "floor": lambda: Floor("floor", [floor_bin, page_uri, url], START_TITLE,
                                   env_for("floor")),
            "vellor": lambda: Vellor("vellor", [vellor_bin], START_TITLE + " - Vellor+",
                                     env_for("vellor"), url=url),
            "surf": lambda: Surf("surf", ["surf", page_uri], "| " + START_TITLE,
                                 env_for("surf"), url=url),
        }
        for name, path in variants.items():
            make[name] = (lambda name=name, path=path:
                          Vellor(name, [os.path.abspath(path)], START_TITLE + " - Vellor+",
                                 env_for(name), url=url))
        programs = [make[n]() for n in names]
        use_perf = perf_works()
        results = {n: [] for n in names}
        rounds = args.warmup + args.runs
        for i in range(rounds):
            for prog in programs:
                figures = measure(prog, args, launcher, use_perf, log)
                tag = "warm-up" if i < args.warmup else f"run {i - args.warmup + 1}"
                print(f"{tag:>8} {prog.name:>6}: start-up {figures['startup_ms']:.0f} ms, "
                      f"PSS {figures['pss_mb']:.1f} MB, polling {figures['poll_cpu_pct']:.2f} %, "
                      f"idle wakeups {figures['idle_wakeups_main']}/{figures['idle_wakeups']}",
                      file=sys.stderr, flush=True)
                if i >= args.warmup:
                    results[prog.name].append(figures)
                time.sleep(0.3)
        print(report(results, names, args))
        if not use_perf:
            print("\n(perf unavailable: all-thread wakeups come from /proc context switches)")
        if args.json:
            with open(args.json, "w") as f:
                json.dump(results, f, indent=1)
        if args.smoke:
            missing = [(n, k) for n in names for k, _, _ in ROWS if k not in results[n][0]]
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
