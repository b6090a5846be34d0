#!/usr/bin/env python3
"""halcyon-updater.exe with its window under Wine, on a private X server with
openbox: a real update caught in its apply pass and a damaged patch's error
report, checked pixel by pixel and saved as windows-applying.png and
windows-error.png in HALCYON_SCREENSHOT_DIR (default: BIN/screenshots).

Usage: window_run_test.py BIN WORK. Exits 77 (skipped) without Xvfb or openbox.
The run has a Wine prefix and server of its own: a server started without a
display cannot show windows later."""
import filecmp
import os
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib

SKIPPED = 77
BAR = (48, 150, 250)  # the themed bar's fill
FACE = (245, 245, 245)  # the dialog's face
# Run slices between two looks at the screen, one per attempt: a pass that went
# by within a slice is tried again with shorter ones.
SLICES = (0.02, 0.008, 0.003)
PATCH = "v1002"
BULK_FILES = 48
BULK_BYTES = 512 << 10

bin_dir, work = sys.argv[1], sys.argv[2]
shots = os.environ.get("HALCYON_SCREENSHOT_DIR") or os.path.join(bin_dir, "screenshots")
failures = []


def fail(text):
    print("FAILED: " + text)
    failures.append(text)


def wait_for(predicate, seconds=60, step=0.02):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


class Frame:
    """The X screen as Xvfb keeps it in its -fbdir file (XWD, 32 bits a pixel)."""

    def __init__(self, path):
        data = open(path, "rb").read()
        fields = struct.unpack(">25I", data[:100])
        header, self.width, self.height = fields[0], fields[4], fields[5]
        self.stride, colours = fields[12], fields[19]
        start = header + colours * 12
        self.pixels = data[start:start + self.stride * self.height]

    def at(self, x, y):
        i = y * self.stride + x * 4
        return self.pixels[i + 2], self.pixels[i + 1], self.pixels[i]

    def box(self):
        """The bounding box of everything that is not the black root window."""
        xs, ys = [], []
        for y in range(0, self.height, 2):
            row = self.pixels[y * self.stride:(y + 1) * self.stride]
            if row.count(0) == len(row):
                continue
            ys.append(y)
            lit = [x for x in range(self.width) if row[4 * x:4 * x + 3] != b"\0\0\0"]
            xs += [lit[0], lit[-1]]
        if not xs:
            return None
        return min(xs), max(ys[0] - 2, 0), max(xs) + 1, min(ys[-1] + 2, self.height)

    def save_png(self, path, box):
        left, top, right, bottom = box
        rows = []
        for y in range(top, bottom):
            row = bytearray()
            for x in range(left, right):
                row += bytes(self.at(x, y))
            rows.append(b"\0" + bytes(row))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        header = struct.pack(">IIBBBBB", right - left, bottom - top, 8, 2, 0, 0, 0)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                      chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def near(colour, wanted, slack=24):
    return all(abs(a - b) <= slack for a, b in zip(colour, wanted))


def dark(colour):
    return sum(colour) < 3 * 110


def window_shown(frame):
    face = sum(1 for y in range(0, frame.height, 4) for x in range(0, frame.width, 4)
               if frame.at(x, y) == FACE)
    return face > 1000


