#!/usr/bin/env python3
"""The project's scripts stop with everything they started.

  check_stop.py children SOURCE     scripts/lib's long children, with stand-ins
  check_stop.py vm32-run SOURCE     scripts/vm32 run, with a stand-in qemu
  check_stop.py vm32-build SOURCE   scripts/vm32's image build, with stand-ins
                                    for debootstrap, chroot, mkfs and qemu
  check_stop.py builds SOURCE       scripts/build, two at once in one checkout
                                    and one killed, with a stand-in cmake

Each case stops a script as a terminal's Ctrl-C does (SIGINT to its whole
process group) or as a supervisor does (a signal to its pid alone), then
checks that it ended by that signal within a bound, that no process it
started runs on, and that it left no temporary file, half-built image,
mount or lock behind. Killed outright (SIGKILL, to the script alone or to
its group, as CI runners do), a script can clean nothing itself: what it
started must still end within its stop's wait and a few seconds, and the
next run must clear what it left. Every process of a case carries a tag in
its environment, so that one that escaped its group is found as well.
"""

import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_INS = os.path.join(HERE, "stand_in")
TAG_NAME = "VESK_STOP_TEST_TAG"
# Each script gives its children this long between SIGTERM and SIGKILL.
STOP_WAIT = 2
# Generous: only a hang goes past it.
STOP_BOUND = 20
# After a SIGKILL, what the script started ends within this: the watcher's
# half-second look, the stop's wait, and the kill after it.
KILL_BOUND = STOP_WAIT + 5
SKIP = 77

failures = []
# Every case started, so that whatever an unforeseen error leaves running
# is ended at the end.
cases = []


def check(ok, what, detail=""):
    """Says whether what holds; what went wrong, only when it does not."""
    print(("ok: " if ok else "FAILED: ") + what + ("" if ok or not detail else "\n" + detail), flush=True)
    if not ok:
        failures.append(what)
    return ok


