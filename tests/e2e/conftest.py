"""Fixtures for end-to-end tests: the real cfgpull binary (and test driver
programs) against the fake cloud of tests/fakecloud, on loopback only.

Run inside tools/isolated (ctest does), with CFGPULL_BUILD_DIR naming the
build directory (default: build/default). The session stops at once when
it finds a network interface other than "lo".

Fixtures
  cloud            a started FakeCloud, fresh for each test (one CA is
                   shared by the session); see tests/fakecloud/README.md.
                   A fault inside the fake fails the test at teardown.
  home             the HOME directory of the programs run (empty, per test).
  workdir          their working directory (per test; ".env" lands here).
  fake_bin         a directory first on their PATH, for fake programs.
  service_principal
                   registers an app with a client secret in `cloud` and
                   returns its environment: AZURE_TENANT_ID, AZURE_CLIENT_ID,
                   AZURE_CLIENT_SECRET, and AZURE_SUBSCRIPTION_ID=SUBSCRIPTION.
  run_cfgpull(args, env=None, timeout=30, cwd=None, stdin=b"")
                   runs cfgpull to the end; returns a Run (status, stdout,
                   stderr as bytes, duration). A run past its timeout is
                   killed and fails the test.
  start_cfgpull(args, env=None, cwd=None)
                   starts cfgpull in the background; returns a Background
                   with pid, send_sigint(), send(signal), wait_for_stderr(text,
                   timeout), stderr_so_far() and wait(timeout) -> Run. Pair it
                   with cloud.log.wait_for(...) to interrupt at a chosen
                   request. Left-over processes are killed at teardown.
  run_program(name, args, ...) / start_program(name, args, ...)
                   the same for another program: a name is looked up in the
                   build directory (test drivers such as http_drive), a path
                   is used as it is.
  azure_profile(source, bom=True)
                   writes HOME/.azure/azureProfile.json from a file name in
                   tests/fixtures/azure-cli (copied unchanged), a dict (JSON,
                   with the UTF-8 byte-order mark the Azure CLI writes unless
                   bom=False), text or bytes; returns the path.

The environment of a program run is exactly: HOME, PATH (fake_bin, then
a directory of links to the programs of the system directories less az,
azd and pwsh: see system_bin), HTTPS_PROXY and
SSL_CERT_FILE of `cloud`, AZURE_POD_IDENTITY_AUTHORITY_HOST and the
sanitizer options of the outer environment, then `env` (a value None
removes a variable).

Helpers (import from conftest)
  leaked(cloud, *blobs)  tokens and client secrets of `cloud` found in the
                         given bytes/str (an empty list when none leaked).
  TENANT, SUBSCRIPTION, CLIENT_ID, CLIENT_SECRET, RG, APP: the names the
  fixtures use.
  fakecloud.scenario.apply(cloud, {...}) loads a whole scenario (settings,
  vaults, latency) and returns (env, ["--app", ..., "--rg", ...]).
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

import pytest

TESTS_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPO_DIR = os.path.dirname(TESTS_DIR)
sys.path.insert(0, TESTS_DIR)

from fakecloud import DEFAULT_TENANT, FakeCloud, TestCA  # noqa: E402
from fakecloud.scenario import DEFAULTS  # noqa: E402

TENANT = DEFAULT_TENANT
SUBSCRIPTION = DEFAULTS["subscription"]
CLIENT_ID = DEFAULTS["client_id"]
CLIENT_SECRET = DEFAULTS["client_secret"]
RG = DEFAULTS["resource_group"]
APP = DEFAULTS["app"]

PROFILE_FIXTURES = os.path.join(TESTS_DIR, "fixtures", "azure-cli")
PASSED_THROUGH = ("AZURE_POD_IDENTITY_AUTHORITY_HOST", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                  "LSAN_OPTIONS", "TSAN_OPTIONS")
DEV_TOOLS = ("az", "azd", "pwsh")
SYSTEM_DIRS = ("/usr/local/bin", "/usr/bin", "/bin")


def _interfaces():
    """Interfaces of this process's network namespace. (/sys/class/net
    shows the namespace sysfs was mounted in, not ours, so it is not used.)"""
    names = {name for _, name in socket.if_nameindex()}
    with open("/proc/self/net/dev") as f:
        names |= {line.split(":")[0].strip() for line in f.readlines()[2:] if ":" in line}
    return sorted(names)


def pytest_sessionstart(session):
    found = _interfaces()
    if found != ["lo"]:
        pytest.exit("end-to-end tests must run inside tools/isolated (a network namespace "
                    f"with loopback only); this one has: {', '.join(found)}", returncode=3)
    # A child inherits an ignored SIGINT; a handled one is reset to the
    # default at exec. Make sure programs started here can be interrupted.
    if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.default_int_handler)


def build_dir():
    # Absolute, since programs run in their own working directory.
    return os.path.abspath(os.environ.get("CFGPULL_BUILD_DIR")
                           or os.path.join(REPO_DIR, "build", "default"))


def program_path(name):
    path = os.path.abspath(name) if os.sep in name else os.path.join(build_dir(), name)
    if not os.access(path, os.X_OK):
        pytest.fail(f"{path} is not built (set CFGPULL_BUILD_DIR to the build directory)")
    return path


def needed_libraries(path):
    """The shared libraries an ELF file names as NEEDED."""
    dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                             check=True).stdout
    return [line.split("[")[1].rstrip("]") for line in dynamic.splitlines()
            if "(NEEDED)" in line]


def leaked(cloud, *blobs):
    """Tokens and client secrets of `cloud` that appear in any blob."""
    needles = [t.token for t in cloud.tokens.all()]
    for app in cloud.entra.apps():
        needles += list(app.secrets) + list(app.federated)
    text = b"".join(b if isinstance(b, bytes) else str(b).encode() for b in blobs)
    return [n for n in needles if n and n.encode() in text]


class Run:
    def __init__(self, status, stdout, stderr, duration):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.duration = duration

    @property
    def err(self):
        return self.stderr.decode("utf-8", "replace")

    @property
    def out(self):
        return self.stdout.decode("utf-8", "replace")

    def __repr__(self):
        return (f"Run(status={self.status}, {self.duration:.2f}s, stdout={self.stdout!r}, "
                f"stderr={self.stderr!r})")


class Background:
    """A program running in the background; its output is collected by two
    reader threads."""

    def __init__(self, argv, env, cwd, stdin):
        self.started = time.monotonic()
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.pid = self.proc.pid
        self._cond = threading.Condition()
        self._out, self._err = [], []
        self._readers = [threading.Thread(target=self._read, args=(self.proc.stdout, self._out),
                                          daemon=True),
                         threading.Thread(target=self._read, args=(self.proc.stderr, self._err),
                                          daemon=True)]
        for t in self._readers:
            t.start()
        try:
            self.proc.stdin.write(stdin)
            self.proc.stdin.close()
        except BrokenPipeError:
            pass

    def _read(self, stream, sink):
        while True:
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                return
            with self._cond:
                sink.append(chunk)
                self._cond.notify_all()

    def stderr_so_far(self):
        with self._cond:
            return b"".join(self._err)

    def wait_for_stderr(self, text, timeout=10.0):
        """Blocks until stderr contains text (bytes or str)."""
        needle = text.encode() if isinstance(text, str) else text
        deadline = time.monotonic() + timeout
        with self._cond:
            while needle not in b"".join(self._err):
                left = deadline - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self._readers_alive()):
                    raise TimeoutError(f"{needle!r} not on stderr; got {b''.join(self._err)!r}")
                self._cond.wait(min(left, 0.05))

    def _readers_alive(self):
        return any(t.is_alive() for t in self._readers)

    def send(self, sig):
        self.proc.send_signal(sig)

    def send_sigint(self):
        self.proc.send_signal(signal.SIGINT)

    def wait(self, timeout=30.0):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            pytest.fail(f"{self.proc.args[0]} still running after {timeout}s; stderr: "
                        f"{self.stderr_so_far()!r}")
        for t in self._readers:
            t.join(5)
        duration = time.monotonic() - self.started
        with self._cond:
            return Run(status, b"".join(self._out), b"".join(self._err), duration)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def system_bin(dest, dirs=SYSTEM_DIRS):
    """Fills dest with links to the programs of dirs, less the developer
    tools: for each name the first one a PATH search of dirs would find.
    A machine with the real Azure CLI in /usr/bin keeps sleep, sh and the
    rest, and the tests meet only the fake az (or none). Returns dest."""
    os.makedirs(dest, exist_ok=True)
    taken = set(DEV_TOOLS)
    for d in dirs:
        try:
            names = sorted(os.listdir(d))
        except OSError:
            continue
        for name in names:
            program = os.path.join(d, name)
            if name in taken or not os.path.isfile(program) or not os.access(program, os.X_OK):
                continue
            taken.add(name)
            os.symlink(program, os.path.join(dest, name))
    return dest


@pytest.fixture(scope="session")
def system_bin_dir(tmp_path_factory):
    return system_bin(str(tmp_path_factory.mktemp("system-bin")))


@pytest.fixture(scope="session")
def fake_ca(tmp_path_factory):
    return TestCA(str(tmp_path_factory.mktemp("ca")))


@pytest.fixture
def cloud(fake_ca):
    c = FakeCloud(ca=fake_ca).start()
    yield c
    c.stop()
    if c.errors:
        pytest.fail("the fake cloud itself failed:\n" + "\n".join(c.errors))


@pytest.fixture
def home(tmp_path):
    p = tmp_path / "home"
    p.mkdir()
    return str(p)


@pytest.fixture
def workdir(tmp_path):
    p = tmp_path / "work"
    p.mkdir()
    return str(p)


@pytest.fixture
def fake_bin(tmp_path):
    p = tmp_path / "bin"
    p.mkdir()
    return str(p)


@pytest.fixture
def service_principal(cloud):
    cloud.entra.add_app(CLIENT_ID, TENANT, secret=CLIENT_SECRET)
    return {"AZURE_TENANT_ID": TENANT, "AZURE_CLIENT_ID": CLIENT_ID,
            "AZURE_CLIENT_SECRET": CLIENT_SECRET, "AZURE_SUBSCRIPTION_ID": SUBSCRIPTION}


@pytest.fixture
def program_env(cloud, home, fake_bin, system_bin_dir):
    """Builds the environment of a program run (see the module comment)."""
    def make(extra=None):
        env = {"HOME": home, "PATH": f"{fake_bin}:{system_bin_dir}"}
        env.update(cloud.env())
        for name in PASSED_THROUGH:
            if name in os.environ:
                env[name] = os.environ[name]
        for k, v in (extra or {}).items():
            if v is None:
                env.pop(k, None)
            else:
                env[k] = v
        return env
    return make


@pytest.fixture
def start_program(program_env, workdir):
    started = []

    def start(name, args=(), env=None, cwd=None, stdin=b""):
        bg = Background([program_path(name), *args], program_env(env), cwd or workdir, stdin)
        started.append(bg)
        return bg
    yield start
    for bg in started:
        bg.kill()


@pytest.fixture
def run_program(start_program):
    def run(name, args=(), env=None, timeout=30.0, cwd=None, stdin=b""):
        return start_program(name, args, env=env, cwd=cwd, stdin=stdin).wait(timeout)
    return run


@pytest.fixture
def start_cfgpull(start_program):
    def start(args=(), env=None, cwd=None, stdin=b""):
        return start_program("cfgpull", args, env=env, cwd=cwd, stdin=stdin)
    return start


@pytest.fixture
def run_cfgpull(run_program):
    def run(args=(), env=None, timeout=30.0, cwd=None, stdin=b""):
        return run_program("cfgpull", args, env=env, timeout=timeout, cwd=cwd, stdin=stdin)
    return run


@pytest.fixture
def azure_profile(home):
    def write(source, bom=True):
        d = os.path.join(home, ".azure")
        os.makedirs(d, exist_ok=True)
        path = os.path.join(d, "azureProfile.json")
        if isinstance(source, str) and source.endswith(".json") and os.sep not in source:
            fixture = os.path.join(PROFILE_FIXTURES, source)
            if not os.path.exists(fixture):
                pytest.fail(f"Azure CLI fixture {fixture} is missing")
            shutil.copyfile(fixture, path)
            return path
        if isinstance(source, (dict, list)):
            data = (b"\xef\xbb\xbf" if bom else b"") + json.dumps(source).encode()
        elif isinstance(source, str):
            data = source.encode()
        else:
            data = source
        with open(path, "wb") as f:
            f.write(data)
        return path
    return write