def bars(frame):
    """Each bar's fill as (row, left, length), top bar first, or None."""
    found = []
    for y in range(frame.height):
        run = [x for x in range(0, frame.width) if near(frame.at(x, y), BAR, 12)]
        if len(run) < 4:
            continue
        if found and y - found[-1][0] <= 2 + found[-1][3]:
            found[-1][3] += 1  # one more row of the same bar
            continue
        found.append([y, run[0], len(run), 0])
    # Bands elsewhere (the default button's focus ring) do not start where the bars do.
    return [(y + height // 2, left, length) for y, left, length, height in found
            if left == found[0][1]]


def applying_state(frame):
    """The window in its apply pass: the check bar full, the apply bar partly
    filled, the message line and both labels readable, the labels not cut."""
    found = bars(frame)
    if len(found) != 2:
        return None
    (check_y, left, full), (apply_y, apply_left, part) = found
    if apply_left != left or not 0.05 * full < part < 0.95 * full:
        return None
    # The bar spans 196 of the template's units from x 8; the labels 208 to 230.
    unit = full / 196.0
    problems = []
    for name, y in (("check", check_y), ("apply", apply_y)):
        label_left = int(left + 200 * unit)
        label_right = int(left + 223 * unit)
        ink = [x for x in range(label_left - 2, min(label_right + 2, frame.width))
               for dy in range(-5, 6) if dark(frame.at(x, y + dy))]
        if not ink:
            problems.append(name + " label is empty")
        elif min(ink) <= label_left + 1:
            problems.append(name + " label is cut on the left")
    message_ink = sum(1 for x in range(left, left + full) for y in range(check_y - 30, check_y - 8)
                      if dark(frame.at(x, y)))
    if message_ink < 40:
        problems.append("no message line")
    return problems


def error_state(frame):
    """An error box: the red error badge and dark text on the dialog's face."""
    red = sum(1 for y in range(0, frame.height, 2) for x in range(0, frame.width, 2)
              if (lambda c: c[0] > 190 and c[1] < 90 and c[2] < 90)(frame.at(x, y)))
    return red >= 20


class Session:
    """Xvfb, openbox and a Wine server of our own, all stopped at the end."""

    def __init__(self):
        self.processes = []
        self.env = None
        try:
            self.start()
        except BaseException:
            self.close()  # nothing of a half-made session outlives the test
            raise

    def start(self):
        fbdir = os.path.join(work, "fb")
        os.makedirs(fbdir)
        self.frame_path = os.path.join(fbdir, "Xvfb_screen0")
        display = self.start_x(fbdir)
        self.env = dict(os.environ, DISPLAY=":" + display,
                        WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", WINEARCH="win64")
        self.env.pop("HALCYON_UI", None)
        self.env.pop("HALCYON_ANSWER", None)
        self.processes.append(subprocess.Popen(["openbox"], env=self.env,
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
        os.makedirs(self.env["WINEPREFIX"])
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        # The first process starts services that inherit its output: discard it.
        subprocess.run(["wine", "cmd", "/c", "exit"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start_x(self, fbdir):
        """Xvfb on the first display number it can take; the number."""
        for number in range(90, 200):
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            server = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-screen", "0", "640x400x24", "-nocursor", "-noreset",
                 "-fbdir", fbdir, "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            socket = "/tmp/.X11-unix/X%d" % number
            if wait_for(lambda: server.poll() is not None or
                        (os.path.exists(socket) and os.path.exists(self.frame_path))) and \
                    server.poll() is None:
                self.processes.append(server)
                return str(number)
            server.wait()  # another server took the number first
        raise RuntimeError("no display number free for Xvfb")

    def close(self):
        if self.env is not None:
            subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        for process in reversed(self.processes):
            process.terminate()
            process.wait()

    def frame(self):
        return Frame(self.frame_path)

    def settled_frame(self):
        """A frame that stays the same over a short look: the server has drawn
        what a stopped client sent."""
        previous = None
        for _ in range(50):
            time.sleep(0.03)
            current = self.frame()
            if previous is not None and current.pixels == previous.pixels:
                return current
            previous = current
        return previous

    def win(self, path):
        return subprocess.run(["winepath", "-w", path], env=self.env, check=True,
                              capture_output=True, text=True).stdout.strip()

    def run(self, *args):
        return subprocess.run(["wine", os.path.join(bin_dir, args[0] + ".exe"), *args[1:]],
                              env=self.env, check=True, capture_output=True, text=True).stdout

    def updater(self, case):
        block = self.run("argblock", "encode", "Repository=window",
                         "InstallDir=" + self.win(os.path.join(case, "install")),
                         "PatchList=" + self.win(os.path.join(case, "patches.txt")),
                         "VersionFile=" + self.win(os.path.join(case, "version.txt")),
                         "StoreDir=" + self.win(os.path.join(case, "store")),
                         "RebootModule=" + self.win(os.path.join(bin_dir,
                                                                 "halcyon-echo-module.exe")),
                         "RebootArgs=WINDOW run").strip()
        return subprocess.Popen(["wine", os.path.join(bin_dir, "halcyon-updater.exe"), block],
                                env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)


def make_release():
    for version in (0, 1):
        tree = os.path.join(work, "v%d" % version)
        os.makedirs(tree)
        with open(os.path.join(tree, "readme.txt"), "w") as out:
            out.write("version %d\n" % version)
    # Data that does not compress: each file an entry that moves the bar a step.
    for i in range(BULK_FILES):
        with open(os.path.join(work, "v1", "bulk%02d.bin" % i), "wb") as out:
            out.write(os.urandom(BULK_BYTES))


def prepare(session, name, damage=False):
    case = os.path.join(work, name)
    shutil.rmtree(case, ignore_errors=True)
    os.makedirs(case)
    shutil.copytree(os.path.join(work, "v0"), os.path.join(case, "install"))
    patch = os.path.join(case, PATCH + ".patch")
    shutil.copy(os.path.join(work, PATCH + ".patch"), patch)
    if damage:
        with open(patch, "r+b") as out:
            out.seek(os.path.getsize(patch) // 2)
            out.write(b"DAMAGED")
    with open(os.path.join(case, "patches.txt"), "w", newline="") as out:
        out.write(session.win(patch) + "\r\n")
    with open(os.path.join(case, "version.txt"), "w") as out:
        out.write("1001")
    return case


def same_tree(a, b):
    compared = filecmp.dircmp(a, b)
    if compared.left_only or compared.right_only or compared.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, compared.common_files, shallow=False)
    return not mismatch and not errors and all(
        same_tree(os.path.join(a, d), os.path.join(b, d)) for d in compared.common_dirs)


def applying(session):
    for attempt, run_slice in enumerate(SLICES):
        case = prepare(session, "applying%d" % attempt)
        updater = session.updater(case)
        if not wait_for(lambda: window_shown(session.frame()) or updater.poll() is not None):
            fail("applying: no window")
        caught = None
        while updater.poll() is None:
            os.kill(updater.pid, signal.SIGSTOP)
            frame = session.settled_frame()
            problems = applying_state(frame)
            if problems is not None:
                caught = (frame, problems)
                break
            os.kill(updater.pid, signal.SIGCONT)
            time.sleep(run_slice)
        if caught:
            frame, problems = caught
            for problem in problems:
                fail("applying: " + problem)
            frame.save_png(os.path.join(shots, "windows-applying.png"), frame.box())
        if updater.poll() is None:
            os.kill(updater.pid, signal.SIGCONT)
        updater.wait(timeout=300)
        if not same_tree(os.path.join(work, "v1"), os.path.join(case, "install")):
            fail("applying: the install is not the new version")
        if caught:
            return
        print("applying: the pass went by within a slice of %g s; trying shorter" % run_slice)
    fail("applying: the apply pass was never caught on screen")


def error_report(session):
    case = prepare(session, "error", damage=True)
    updater = session.updater(case)
    if not wait_for(lambda: error_state(session.frame()) or updater.poll() is not None):
        fail("error: no report")
    if updater.poll() is not None:
        fail("error: the updater ended without a report")
        return
    frame = session.settled_frame()
    if not error_state(frame):
        fail("error: the report went away")
    frame.save_png(os.path.join(shots, "windows-error.png"), frame.box())
    updater.kill()
    updater.wait()
    if not same_tree(os.path.join(work, "v0"), os.path.join(case, "install")):
        fail("error: a damaged patch changed the install")


def main():
    if not shutil.which("Xvfb") or not shutil.which("openbox"):
        print("window_run_test: no Xvfb or openbox; skipped")
        return SKIPPED
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    session = Session()
    try:
        make_release()
        session.run("diravor", "create", "--from", session.win(os.path.join(work, "v0")),
                    session.win(os.path.join(work, "v1")),
                    session.win(os.path.join(work, PATCH + ".patch")))
        applying(session)
        error_report(session)
    finally:
        session.close()
    if failures:
        print("window_run_test: %d failures (work folder %s)" % (len(failures), work))
        return 1
    print("window_run_test: applying and error report as expected; screenshots in " + shots)
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