def tagged_processes(tag):
    """The processes that carry tag and still run (zombies are dead)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"{TAG_NAME}={tag}".encode() not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        if state != "Z":
            found.append(f"{pid} {command}")
    return found


def end_tagged(tag):
    """Kills what a case left running, so that the next case starts clean."""
    for line in tagged_processes(tag):
        try:
            os.kill(int(line.split()[0]), signal.SIGKILL)
        except OSError:
            pass


def no_process_left(tag, what):
    # A process killed a moment ago may take a little while to go.
    deadline = time.monotonic() + 3
    while tagged_processes(tag) and time.monotonic() < deadline:
        time.sleep(0.05)
    left = tagged_processes(tag)
    check(not left, f"{what}: no process of it runs on", "".join(f"    left: {p}\n" for p in left))
    end_tagged(tag)


def ends_within(tag, seconds):
    """Seconds until no process carries tag, or None when some still run
    after seconds."""
    started = time.monotonic()
    while tagged_processes(tag):
        if time.monotonic() - started > seconds:
            return None
        time.sleep(0.05)
    return time.monotonic() - started


def nothing_runs_after_a_kill(tag, what):
    """Checks, after a SIGKILL, that what the case started ends in time."""
    seconds = ends_within(tag, KILL_BOUND)
    left = tagged_processes(tag)
    check(seconds is not None, f"{what}: what it started ended within {KILL_BOUND} s"
          + ("" if seconds is None else f" ({seconds:.1f} s)"), "".join(f"    left: {p}\n" for p in left))
    end_tagged(tag)


def wait_for(path, case, seconds=30):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if case.proc.poll() is not None:
            raise RuntimeError(f"ended ({case.proc.returncode}) before {path} appeared:\n{case.read()}")
        if time.monotonic() > deadline:
            raise RuntimeError(f"{path} did not appear within {seconds} s")
        time.sleep(0.05)


class Case:
    """A script started in a session of its own, as from a terminal. Its
    output goes to a file, which a process that escaped cannot hold open
    the way it would hold a pipe."""

    def __init__(self, args, env, cwd=None):
        self.tag = uuid.uuid4().hex
        cases.append(self)
        env = dict(env, **{TAG_NAME: self.tag, "VESK_STOP_WAIT": str(STOP_WAIT)})
        self.output = tempfile.TemporaryFile(mode="w+")
        self.proc = subprocess.Popen(args, env=env, cwd=cwd, stdout=self.output, stderr=subprocess.STDOUT,
                                     text=True, start_new_session=True)

    def read(self):
        self.output.seek(0)
        return self.output.read()

    def stop(self, sig, to_group):
        """Sends sig; returns (returncode, seconds, output)."""
        started = time.monotonic()
        if to_group:
            os.killpg(self.proc.pid, sig)
        else:
            os.kill(self.proc.pid, sig)
        try:
            self.proc.wait(timeout=STOP_BOUND)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        return self.proc.returncode, time.monotonic() - started, self.read()

    def finish(self, seconds=60):
        self.proc.wait(timeout=seconds)
        return self.proc.returncode, self.read()


def ended_by(what, sig, result):
    rc, seconds, output = result
    check(rc == -sig, f"{what}: ended by {signal.Signals(sig).name} (a shell shows {128 + sig})",
          f"returned {rc}\n{output}")
    check(seconds < STOP_BOUND, f"{what}: ended within {STOP_BOUND} s ({seconds:.1f} s)")


# How a script is stopped: a name, the signal, and whether it goes to the
# whole process group (a terminal) or to the script alone (a supervisor).
STOPS = [
    ("Ctrl-C", signal.SIGINT, True),
    ("SIGINT to the script", signal.SIGINT, False),
    ("SIGTERM", signal.SIGTERM, False),
    ("SIGHUP", signal.SIGHUP, False),
]
# Killed outright, as by a CI runner's kill -9.
KILLS = [
    ("SIGKILL to the script", signal.SIGKILL, False),
    ("SIGKILL to its group", signal.SIGKILL, True),
]


def children(source):
    driver = os.path.join(HERE, "long_children.sh")
    for name, sig, to_group in STOPS:
        with tempfile.TemporaryDirectory() as work:
            case = Case(["bash", driver, source, work], os.environ)
            wait_for(os.path.join(work, "ready"), case)
            temp = open(os.path.join(work, "ready")).read().strip()
            result = case.stop(sig, to_group)
            ended_by(name, sig, result)
            check("did not end on SIGTERM within" in result[2],
                  f"{name}: the child that ignores SIGTERM was killed after the wait")
            check(not os.path.exists(temp), f"{name}: the temporary folder is gone")
            no_process_left(case.tag, name)

    for name, sig, to_group in KILLS:
        with tempfile.TemporaryDirectory() as work:
            # Its temporary folders and the watcher's in work, to see that none is left.
            case = Case(["bash", driver, source, work], dict(os.environ, TMPDIR=work))
            wait_for(os.path.join(work, "ready"), case)
            temp = open(os.path.join(work, "ready")).read().strip()
            case.stop(sig, to_group)
            nothing_runs_after_a_kill(case.tag, name)
            check("did not end on SIGTERM within" in case.read(),
                  f"{name}: the child that ignores SIGTERM was killed after the wait", case.read())
            check(not os.path.exists(temp), f"{name}: the temporary folder is gone")
            check(os.listdir(work) == ["ready"], f"{name}: nothing else is left in TMPDIR", str(os.listdir(work)))

    # A script that fails on its own ends its children as well.
    with tempfile.TemporaryDirectory() as work:
        case = Case(["bash", driver, source, work, "fail"], os.environ)
        wait_for(os.path.join(work, "ready"), case)
        temp = open(os.path.join(work, "ready")).read().strip()
        rc, output = case.finish()
        check(rc == 1, "a failed step: the script returns 1", f"returned {rc}\n{output}")
        check(not os.path.exists(temp), "a failed step: the temporary folder is gone")
        no_process_left(case.tag, "a failed step")


class Tree:
    """A copy of the scripts with a cache of its own and the stand-ins first
    on the PATH: a run's folders, the cache and the stand-ins' log stay in a
    temporary folder."""

    def __init__(self, source, work, cache_name="cache"):
        self.root = os.path.join(work, "tree")
        if not os.path.exists(self.root):
            # The scripts, and what scripts/build copies into dist/ as it is.
            for part in ("scripts", "include", "hosts", "win32"):
                shutil.copytree(os.path.join(source, part), os.path.join(self.root, part))
        self.log = os.path.join(work, f"log-{cache_name}")
        os.makedirs(self.log, exist_ok=True)
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, cache_name), STAND_IN_LOG=self.log,
                        PATH=STAND_INS + os.pathsep + os.environ["PATH"])
        for name in ("STAND_IN_MOUNT", "STAND_IN_HANG", "STAND_IN_QEMU", "VESK_VM32_TIMEOUT", "VESK_CHECKOUT_FD"):
            self.env.pop(name, None)
        status = subprocess.run(self.vm32("status"), env=self.env, capture_output=True, text=True)
        self.image = status.stdout.split()[-1]
        cache, key = os.path.split(self.image)
        self.cache = cache
        self.build = os.path.join(cache, f".{key}.build")
        self.lock = os.path.join(cache, f".{key}.lock")

    def vm32(self, *args):
        return ["bash", os.path.join(self.root, "scripts", "vm32"), *args]

    def start(self, *args, **env):
        return Case(self.vm32(*args), dict(self.env, **env), cwd=self.root)

    def start_build(self, **env):
        return Case(["bash", os.path.join(self.root, "scripts", "build")], dict(self.env, **env), cwd=self.root)

    def builds(self):
        """The stand-in cmake's builds, a line each, and its collisions."""
        path = os.path.join(self.log, "builds")
        return open(path).read().splitlines() if os.path.exists(path) else []

    def fake_image(self):
        os.makedirs(self.image, exist_ok=True)
        for name in ("root.img", "vmlinuz", "initrd.img"):
            open(os.path.join(self.image, name), "w").close()

    def run_folders(self):
        build = os.path.join(self.root, "build")
        return [n for n in os.listdir(build) if n.startswith("vm32.")] if os.path.isdir(build) else []

    def lock_free(self):
        if not os.path.exists(self.lock):
            return True
        with open(self.lock, "a") as f:
            try:
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return True
            except OSError:
                return False

    def leftovers(self):
        """Folders of builds in the cache: under way, stopped or being removed."""
        return [n for n in os.listdir(self.cache) if n.startswith(".") and not n.endswith(".lock")]

    def mounts(self):
        with open("/proc/self/mounts") as f:
            return [line.split()[1] for line in f if line.split()[1].startswith(self.cache)]

    def count(self, program):
        path = os.path.join(self.log, "started")
        return sum(line.split()[0] == program for line in open(path)) if os.path.exists(path) else 0


