"""`cfgpull run ... -- COMMAND`: the settings in a command's environment,
through the real binary against the fake cloud. The command is env_dump
(see env_dump.c), which reports the pid, descriptors, signal state and
environment it was started with."""

import os
import shutil
import signal
import subprocess

import pytest

from conftest import APP, RG, SUBSCRIPTION, TENANT, leaked, program_path
from fakecloud import Answer
from run_support import ARM_HOST, LIST_PATH, VAULT_HOST, build_c, check_stderr, ref

DUMP = "env-dump"  # its name on PATH


@pytest.fixture(scope="session")
def env_dump(tmp_path_factory):
    return build_c(tmp_path_factory.mktemp("dump"), "env_dump.c")


@pytest.fixture
def on_path(env_dump, fake_bin):
    """env_dump as DUMP in the first directory of PATH."""
    shutil.copy(env_dump, os.path.join(fake_bin, DUMP))
    return DUMP


class Dump:
    """What env_dump wrote."""

    def __init__(self, stdout):
        fields = stdout.split(b"\0")
        assert fields[-1] == b"", stdout
        fields = fields[:-1]
        split = fields.index(b"env")
        head = dict(f.decode().split("=" if f[:4] in (b"pid=", b"fds=") else ":", 1)
                    for f in fields[:split])
        self.pid = int(head["pid"])
        self.fds = head["fds"].split(",")
        self.blocked = int(head["SigBlk"].strip(), 16)
        self.ignored = int(head["SigIgn"].strip(), 16)
        self.env = fields[split + 1:]

    def variables(self):
        return dict(e.split(b"=", 1) for e in self.env)


def run_args(*flags, command=(DUMP,)):
    return ["run", "--app", APP, "--rg", RG, *flags, "--", *command]


def starting(command, total, secrets, progress=False):
    """The closing line; with --progress, after an empty line."""
    return ["\n"] * progress + [f"Starting {command} with {total} settings "
                                 f"({total - secrets} config, {secrets} secrets)\n"]


AWKWARD = {
    "LINES": "one\ntwo\r\nthree\n",
    "QUOTES": "say \"hi\" and 'bye'",
    "DOLLAR": "$HOME ${PATH} $(id) $",
    "BACKQUOTE": "`id` \\` \\",
    "EMPTY": "",
    "NONASCII": "h\u00e9llo \u20ac \U0001f600 \u65e5\u672c",
    "SPACES": "  lead and trail  ",
    "EQUALS": "a=b==c",
}


def test_values_reach_the_command_exactly_and_nothing_else_is_left(
        cloud, start_cfgpull, program_env, service_principal, workdir, on_path):
    secret = "s3cr\u00eat\nwith `quotes` \"and\" $dollars"
    cloud.keyvault.add_vault(VAULT_HOST, TENANT).set_secret("db", secret)
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {**AWKWARD, "NULL": None, "DB": ref("db")},
                         connection_strings={"main": ("SQLServer", "Server=x;Password=$p"),
                                             "cache": ("RedisCache", "redis:6379")})

    proc = start_cfgpull(run_args("--connection-strings", "--progress"), env=service_principal)
    run = proc.wait()
    assert run.status == 0, run
    dump = Dump(run.stdout)

    # The command is cfgpull's own process, with nothing of cfgpull's open,
    # and nothing was written.
    assert dump.pid == proc.pid
    assert dump.fds == ["0", "1", "2"]
    assert os.listdir(workdir) == []

    # Exactly the environment cfgpull was given, plus the settings;
    # connection strings under the names App Service gives them.
    want = {k.encode(): v.encode() for k, v in program_env(service_principal).items()}
    want.update({k.encode(): v.encode() for k, v in AWKWARD.items()})
    want.update({b"NULL": b"", b"DB": secret.encode(),
                 b"SQLCONNSTR_main": b"Server=x;Password=$p",
                 b"REDISCACHECONNSTR_cache": b"redis:6379"})
    assert dump.variables() == want
    assert len(dump.env) == len(want)

    names = sorted(list(AWKWARD) + ["NULL", "REDISCACHECONNSTR_cache", "SQLCONNSTR_main"])
    check_stderr(run.err, [f"  {n}\n" for n in names],
                 unordered=["  DB (secret)\n"], last=starting(DUMP, len(names) + 1, 1, True))
    # The secret travels only in the environment; so do the tokens (the
    # client secret is the inherited environment's own).
    assert secret.encode() not in run.stderr
    assert leaked(cloud, run.stderr) == []
    assert [t.token for t in cloud.tokens.all() if t.token.encode() in run.stdout] == []


