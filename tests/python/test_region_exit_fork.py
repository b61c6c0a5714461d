"""A process exits, or forks, while another thread is inside a schema load or a listing: no crash, no hang.

A call into the core lets the interpreter lock go while a load reads and
installs the schema files. A thread that exit does not join (a daemon thread,
or one started with _thread) can still be there once the interpreter has
finalised, while exit() runs the static destructors; and a fork from another
thread gives the child a copy of whatever the loading (or listing) thread held
at that moment, with no thread left in the child to let it go. What runs
without the lock must therefore touch nothing that exit destroys, and hold
nothing that a child needs.

Each case runs in a child interpreter with a watchdog, many times over: a
crash is a child that dies by a signal or ends with another status than 0, or
whose output holds a sanitizer's report; a hang is a forked child that does
not finish. The failure shows what the child wrote (faulthandler's tracebacks,
the sanitizer's report).
"""

import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

# Far above what any child needs; one still running then is stuck.
CHILD_SECONDS = 240
SANITIZER_MARKS = ["ERROR: AddressSanitizer", "runtime error:", "SUMMARY:"]
# AddressSanitizer's allocator (clang 14's runtime) is not made safe around a
# fork: a child forked while another thread allocates may wait for ever on
# the allocator's own lock, whatever the module does.
SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "").lower()
# Enough files that the loading thread is still going through them, logging
# as it goes, while exit runs.
SCHEMA_FILES = 1500
# Each exit case runs this many times, a few at once: whether the loading
# thread meets a static object as exit destroys it is a race it mostly wins.
EXIT_RUNS = 16
PARALLEL_RUNS = 4
# Forks while the other thread loads, a little apart so that they fall at
# different points of its loads; and how long a forked child may take.
FORKS = 150
FORK_SPACING = 0.01
FORKED_SECONDS = 10
# Where the forking case's schema files lie: deep enough that the line the
# loader logs for each file outgrows the logger's inline buffer, so that it is
# allocated and freed while the console's lock is held, as it is for any site
# whose schemas live in deep directories. (The exit cases read a shallow copy,
# which they go through faster, logging more often.)
DEEP = ["schemas_" + "d" * 200 + str(level) for level in range(5)]

EXIT_PRELUDE = """
import _thread, faulthandler, os, sys, threading
faulthandler.enable()
faulthandler.dump_traceback_later({seconds}, exit=True)
import tarvo
from tarvo import GenericResolver
from tarvo.core import FileSchemaLoader, Registry

if {verbose}:
    tarvo.set_verbosity(tarvo.Verbosity.Trace)

# The last search directory holds a schema that imports a FIFO: the load has
# read every other file when it waits there, and installs them all, one by
# one, once it is let through.
gate = os.path.join(os.environ["TMPDIR"], "gate")
os.mkdir(gate)
with open(os.path.join(gate, "gated.tarvo"), "w") as out:
    out.write("{{uid: 'region.gated', import: ['./gate']}}")
os.mkfifo(os.path.join(gate, "gate.tarvo"))
os.environ["TARVO_SCHEMA_PATH"] = os.pathsep.join([{schemas!r}, gate])

def load():
    {call}

{start}
# Opens once the loading thread has the FIFO open, inside its load.
writer = os.open(os.path.join(gate, "gate.tarvo"), os.O_WRONLY)

# Lets the load go on once the interpreter is shutting down, and returns at
# once: the rest of the shutdown and exit run while it installs the files.
def open_the_gate(event, arguments, write=os.write, close=os.close, writer=writer):
    if event == "cpython.PyInterpreterState_Clear":
        write(writer, b"{{}}")
        close(writer)

sys.addaudithook(open_the_gate)
print("done", file=sys.stderr, flush=True)
"""

FIRST_RESOLUTION = 'GenericResolver(config_id="region.exit").context_from_path("/region/0001/shot")'
PRELOAD = 'FileSchemaLoader(Registry.instance("region.exit")).preload()'
DAEMON = "threading.Thread(target=load, daemon=True).start()"
# A thread of the interpreter's own that exit does not wait for either.
UNJOINED = "_thread.start_new_thread(load, ())"