RUN = ("run", "build/win32-tests", "--", "ctest --test-dir build/vm32-suite")


def vm32_run(source):
    with tempfile.TemporaryDirectory() as work:
        tree = Tree(source, work)
        tree.fake_image()

        # The exit codes tell a failed command from a VM that could not run.
        outcomes = [
            ("the command passed", RUN, {"STAND_IN_QEMU": "exit:0"}, 0, "ctest --test-dir build/vm32-suite"),
            ("the command failed", RUN, {"STAND_IN_QEMU": "exit:5"}, 3, "the command failed in the VM (exit 5)"),
            ("the VM ended first", RUN, {"STAND_IN_QEMU": "crash"}, 2, "the VM ended before the command did"),
            ("the VM ran out of time", RUN, {"STAND_IN_QEMU": "hang", "VESK_VM32_TIMEOUT": "1"}, 2,
             "did not finish within 1 seconds"),
            ("a command line error", ("run", "--"), {}, 1, "scripts/vm32 run"),
        ]
        for name, args, env, expected, says in outcomes:
            case = tree.start(*args, **env)
            rc, output = case.finish()
            check(rc == expected and says in output, f"{name}: exit {expected} saying '{says}'",
                  f"returned {rc}\n{output}")
            check(not tree.run_folders(), f"{name}: no run folder left")
            no_process_left(case.tag, name)

        for name, sig, to_group in STOPS[:1] + STOPS[2:] + [("SIGTERM, qemu deaf to it", signal.SIGTERM, False)]:
            qemu_waits = os.path.join(tree.log, "qemu.waits")
            if os.path.exists(qemu_waits):
                os.unlink(qemu_waits)
            case = tree.start(*RUN, STAND_IN_QEMU="hang-hard" if "deaf" in name else "hang")
            wait_for(qemu_waits, case)
            check(bool(tree.run_folders()), f"{name}: the run has its folder while the VM runs")
            result = case.stop(sig, to_group)
            ended_by(name, sig, result)
            check(not tree.run_folders(), f"{name}: the run's folder (qemu's overlay, the job) is gone")
            check(tree.lock_free(), f"{name}: the run's share of the image's lock is released")
            no_process_left(case.tag, name)

        # Killed outright: qemu (and the timeout over it) end, the run's
        # folder goes, the lock is released, and the next run goes ahead.
        for name, sig, to_group in KILLS:
            qemu_waits = os.path.join(tree.log, "qemu.waits")
            if os.path.exists(qemu_waits):
                os.unlink(qemu_waits)
            case = tree.start(*RUN, STAND_IN_QEMU="hang-hard")
            wait_for(qemu_waits, case)
            case.stop(sig, to_group)
            nothing_runs_after_a_kill(case.tag, name)
            check(not tree.run_folders(), f"{name}: the run's folder is gone", str(tree.run_folders()))
            check(tree.lock_free(), f"{name}: the run's share of the image's lock is released")
            rc, output = tree.start(*RUN, STAND_IN_QEMU="exit:0").finish()
            check(rc == 0, f"{name}: the next run goes ahead", f"returned {rc}\n{output}")

    # Without root and without an image: one line, and the VM's exit code.
    with tempfile.TemporaryDirectory() as work:
        tree = Tree(source, work)
        try:
            subprocess.run(["unshare", "--user", "true"], check=True, capture_output=True)
        except (OSError, subprocess.CalledProcessError):
            print("skipped: no user namespaces here, so the case of a user who is not root is left out")
            return
        # Mapped to no user in a namespace of its own: not root.
        case = Case(["unshare", "--user", *tree.vm32("run", "--", "true")], tree.env, cwd=tree.root)
        rc, output = case.finish()
        check(rc == 2 and "building one needs root" in output, "not root, no image: exit 2 with one line",
              f"returned {rc}\n{output}")
        check(not os.path.exists(tree.image), "not root, no image: nothing is built")