# A parent that starts cfgpull with some signals ignored and some blocked:
# the command finds them exactly so, whatever cfgpull set for itself
# meanwhile (SIGPIPE ignored, handlers for SIGINT, SIGTERM and SIGHUP).
# The parent also leaves a descriptor open for cfgpull, which the command
# does not get: it has 0, 1 and 2 only.
PARENT = """
import os, signal, sys
os.set_inheritable(os.open("/dev/null", os.O_RDONLY), True)
ignored, blocked = ({getattr(signal, n) for n in a.split(",") if n} for a in sys.argv[1:3])
for sig in (signal.SIGPIPE, signal.SIGXFSZ, signal.SIGINT):
    signal.signal(sig, signal.SIG_DFL)
for sig in ignored:
    signal.signal(sig, signal.SIG_IGN)
signal.pthread_sigmask(signal.SIG_SETMASK, blocked)
os.execv(sys.argv[3], sys.argv[3:])
"""


def bits(names):
    return sum(1 << (getattr(signal, n) - 1) for n in names)


@pytest.mark.parametrize("ignored, blocked", [
    ([], []),
    (["SIGPIPE", "SIGUSR1", "SIGTERM", "SIGHUP", "SIGINT"], []),
    ([], ["SIGUSR2", "SIGTERM", "SIGINT", "SIGHUP", "SIGPIPE"]),
    (["SIGUSR1", "SIGINT"], ["SIGUSR2", "SIGHUP"]),
], ids=["defaults", "ignored", "blocked", "both"])
def test_signal_state_is_the_one_cfgpull_was_started_with_and_no_descriptor_passes(
        cloud, run_program, service_principal, on_path, ignored, blocked):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"})
    run = run_program("/usr/bin/python3", ["-c", PARENT, ",".join(ignored), ",".join(blocked),
                                           program_path("cfgpull"), *run_args()],
                      env=service_principal)
    assert run.status == 0, run
    dump = Dump(run.stdout)
    assert (hex(dump.ignored), hex(dump.blocked)) == (hex(bits(ignored)), hex(bits(blocked)))
    assert dump.fds == ["0", "1", "2"]


@pytest.mark.parametrize("status", [0, 3, 255])
def test_the_commands_exit_status_is_the_runs(cloud, run_cfgpull, service_principal, on_path,
                                              status):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"})
    run = run_cfgpull(run_args(command=(DUMP, "exit", str(status))), env=service_principal)
    assert run.status == status, run
    assert Dump(run.stdout).variables()[b"A"] == b"1"


def test_a_signal_reaches_the_command_and_ends_the_run(cloud, start_cfgpull, service_principal,
                                                      on_path):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"})
    proc = start_cfgpull(run_args(command=(DUMP, "wait")), env=service_principal)
    proc.wait_for_stderr("ready\n")
    proc.send(signal.SIGTERM)
    run = proc.wait()
    assert run.status == -signal.SIGTERM, run
    assert Dump(run.stdout).pid == proc.pid


def test_the_command_is_found_on_the_inherited_path_not_a_settings_one(
        cloud, run_cfgpull, service_principal, program_env, on_path, tmp_path):
    # A PATH setting neither chooses the command nor reaches it.
    decoys = tmp_path / "decoys"
    decoys.mkdir()
    (decoys / DUMP).write_text("#!/bin/sh\necho decoy\n")
    (decoys / DUMP).chmod(0o755)
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"PATH": str(decoys)})
    run = run_cfgpull(run_args(), env=service_principal)
    assert run.status == 0, run
    assert Dump(run.stdout).variables()[b"PATH"] == program_env()["PATH"].encode()


def test_commands_that_cannot_start(cloud, run_cfgpull, service_principal, workdir, fake_bin,
                                    tmp_path):
    plain = tmp_path / "plain-file"
    plain.write_text("#!/bin/sh\nexit 0\n")
    plain.chmod(0o644)
    (tmp_path / "dir").mkdir()
    shutil.copy(plain, os.path.join(fake_bin, "not-executable"))
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"})
    cases = [
        ("no-such-command", 127, "command not found"),
        ("/nonexistent/bin/tool", 127, "no such file or directory"),
        (str(plain), 126, "permission denied"),
        (str(tmp_path / "dir"), 126, "permission denied"),
        ("not-executable", 126, "permission denied"),
    ]
    for command, status, reason in cases:
        run = run_cfgpull(run_args(command=(command, "arg")), env=service_principal)
        assert run.status == status, (command, run)
        check_stderr(run.err, starting(command, 1, 0)
                     + [f"Failed to run {command}: {reason}\n"])
        assert run.stdout == b""
    assert os.listdir(workdir) == []