EXIT_CASES = {
    "exit during a first resolution on a daemon thread, core logging on": (FIRST_RESOLUTION, DAEMON, True),
    "exit during a first resolution on a thread exit does not join": (FIRST_RESOLUTION, UNJOINED, False),
    "exit during preload on a daemon thread": (PRELOAD, DAEMON, False),
    "exit during preload on a thread exit does not join, core logging on": (PRELOAD, UNJOINED, True),
}

FORK_CASE = """
import faulthandler, itertools, os, signal, subprocess, sys, threading, time, traceback, warnings
faulthandler.enable()
faulthandler.dump_traceback_later({seconds}, exit=True)
# The point of the case: a fork while another thread runs.
warnings.simplefilter("ignore", DeprecationWarning)
import tarvo
from tarvo import GenericResolver, ResolverStatus
from tarvo.core import FileSchemaLoader, Registry

tarvo.set_verbosity(tarvo.Verbosity.Trace)
os.environ["TARVO_SCHEMA_PATH"] = {schemas!r}
stop, loading = threading.Event(), threading.Event()

def load():
    '''First loads over all the files, on fresh registries, one after another.'''
    for number in itertools.count():
        loading.set()
        if stop.is_set():
            return
        if number % 2:
            FileSchemaLoader(Registry.instance("region.fork.%d" % number)).preload()
        else:
            GenericResolver(config_id="region.fork.%d" % number).context_from_path("/region/0001/shot")

def before_fork(number):
    pass

def in_child():
    os.environ["TARVO_SCHEMA_PATH"] = {small!r}
    return resolves_small()

threads = [threading.Thread(target=load)]
threads[0].start()
loading.wait()
"""

# What every forked child does first: a first resolution of its own, which logs
# as it loads.
CHILD_RESOLUTION = """
def resolves_small():
    result = GenericResolver(config_id="region.forked").context_from_path("/region/small/abc")
    if result.status == ResolverStatus.SUCCESS and result.context["file"] == "abc":
        return True
    print("forked child: %s %s" % (result.status, result.context.to_dict()), file=sys.stderr)
    return False
"""

# Forks, each child running in_child() and exiting with 0 when it answers true;
# before_fork(number) runs in the parent before each.
FORKING = """
children, hung, failed = [], [], []
try:
    for number in range({forks}):
        before_fork(number)
        pid = os.fork()
        if pid == 0:
            try:
                good = in_child()
            except BaseException:
                traceback.print_exc()
                good = False
            os._exit(0 if good else 1)
        children.append(pid)
        time.sleep({spacing})
"""

# Waits for every forked child; one still running at the deadline hangs.
FORKED_WAIT = """
    deadline = time.monotonic() + {forked_seconds}
    for index, pid in enumerate(children):
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done or time.monotonic() > deadline:
                break
            time.sleep(0.005)
        if not done:
            hung.append(index)
            if len(hung) == 1 and {gdb!r}:
                # The native stack of the first: which lock it waits for.
                try:
                    stack = subprocess.run([{gdb!r}, "-p", str(pid), "-batch", "-ex", "bt 12"],
                                           capture_output=True, text=True, timeout=30).stdout
                    print("".join(line for line in stack.splitlines(True) if line.startswith("#")),
                          file=sys.stderr)
                except subprocess.TimeoutExpired:
                    print("gdb took too long to show the stack", file=sys.stderr)
            # faulthandler, inherited, writes where the child waits; then it goes.
            os.kill(pid, signal.SIGABRT)
            time.sleep(0.5)
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        elif status != 0:
            failed.append((index, status))
finally:
    stop.set()
    for thread in threads:
        thread.join()
print("forked children that hung: %s; that failed: %s" % (hung, failed), file=sys.stderr)
if not hung and not failed:
    print("done", file=sys.stderr, flush=True)
"""

FORK_CASE += CHILD_RESOLUTION + FORKING + FORKED_WAIT