def vm32_build(source):
    if "--in-namespace" not in sys.argv:
        # Mounts that a stand-in makes stay in a mount namespace of the test,
        # whose root is this user's (mapped to root when it is not root).
        wrap = ["unshare", "--mount"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
        try:
            subprocess.run(wrap + ["true"], check=True, capture_output=True)
        except (OSError, subprocess.CalledProcessError) as e:
            print(f"skipped: cannot make a mount namespace here ({e}); the build is tested by hand")
            sys.exit(SKIP)
        # Replaced, not waited for: a stop reaches the checks themselves.
        os.execvp(wrap[0], wrap + [sys.executable] + sys.argv + ["--in-namespace"])

    with tempfile.TemporaryDirectory() as work:
        tree = Tree(source, work)

        def nothing_half_built(what):
            check(not os.path.exists(tree.image), f"{what}: no image that a run would trust")
            check(not os.path.exists(tree.build), f"{what}: no build folder")
            # Moved away at once, the build goes in the background.
            deadline = time.monotonic() + 5
            while tree.leftovers() and time.monotonic() < deadline:
                time.sleep(0.05)
            check(not tree.leftovers(), f"{what}: nothing of the build is left in the cache", str(tree.leftovers()))
            check(not tree.mounts(), f"{what}: nothing mounted in the cache", str(tree.mounts()))
            check(tree.lock_free(), f"{what}: the build's lock is released")

        # Stopped part way: at debootstrap with a file system mounted in the
        # target, and at the first boot.
        stops = [
            ("SIGTERM during debootstrap", signal.SIGTERM, False, "debootstrap", "debootstrap.waits"),
            ("Ctrl-C at the first boot", signal.SIGINT, True, "setup", "qemu.waits"),
            ("SIGHUP during debootstrap", signal.SIGHUP, False, "debootstrap", "debootstrap.waits"),
        ]
        for name, sig, to_group, where, marker in stops:
            case = tree.start("prepare", STAND_IN_MOUNT="1", STAND_IN_HANG=where)
            wait_for(os.path.join(tree.log, marker), case)
            os.unlink(os.path.join(tree.log, marker))
            check(os.path.isdir(tree.build), f"{name}: the build works in its own folder")
            ended_by(name, sig, case.stop(sig, to_group))
            nothing_half_built(name)
            no_process_left(case.tag, name)

        # Killed outright, it can clean nothing itself: debootstrap and the
        # line a minute end all the same, and the lock with them; its build
        # folder and mount are left, and the next clean or build removes them.
        for name, sig, to_group in KILLS:
            case = tree.start("prepare", STAND_IN_MOUNT="1", STAND_IN_HANG="debootstrap")
            wait_for(os.path.join(tree.log, "debootstrap.waits"), case)
            os.unlink(os.path.join(tree.log, "debootstrap.waits"))
            case.stop(sig, to_group)
            nothing_runs_after_a_kill(case.tag, name)
            check(tree.lock_free(), f"{name}: the build's lock is released")
            check(os.path.isdir(tree.build) and tree.mounts(),
                  f"{name}: its build folder and mount are left, as they would be")
            if to_group:
                break
            cleaned = subprocess.run(tree.vm32("clean"), env=tree.env, capture_output=True, text=True)
            check(cleaned.returncode == 0 and not os.path.exists(tree.build) and not tree.mounts(),
                  f"{name}: clean removes its build folder and mount", cleaned.stdout + cleaned.stderr)
        before = tree.count("debootstrap")
        case = tree.start("prepare", STAND_IN_MOUNT="1")
        rc, output = case.finish()
        check(rc == 0, "run again after a kill: the image is built", f"returned {rc}\n{output}")
        image = os.path.join(tree.image, "root.img")
        check(os.path.exists(image) and open(image).read().strip().endswith(".build/root"),
              "run again after a kill: the image is the one this build made")
        check(not os.path.exists(tree.build) and not tree.mounts(),
              "run again after a kill: the stale folder and its mount are gone")
        check(tree.count("debootstrap") == before + 1, "run again after a kill: one new debootstrap")
        no_process_left(case.tag, "run again after a kill")

        # A run uses what the build made.
        case = tree.start(*RUN, STAND_IN_QEMU="exit:0")
        rc, output = case.finish()
        check(rc == 0, "a run on the new image passes", f"returned {rc}\n{output}")

        # clean keeps an image that a run holds, and removes it when none does.
        qemu_waits = os.path.join(tree.log, "qemu.waits")
        case = tree.start(*RUN, STAND_IN_QEMU="hang")
        wait_for(qemu_waits, case)
        old = time.time() - 7200
        os.utime(os.path.join(tree.image, "used"), (old, old))
        cleaned = subprocess.run(tree.vm32("clean"), env=tree.env, capture_output=True, text=True)
        check("in use; kept" in cleaned.stdout and os.path.exists(image), "clean keeps the image a run holds",
              cleaned.stdout + cleaned.stderr)
        case.stop(signal.SIGTERM, False)
        no_process_left(case.tag, "the run that held the image")
        os.utime(os.path.join(tree.image, "used"), (old, old))
        cleaned = subprocess.run(tree.vm32("clean"), env=tree.env, capture_output=True, text=True)
        check(cleaned.returncode == 0 and not os.path.exists(tree.image) and not tree.leftovers(),
              "clean removes it when no run holds it", cleaned.stdout + cleaned.stderr)

    # Two runs at once build one image, and both use it.
    with tempfile.TemporaryDirectory() as work:
        tree = Tree(source, work)
        first = tree.start("prepare", STAND_IN_DEBOOTSTRAP_SECONDS="2")
        second = tree.start("prepare", STAND_IN_DEBOOTSTRAP_SECONDS="2")
        results = [first.finish(), second.finish()]
        check([rc for rc, _ in results] == [0, 0], "two at once: both find the image", str(results))
        check(tree.count("debootstrap") == 1, "two at once: one build", f"{tree.count('debootstrap')} builds")
        check(not tree.leftovers(), "two at once: no build folder left", str(tree.leftovers()))


WAITS = "another build or test run is using this checkout"


def builds(source):
    with tempfile.TemporaryDirectory() as work:
        tree = Tree(source, work)
        # Two at once (two terminals, an editor's build beside a test run):
        # one waits for the other, saying so, and both succeed.
        first = tree.start_build(STAND_IN_BUILD_SECONDS="0.3")
        second = tree.start_build(STAND_IN_BUILD_SECONDS="0.3")
        results = [first.finish(), second.finish()]
        check([rc for rc, _ in results] == [0, 0], "two builds at once: both succeed",
              "\n".join(f"returned {rc}:\n{out}" for rc, out in results))
        check(not [b for b in tree.builds() if b.startswith("collision")] and len(tree.builds()) == 6,
              "two builds at once: one after the other, never in one folder together", "\n".join(tree.builds()))
        said = [out for _, out in results if WAITS in out]
        check(len(said) == 1 and "build, pid " in said[0], "two builds at once: the second says it waits, and for whom",
              "\n".join(out for _, out in results))
        check(os.path.isfile(os.path.join(tree.root, "dist", "win64", "VeskData.dll")), "two builds at once: dist/ is whole")

        # A script that holds the checkout (the test run) runs a build that
        # goes on at once through the same lock.
        nested = Case(["bash", "-c", 'source scripts/lib/common.sh; hold_checkout; run_long scripts/build'],
                      tree.env, cwd=tree.root)
        rc, output = nested.finish()
        check(rc == 0 and WAITS not in output, "a build run by the test run does not wait for it",
              f"returned {rc}\n{output}")

        # Killed outright part way, a build holds the checkout no longer than
        # what it started runs: the next one waits for that, then builds.
        for name, sig, to_group in KILLS:
            waits = os.path.join(tree.log, "build.waits")
            if os.path.exists(waits):
                os.unlink(waits)
            case = tree.start_build(STAND_IN_HANG="build")
            wait_for(waits, case)
            case.stop(sig, to_group)
            nothing_runs_after_a_kill(case.tag, name)
            rc, output = tree.start_build().finish(seconds=KILL_BOUND + 30)
            check(rc == 0 and WAITS not in output, f"{name}: the next build goes ahead", f"returned {rc}\n{output}")


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("children", "vm32-run", "vm32-build", "builds"):
        sys.exit(__doc__)
    source = os.path.abspath(sys.argv[2])
    # Stopped itself (CTest's timeout, a Ctrl-C of the test run), it still
    # ends what it started, before its temporary folders go.
    def stopped(*_):
        for case in cases:
            end_tagged(case.tag)
        sys.exit("stopped by SIGTERM")
    signal.signal(signal.SIGTERM, stopped)
    try:
        {"children": children, "vm32-run": vm32_run, "vm32-build": vm32_build, "builds": builds}[sys.argv[1]](source)
    finally:
        for case in cases:
            end_tagged(case.tag)
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        sys.exit(1)


if __name__ == "__main__":
    main()