@pytest.mark.parametrize("preserve, want", [(False, b"from-app"), (True, b"from-shell")])
def test_settings_win_over_inherited_variables_unless_preserved(
        cloud, run_cfgpull, service_principal, on_path, preserve, want):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"FOO": "from-app", "NEW": "n"})
    flags = ["--preserve-env"] if preserve else []
    run = run_cfgpull(run_args(*flags), env={**service_principal, "FOO": "from-shell"})
    assert run.status == 0, run
    dump = Dump(run.stdout)
    assert [e for e in dump.env if e.startswith(b"FOO=")] == [b"FOO=" + want]
    assert dump.variables()[b"NEW"] == b"n"
    assert run.err.endswith(starting(DUMP, 1 if preserve else 2, 0)[0])


@pytest.mark.parametrize("strict", [False, True])
def test_an_unresolved_reference_under_strict_never_starts_the_command(
        cloud, run_cfgpull, service_principal, workdir, on_path, strict):
    cloud.keyvault.add_vault(VAULT_HOST, TENANT).set_secret("there", "v")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1", "GONE": ref("gone"),
                                                 "THERE": ref("there")})
    run = run_cfgpull(run_args(*(["--strict"] if strict else [])), env=service_principal)
    if strict:
        assert (run.status, run.stdout) == (1, b""), run
        assert run.err.endswith("Failed to resolve 1 of 2 Key Vault references; the command was "
                                "not started\n"), run
    else:
        assert run.status == 0, run
        got = Dump(run.stdout).variables()
        assert (got[b"GONE"], got[b"THERE"]) == (ref("gone").encode(), b"v")
    assert os.listdir(workdir) == []


def test_names_and_values_no_environment_carries_are_skipped(cloud, run_cfgpull,
                                                             service_principal, on_path):
    cloud.keyvault.add_vault(VAULT_HOST, TENANT).set_secret("nul", "x\0y")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {
        "": "e", "K=V": "x", "N\0UL": "z", "V": "a\0b", "OK": "1", "S": ref("nul")})
    run = run_cfgpull(run_args(), env=service_principal)
    assert run.status == 0, run
    check_stderr(run.err, [
        '  "" (skipped: an environment variable name cannot be empty)\n',
        '  "K=V" (skipped: an environment variable name cannot hold "=")\n',
        '  "N\\x00UL" (skipped: an environment variable name cannot hold a NUL byte)\n',
        ], last=[
        '  "S" (skipped: an environment variable cannot hold a NUL byte)\n',
        '  "V" (skipped: an environment variable cannot hold a NUL byte)\n',
        ] + starting(DUMP, 1, 0))
    got = Dump(run.stdout).variables()
    assert got[b"OK"] == b"1"
    assert not {b"", b"K", b"N", b"V", b"S"} & set(got)


def test_names_the_shells_act_on_stay_out_whatever_preserve_env_says(
        cloud, run_cfgpull, service_principal, on_path, workdir):
    marker = os.path.join(workdir, "ran")
    startup = os.path.join(workdir, "startup.sh")
    with open(startup, "w") as f:
        f.write(f"touch {marker}\n")
    special = {"BASH_ENV": startup, "ENV": startup, "LD_PRELOAD": "/nonexistent/evil.so",
               "BASH_FUNC_true%%": f"() {{ touch {marker}; }}", "SHELLOPTS": "xtrace",
               "PS4": f"$(touch {marker})"}
    # Options a program reads are ordinary App Service settings.
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, dict(special, NODE_OPTIONS="--max-old-space-size=64",
                                                     GREETING="hi"))
    skipped = sorted(f'  "{n}" (skipped: a variable the shell or the program loader acts on)\n'
                     for n in special)
    for preserve in ([], ["--preserve-env"]):
        run = run_cfgpull(run_args(*preserve), env={**service_principal, "ENV": "/mine"})
        assert run.status == 0, run
        lines = run.err.splitlines(keepends=True)
        assert sorted(line for line in lines if "skipped" in line) == skipped, run
        assert lines[-1] == starting(DUMP, 2, 0)[-1], run
        got = Dump(run.stdout).variables()
        assert (got[b"GREETING"], got[b"NODE_OPTIONS"]) == (b"hi", b"--max-old-space-size=64")
        assert not {b"BASH_ENV", b"LD_PRELOAD", b"BASH_FUNC_true%%", b"SHELLOPTS", b"PS4"} & set(got)
        # The user's own variable of such a name is the user's business.
        assert got[b"ENV"] == b"/mine"

    # Every bash the command starts runs nothing of the settings'.
    run = run_cfgpull(run_args(command=("bash", "-c", "true; bash -c true")),
                      env=service_principal)
    assert run.status == 0, run
    assert not os.path.exists(marker)