# Forks while other threads list a directory through glob_tag. The listings are
# short, so that a fork often falls where one starts or ends: where the
# regular-expression engine would compile or free its patterns' JIT code, under a
# lock of the whole process.
TAGGED_FILES = 8
LISTING_FORKS = 400
LISTING_FORK_SPACING = 0.002
LISTING_CASE = """
import faulthandler, os, signal, subprocess, sys, threading, time, traceback, warnings
faulthandler.enable()
faulthandler.dump_traceback_later({seconds}, exit=True)
# The point of the case: a fork while other threads run.
warnings.simplefilter("ignore", DeprecationWarning)
import tarvo
from tarvo import FunctorContext, FunctorOutput, GenericResolver, ResolverStatus
from tarvo.functors import GlobTagFunctor

os.environ["TARVO_SCHEMA_PATH"] = {small!r}
tagged = {tagged!r}
newest = "shot_v%03d.exr" % {files}
stop, listing = threading.Event(), threading.Event()

def newest_by_parse(functor):
    result = functor.parse(["shot_v%TAG%.exr"], [FunctorOutput("file", [])], FunctorContext(parent=tagged))
    return result.success and result.outputs["file"].value == newest

def newest_by_format(functor):
    result = functor.format(["shot_v%TAG%.exr", "latest"], FunctorContext(parent=tagged))
    return result.success and result.output == newest

def newest_by_resolution(resolver):
    result = resolver.context_from_path(os.path.join(tagged, "shot_v%TAG%.exr"))
    return result.status == ResolverStatus.SUCCESS and result.context["file"] == newest

def list_again(check, subject):
    # Listings one after another, each giving the newest file.
    while not stop.is_set():
        if not check(subject):
            print("a listing in the parent answered wrongly", file=sys.stderr)
            os._exit(3)
        listing.set()

threads = [threading.Thread(target=list_again, args=arguments) for arguments in (
    (newest_by_parse, GlobTagFunctor()), (newest_by_format, GlobTagFunctor()),
    (newest_by_resolution, GenericResolver(config_id="region.tagged")))]
# The main thread gets the interpreter lock back soon after it asks, so the
# forks come fast.
sys.setswitchinterval(0.0005)
for thread in threads:
    thread.start()
listing.wait()

def before_fork(number):
    # The verbosity changes now and then while the listings run.
    if number % 50 == 25:
        tarvo.set_verbosity(tarvo.Verbosity.Trace if number % 100 == 25 else tarvo.Verbosity.Quiet)

def in_child():
    # Listings of its own after the resolution.
    tarvo.set_verbosity(tarvo.Verbosity.Info)
    if not resolves_small():
        return False
    if newest_by_parse(GlobTagFunctor()) and newest_by_format(GlobTagFunctor()):
        return True
    print("forked child: a listing answered wrongly", file=sys.stderr)
    return False
""" + CHILD_RESOLUTION + FORKING + FORKED_WAIT


def write_fixture(base):
    shallow, deep = os.path.join(base, "schemas"), os.path.join(base, *DEEP)
    for schemas in (shallow, deep):
        os.makedirs(schemas)
        for index in range(SCHEMA_FILES):
            document = {"uid": f"region.{index:04d}", "root_path": f"/region/{index:04d}",
                        "segmenter": "FilesystemSegmenter",
                        "paths": {"file": {"pattern": "(.+)", "target": "pattern", "targets": {"file": "value"}}}}
            with open(os.path.join(schemas, f"schema_{index:04d}.tarvo"), "w") as out:
                json.dump(document, out)
    small = os.path.join(base, "small")
    os.mkdir(small)
    with open(os.path.join(small, "small.tarvo"), "w") as out:
        json.dump({"uid": "region.small", "root_path": "/region/small", "segmenter": "FilesystemSegmenter",
                   "paths": {"file": {"pattern": "(.+)", "target": "pattern", "targets": {"file": "value"}}}},
                  out)
    tagged = os.path.join(base, "tagged")
    os.mkdir(tagged)
    for index in range(1, TAGGED_FILES + 1):
        open(os.path.join(tagged, f"shot_v{index:03d}.exr"), "w").close()
    open(os.path.join(tagged, f".shot_v{TAGGED_FILES:03d}.approved"), "w").close()
    with open(os.path.join(small, "tagged.tarvo"), "w") as out:
        json.dump({"uid": "region.tagged", "root_path": tagged, "segmenter": "FilesystemSegmenter",
                   "paths": {"file": {"pattern": "(.+)", "target": "pattern",
                                      "parse": {"expressions": ["$glob_tag({value}) -> file"],
                                                "targets": {"file": "file"}}}}}, out)
    return shallow, deep, small, tagged