@pytest.mark.parametrize("strict", [False, True])
def test_values_no_environment_carries_fail_under_strict(cloud, run_cfgpull, service_principal,
                                                        on_path, strict):
    # 32 pages, with 4 KiB pages: "BIG=" and the value one byte over it.
    big = "x" * (32 * 4096 - len("BIG="))
    cloud.keyvault.add_vault(VAULT_HOST, TENANT).set_secret("nul", "x\0y")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"OK": "1", "BIG": big, "S": ref("nul"),
                                                 "FITS": big[:-1 - len("FITS") + len("BIG")]})
    # With the per-setting lines, to show what was read before it was skipped.
    run = run_cfgpull(run_args("--progress", *(["--strict"] if strict else [])),
                      env=service_principal)
    skips = ['  "BIG" (skipped: NAME=value is 131072 bytes, over the 131071 one environment '
             'variable can hold)\n',
             '  "S" (skipped: an environment variable cannot hold a NUL byte)\n']
    if strict:
        check_stderr(run.err, ["  BIG\n", "  FITS\n", "  OK\n"], unordered=["  S (secret)\n"],
                     last=skips + ["Failed to carry 2 of 4 settings; the command was not "
                                   "started\n"])
        assert (run.status, run.stdout) == (1, b""), run
    else:
        assert run.status == 0, run
        check_stderr(run.err, ["  BIG\n", "  FITS\n", "  OK\n"], unordered=["  S (secret)\n"],
                     last=skips + starting(DUMP, 2, 0, True))
        got = Dump(run.stdout).variables()
        assert len(b"FITS=" + got[b"FITS"]) == 32 * 4096 - 1
        assert b"BIG" not in got and b"S" not in got


@pytest.mark.parametrize("closed, fds, status", [
    ("0<&-", ["1", "2"], 0),
    ("2>&-", ["0", "1"], 0),
    # env_dump cannot write what it was given: it ends with 99.
    ("1>&-", None, 99),
], ids=["stdin", "stderr", "stdout"])
def test_a_closed_standard_stream_reaches_the_command_closed(cloud, program_env,
                                                             service_principal, on_path, workdir,
                                                             closed, fds, status):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"})
    proc = subprocess.run(["/bin/sh", "-c", f'exec "$0" "$@" {closed}', program_path("cfgpull"),
                           *run_args()], env=program_env(service_principal), cwd=workdir,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    assert proc.returncode == status, proc
    if fds is not None:
        assert Dump(proc.stdout).fds == fds


def test_an_interrupt_before_the_command_ends_the_run_as_an_export(
        cloud, start_cfgpull, service_principal, on_path):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"})
    cloud.route(ARM_HOST, "POST", LIST_PATH, Answer.hanging())
    proc = start_cfgpull(run_args(), env=service_principal)
    cloud.log.wait_for(host=ARM_HOST, path=LIST_PATH)
    proc.send_sigint()
    run = proc.wait(timeout=15)
    assert (run.status, run.err, run.stdout) == (
        1, "Failed to list app settings: context canceled\n", b""), run


@pytest.fixture(scope="session")
def threads_at_exec(tmp_path_factory):
    """A preload library that counts cfgpull's threads at the command's
    exec (see threads_at_exec.c)."""
    return build_c(tmp_path_factory.mktemp("threads"), "threads_at_exec.c", shared=True)


def test_only_the_main_thread_is_left_at_the_exec(cloud, run_cfgpull, service_principal,
                                                  on_path, threads_at_exec, tmp_path):
    # Resolution workers, the interrupt watcher and the deadline timer have
    # all run by then.
    program = os.path.join(os.path.dirname(os.path.realpath(program_path("cfgpull"))), "..",
                           "libexec", "cfgpull", "cfgpull")
    with open(program, "rb") as f:
        if b"__tsan_init" in f.read():
            pytest.skip("ThreadSanitizer's runtime keeps a thread of its own")
    cloud.keyvault.add_vault(VAULT_HOST, TENANT).set_secret("s", "v")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {f"S{i}": ref("s") for i in range(12)})
    count = tmp_path / "threads"
    # AddressSanitizer's runtime wants to come first; the library only
    # wraps execvpe.
    asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    run = run_cfgpull(run_args(), env={**service_principal, "LD_PRELOAD": threads_at_exec,
                                       "THREADS_AT_EXEC": str(count), "ASAN_OPTIONS": asan})
    assert run.status == 0, run
    assert Dump(run.stdout).variables()[b"S11"] == b"v"
    assert count.read_text() == "1\n"