class Child:
    '''One run of a script in a child interpreter: its status and what it wrote.'''

    def __init__(self, base, script):
        scratch = tempfile.mkdtemp(dir=base)
        # The loaders log a line per file: kept in a file, of which a failure shows the end.
        with open(os.path.join(scratch, "stdout"), "w+") as stdout:
            try:
                finished = subprocess.run([sys.executable, "-c", script], stdout=stdout, stderr=subprocess.PIPE,
                                          text=True, env=dict(os.environ, TMPDIR=scratch), timeout=CHILD_SECONDS)
                self.status, self.stderr = finished.returncode, finished.stderr
            except subprocess.TimeoutExpired as expired:
                self.status, self.stderr = "killed after %d s" % CHILD_SECONDS, expired.stderr or ""
                if isinstance(self.stderr, bytes):
                    self.stderr = self.stderr.decode(errors="replace")
            stdout.seek(0)
            self.stdout = stdout.read()
        shutil.rmtree(scratch, ignore_errors=True)
        self.reports = [mark for mark in SANITIZER_MARKS if mark in self.stderr or mark in self.stdout]

    def sound(self):
        return self.status == 0 and "done" in self.stderr.splitlines() and not self.reports

    def describe(self):
        return (f"status {self.status}, sanitizer marks {self.reports}\n--- stderr:\n{self.stderr}"
                f"\n--- end of stdout:\n{self.stdout[-3000:]}")


class RegionExitForkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="tarvo_region_exit_fork_")
        cls.shallow, cls.deep, cls.small, cls.tagged = write_fixture(cls.base)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.base, ignore_errors=True)

    def run_many(self, script, runs):
        with concurrent.futures.ThreadPoolExecutor(PARALLEL_RUNS) as pool:
            return list(pool.map(lambda _: Child(self.base, script), range(runs)))

    def assertAllSound(self, children):
        unsound = [child for child in children if not child.sound()]
        if unsound:
            self.fail(f"{len(unsound)} of {len(children)} runs failed; the first:\n{unsound[0].describe()}")

    def test_exit_while_a_thread_loads(self):
        for name, (call, start, verbose) in EXIT_CASES.items():
            with self.subTest(name):
                script = EXIT_PRELUDE.format(seconds=CHILD_SECONDS - 10, verbose=verbose, schemas=self.shallow,
                                             call=call, start=start)
                self.assertAllSound(self.run_many(script, EXIT_RUNS))

    @unittest.skipIf(SANITIZED, "the sanitizer's allocator is not safe around a fork")
    def test_fork_while_a_thread_loads(self):
        script = FORK_CASE.format(seconds=CHILD_SECONDS - 10, schemas=self.deep, small=self.small, forks=FORKS,
                                  spacing=FORK_SPACING, forked_seconds=FORKED_SECONDS,
                                  gdb=shutil.which("gdb") or "")
        self.assertAllSound([Child(self.base, script)])

    @unittest.skipIf(SANITIZED, "the sanitizer's allocator is not safe around a fork")
    def test_fork_while_threads_list_tagged_files(self):
        script = LISTING_CASE.format(seconds=CHILD_SECONDS - 10, small=self.small, tagged=self.tagged,
                                     files=TAGGED_FILES, forks=LISTING_FORKS, spacing=LISTING_FORK_SPACING,
                                     forked_seconds=FORKED_SECONDS, gdb=shutil.which("gdb") or "")
        self.assertAllSound([Child(self.base, script)])


if __name__ == "__main__":
    unittest.main()
