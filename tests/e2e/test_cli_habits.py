"""Whole runs with the flags Azure CLI users and pipelines reach for: az's
names for --app and --rg, --subscription by id or by name, name filters,
--quiet, and the status line on a terminal, read through a real
pseudo-terminal and replayed on a tiny terminal model."""

import fcntl
import json
import os
import re
import select
import shlex
import shutil
import struct
import subprocess
import termios
import time

import pytest

from conftest import APP, RG, SUBSCRIPTION, TENANT, program_path
from fakecloud import Answer
from run_support import (ARM_HOST, LIST_PATH, VAULT_HOST, app_args, calls, check_stderr,
                         ended_soon, fake_az, file_state, ref, summary)

SITE = f"/subscriptions/{SUBSCRIPTION}/resourceGroups/{RG}/providers/Microsoft.Web/sites/{APP}"
CS_PATH = f"{SITE}/config/connectionstrings/list"
ONE = "99999999-8888-7777-6666-555555555555"  # "Fake Subscription One", the default
TWO = "44444444-3333-2222-1111-000000000000"  # "Fake Subscription Two"


def list_path(sub=SUBSCRIPTION, rg=RG, app=APP):
    return (f"/subscriptions/{sub}/resourceGroups/{rg}/providers/Microsoft.Web/sites/{app}"
            "/config/appsettings/list")


def listed(cloud):
    return [path for _, _, path in calls(cloud, ARM_HOST)]


# --- az's flag names --------------------------------------------------------

@pytest.mark.parametrize("args, rg, app", [
    (["-g", RG, "-n", APP], RG, APP),
    (["--resource-group", RG, "--name", APP], RG, APP),
    (["--resource-group=" + RG, "-name=" + APP], RG, APP),
    # The last occurrence wins, whichever name it uses.
    (["--rg", "other-rg", "-g", RG, "--app", "other", "--name", APP], RG, APP),
    (["-g", "other-rg", "--rg", RG, "-n", "other", "--app", APP], RG, APP),
    (["--rg", RG, "--resource-group", "other-rg", "-n", APP, "--name", "other"], "other-rg",
     "other"),
])
def test_az_names_for_app_and_resource_group(cloud, run_cfgpull, service_principal, workdir,
                                             args, rg, app):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"})
    run = run_cfgpull(args, env=service_principal)
    assert listed(cloud) == [list_path(rg=rg, app=app)]
    if (rg, app) == (RG, APP):
        assert run.status == 0, run
        assert file_state(os.path.join(workdir, ".env")) == (b"A=1\n", 0o600)
    else:
        assert run.status == 1, run


def test_an_empty_alias_value_is_a_missing_flag(cloud, run_cfgpull, service_principal):
    run = run_cfgpull(["-g", RG, "--name="], env=service_principal)
    assert run.status == 1, run
    assert run.err.startswith("cfgpull — ")
    assert cloud.log.requests() == []


# --- --subscription ---------------------------------------------------------

@pytest.mark.parametrize("flag, sub", [
    (TWO, TWO),
    ("ABCDEF01-2345-6789-abcd-ef0123456789", "ABCDEF01-2345-6789-abcd-ef0123456789"),
    ("Fake Subscription Two", TWO),
    ("fake SUBSCRIPTION two", TWO),
    ("FAKE SUBSCRIPTION ONE", ONE),
])
def test_subscription_flag_wins_over_variable_and_profile(cloud, run_cfgpull, azure_profile,
                                                           service_principal, flag, sub):
    # The variable and the profile's default both name another subscription.
    azure_profile("azureProfile.after_login.json")
    env = {**service_principal, "AZURE_SUBSCRIPTION_ID": "00000000-0000-0000-0000-000000000000"}
    run = run_cfgpull(app_args() + ["--subscription", flag], env=env)
    assert listed(cloud) == [list_path(sub=sub)], run


def test_subscription_name_in_the_config_dir_of_azure_cli(cloud, run_cfgpull, service_principal,
                                                          tmp_path, workdir):
    config = tmp_path / "az-config"
    config.mkdir()
    profile = {"subscriptions": [
        {"id": TWO, "name": "Prod", "isDefault": True, "environmentName": "AzureCloud"},
        # Another cloud's subscription of the same name is not this one.
        {"id": ONE, "name": "prod", "isDefault": False, "environmentName": "AzureChinaCloud"},
    ]}
    (config / "azureProfile.json").write_bytes(b"\xef\xbb\xbf" + json.dumps(profile).encode())
    cloud.arm.add_webapp(TWO, RG, APP, {"A": "1"})
    run = run_cfgpull(app_args() + ["--subscription=PROD"],
                      env={**service_principal, "AZURE_CONFIG_DIR": str(config)})
    assert run.status == 0, run
    assert listed(cloud) == [list_path(sub=TWO)]


@pytest.mark.parametrize("entries, name, message", [
    ([{"id": ONE, "name": "Dev", "isDefault": True}], "Prod",
     'no subscription named "Prod" in {path} (run \'az account list\')'),
    ([{"id": ONE, "name": "Dev"}, {"id": TWO, "name": "dev", "isDefault": True}], "DEV",
     '2 subscriptions named "DEV" in {path} (name it by its id)'),
    # Not an id: one letter short.
    ([{"id": ONE, "name": "Dev", "isDefault": True}], ONE[:-1],
     'no subscription named "' + ONE[:-1] + '" in {path} (run \'az account list\')'),
])
def test_subscription_name_not_found_or_ambiguous(cloud, run_cfgpull, azure_profile,
                                                  service_principal, workdir, entries, name,
                                                  message):
    path = azure_profile({"subscriptions": entries})
    run = run_cfgpull(app_args() + ["--subscription", name], env=service_principal)
    assert (run.status, run.err) == (
        1, "Failed to detect subscription: " + message.format(path=path) + "\n"), run
    assert cloud.log.requests() == []
    assert os.listdir(workdir) == []


def test_subscription_name_without_a_profile(cloud, run_cfgpull, home, service_principal):
    run = run_cfgpull(app_args() + ["--subscription", "Prod"], env=service_principal)
    path = os.path.join(home, ".azure", "azureProfile.json")
    assert run.status == 1, run
    assert run.err.startswith(f"Failed to detect subscription: cannot read {path}: "), run
    assert run.err.endswith(" (run 'az login' first)\n"), run


# --- --only and --exclude ---------------------------------------------------

@pytest.fixture
def filtered_app(cloud):
    vault = cloud.keyvault.add_vault(VAULT_HOST)
    for name in ("api-key", "db-pass", "cache-key"):
        vault.set_secret(name, name + "-value")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {
        "API_KEY": ref("api-key"), "API_URL": "https://api", "DB_PASS": ref("db-pass"),
        "CACHE_KEY": ref("cache-key"), "WEBSITE_NODE_DEFAULT_VERSION": "~20",
        "WEBSITE_RUN_FROM_PACKAGE": "1", "LOG": "info",
    }, connection_strings={"main": ("SQLAzure", "Server=m"), "side": ("Custom", "x")})


@pytest.mark.parametrize("flags, plain, secrets, content", [
    (["--exclude", "WEBSITE_*"], ["API_URL", "LOG"], ["API_KEY", "CACHE_KEY", "DB_PASS"],
     b"API_KEY=api-key-value\nAPI_URL=https://api\nCACHE_KEY=cache-key-value\n"
     b"DB_PASS=db-pass-value\nLOG=info\n"),
    (["--only", "API_*", "--only", "LO?", "--exclude", "*_KEY"], ["API_URL", "LOG"], [],
     b"API_URL=https://api\nLOG=info\n"),
    (["--only", "[CD]*", "--exclude", "*_PASS"], [], ["CACHE_KEY"], b"CACHE_KEY=cache-key-value\n"),
    (["--only", "nothing*"], [], [], b"\n"),
    # Connection strings are matched under their prefixed names.
    (["--connection-strings", "--only", "SQL*CONNSTR_*", "--only", "DB_*"],
     ["SQLAZURECONNSTR_main"], ["DB_PASS"],
     b"DB_PASS=db-pass-value\nSQLAZURECONNSTR_main=Server=m\n"),
    (["--connection-strings", "--exclude", "*CONNSTR_side", "--exclude", "[!S]*"],
     ["SQLAZURECONNSTR_main"], [], b"SQLAZURECONNSTR_main=Server=m\n"),
])
def test_filters_choose_what_is_resolved_written_and_counted(cloud, run_cfgpull, service_principal,
                                                             filtered_app, workdir, flags, plain,
                                                             secrets, content):
    run = run_cfgpull(app_args() + flags, env=service_principal)
    assert run.status == 0, run
    check_stderr(run.err, [f"  {n}\n" for n in plain], [f"  {n} (secret)\n" for n in secrets],
                 summary(len(plain) + len(secrets), len(secrets), ".env"))
    assert file_state(os.path.join(workdir, ".env")) == (content, 0o600)
    # A reference left out is never asked for.
    asked = sorted(r.path.split("/")[2] for r in cloud.log.requests(host=VAULT_HOST)
                   if r.authorization)
    assert asked == sorted(n.lower().replace("_", "-") for n in secrets)
    if not secrets:
        assert cloud.log.requests(host=VAULT_HOST) == []


# --- --quiet ----------------------------------------------------------------

@pytest.mark.parametrize("flag", ["--quiet", "-q"])
def test_quiet_leaves_only_the_summary(cloud, run_cfgpull, service_principal, workdir, flag):
    cloud.keyvault.add_vault(VAULT_HOST).set_secret("s", "v")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1", "S": ref("s"), "GONE": ref("gone")})
    run = run_cfgpull(app_args() + [flag], env=service_principal)
    assert (run.status, run.err) == (0, "".join(summary(3, 2, ".env"))), run
    content = file_state(os.path.join(workdir, ".env"))[0]
    assert content.startswith(b"A=1\nGONE=") and content.endswith(b"\nS=v\n"), content


def test_quiet_keeps_skipped_names_and_warnings(cloud, run_cfgpull, service_principal):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1", "BAD=NAME": "x",
                                                 "SQLCONNSTR_db": "setting"},
                         connection_strings={"db": ("SQLServer", "cs")})
    run = run_cfgpull(app_args() + ["-q", "--connection-strings"], env=service_principal)
    assert run.status == 0, run
    assert run.err.splitlines(keepends=True) == [
        'Skipping connection string "db": an app setting is named "SQLCONNSTR_db"\n',
        '  "BAD=NAME" (skipped: the name cannot be written to a dotenv file)\n',
    ] + summary(2, 0, ".env")


# --- the status line on a terminal -----------------------------------------

class Screen:
    """A terminal that knows printable text, CR, LF and erase-line (ESC [ K)
    and nothing else: any other control byte fails the test. A tab is kept
    as the character it is, as a pipe's reader sees it."""

    def __init__(self):
        self.rows = [""]
        self.col = 0

    def feed(self, data):
        text = data.decode("utf-8")
        i = 0
        while i < len(text):
            c = text[i]
            if text.startswith("\x1b[K", i):
                row = self.rows[-1]
                self.rows[-1] = row[:self.col]
                i += 3
                continue
            assert c in "\r\n\t" or c >= " ", f"control byte {c!r} at {i}: {text!r}"
            if c == "\r":
                self.col = 0
            elif c == "\n":
                self.rows.append("")
                self.col = 0
            else:
                row = self.rows[-1].ljust(self.col)
                self.rows[-1] = row[:self.col] + c + row[self.col + 1:]
                self.col += 1
            i += 1
        return self

    def text(self):
        return "\n".join(self.rows)


def run_on_terminal(program_env, workdir, args, env, columns=80, stdout_too=False):
    """Runs cfgpull with stderr (and, `stdout_too`, stdout) on a new
    pseudo-terminal of that width; returns (status, every byte the terminal
    got, seconds taken)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    started = time.monotonic()
    proc = subprocess.Popen([program_path("cfgpull"), *args], env=program_env(env), cwd=workdir,
                            stdin=subprocess.DEVNULL,
                            stdout=slave if stdout_too else subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    got = b""
    try:
        while True:
            ready, _, _ = select.select([master], [], [], 30)
            assert ready, f"no output for 30 s: {got!r}"
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: the last holder of the terminal has gone
                break
            if not chunk:
                break
            got += chunk
    finally:
        os.close(master)
    status = proc.wait(30)
    return status, got, time.monotonic() - started


def draws(got):
    """The status texts drawn, in order."""
    return re.findall(rb"\r([^\r\n\x1b]+)\x1b\[K", got)


def az_for_arm(cloud, fake_bin, tmp_path, sleep):
    token = cloud.tokens.register("fkt-cli-arm", "https://management.azure.com/.default",
                                  tenant=TENANT)
    return {**fake_az(fake_bin, tmp_path / "tools", sleep=str(sleep),
                      out=json.dumps({"accessToken": token.token, "expires_on": 4070908800})),
            "AZURE_TOKEN_CREDENTIALS": "dev", "AZURE_SUBSCRIPTION_ID": SUBSCRIPTION,
            "TERM": "xterm"}


@pytest.mark.parametrize("columns, shown", [(80, "signing in with AzureCLICredential"),
                                            (20, "signing in with Azu")])
def test_status_line_during_a_slow_sign_in(cloud, program_env, run_cfgpull, fake_bin, tmp_path,
                                           workdir, columns, shown):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"B": "2", "A": "1"})
    env = az_for_arm(cloud, fake_bin, tmp_path, sleep=1.5)
    status, got, _ = run_on_terminal(program_env, workdir, app_args(), env, columns)
    assert status == 0, got
    # Shown while the Azure CLI was busy, before the first line; cut to
    # the terminal's width.
    assert 0 <= got.find(f"\r{shown}\x1b[K".encode()) < got.find(b"  A"), got
    assert all(len(d) < columns for d in draws(got)), got
    os.remove(os.path.join(workdir, ".env"))
    piped = run_cfgpull(app_args(), env=env)
    assert piped.err == "  A\n  B\n" + "".join(summary(2, 0, ".env"))
    assert Screen().feed(got).text() == piped.err


def test_status_line_erased_before_a_failure(cloud, program_env, run_cfgpull, fake_bin, tmp_path,
                                             workdir):
    env = az_for_arm(cloud, fake_bin, tmp_path, sleep=0.5)
    with open(tmp_path / "tools" / "az.rc", "w") as f:
        f.write("1")
    status, got, _ = run_on_terminal(program_env, workdir, app_args(), env)
    assert status == 1, got
    assert b"signing in with AzureCLICredential" in got
    piped = run_cfgpull(app_args(), env=env)
    assert piped.err.startswith("Failed to list app settings: "), piped
    assert Screen().feed(got).text() == piped.err
    # Nothing drawn again after the failure.
    assert got.replace(b"\r\n", b"\n").endswith(b"\r\x1b[K" + piped.stderr), got


def test_status_line_while_vaults_answer_slowly(cloud, program_env, service_principal, workdir):
    names = [f"S{i:02d}" for i in range(12)]
    vault = cloud.keyvault.add_vault(VAULT_HOST, latency=0.4)
    for n in names:
        vault.set_secret(n.lower(), "v")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP,
                         {"PLAIN": "p", **{n: ref(n.lower()) for n in names}})
    env = {**service_principal, "TERM": "xterm-256color"}
    status, got, took = run_on_terminal(program_env, workdir, app_args(), env)
    assert status == 0, got
    shown = draws(got)
    assert b"resolving 0 of 12 references" in shown, shown
    assert [d for d in shown if re.fullmatch(rb"resolving (1[0-2]|[1-9]) of 12 references", d)], \
        shown
    # At most ten draws a second.
    assert len(shown) <= 10 * took + 1, (len(shown), took)
    check_stderr(Screen().feed(got).text(), ["  PLAIN\n"], [f"  {n} (secret)\n" for n in names],
                 summary(13, 12, ".env"))


TMUX = shutil.which("tmux", path="/usr/bin:/bin")


class Tmux:
    """A tmux server of the test's own with one window running `argv`."""

    def __init__(self, tmp_path, argv, env, cwd, columns):
        self.base = [TMUX, "-S", str(tmp_path / "tmux.sock"), "-f", "/dev/null"]
        command = shlex.join(["env", "-i", *(f"{k}={v}" for k, v in env.items()), *argv])
        self.tmux("new-session", "-d", "-s", "t", "-x", str(columns), "-y", "40", "-c", cwd,
                  command)
        # Keep the size the test sets, attached client or not.
        self.tmux("set-option", "-t", "t", "window-size", "manual")

    def tmux(self, *args):
        return subprocess.run([*self.base, *args], check=True, capture_output=True,
                              timeout=10).stdout.decode()

    def resize(self, columns):
        self.tmux("resize-window", "-t", "t", "-x", str(columns))

    def screen(self):
        """The window's lines, each wrapped line joined again, without
        trailing blanks."""
        text = self.tmux("capture-pane", "-p", "-J", "-t", "t")
        return [line.rstrip() for line in text.rstrip("\n").split("\n")]

    def close(self):
        subprocess.run([*self.base, "kill-server"], capture_output=True, timeout=10)


@pytest.fixture
def tmux(tmp_path):
    if TMUX is None:
        pytest.skip("tmux is not installed")
    made = []

    def start(*args, **kwargs):
        made.append(Tmux(tmp_path, *args, **kwargs))
        return made[-1]
    yield start
    for t in made:
        t.close()


def test_a_window_made_narrower_gets_a_shorter_status_line(cloud, program_env, service_principal,
                                                           workdir, tmux):
    # Wide while the listing waits, narrow from then on: every later draw
    # must fit the narrow window, so that each erase takes all of it and
    # the screen ends as a pipe's lines.
    names = [f"S{i:02d}" for i in range(12)]
    vault = cloud.keyvault.add_vault(VAULT_HOST, latency=0.3)
    for n in names:
        vault.set_secret(n.lower(), "v")
    settings = {"A": "1", **{n: ref(n.lower()) for n in names}}
    listed = cloud.gate()
    cloud.route(ARM_HOST, "POST", LIST_PATH, Answer.hanging(listed, body={"properties": settings}))
    env = program_env({**service_principal, "TERM": "screen"})
    window = tmux(["sh", "-c", '"$0" "$@"; echo "status $?"; exec sleep 600',
                   program_path("cfgpull"), *app_args()], env, workdir, 80)
    cloud.log.wait_for(host=ARM_HOST, path=LIST_PATH)
    assert ended_soon(lambda: "listing app settings" in window.screen()), window.screen()
    # Wider than that line, narrower than "resolving 0 of 12 references".
    window.resize(24)
    listed.release()
    assert ended_soon(lambda: "status 0" in window.screen(), timeout=20), window.screen()
    lines = window.screen()
    lines = lines[:lines.index("status 0") + 1]
    want = ["  A"] + sorted(f"  {n} (secret)" for n in names) + [
        "", "Wrote 13 settings (1 config, 12 secrets) to .env", "status 0"]
    assert [lines[0]] + sorted(lines[1:13]) + lines[13:] == want, lines


def test_content_on_the_same_terminal_starts_on_a_clean_line(cloud, program_env, run_cfgpull,
                                                              service_principal, workdir):
    # Nothing is printed between the listing and the content: the status
    # line must be gone before the content comes.
    cloud.arm.latency = 0.3
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1", "B": "2"})
    args = app_args("-") + ["--format", "json", "--only", "C*"]
    status, got, _ = run_on_terminal(program_env, workdir, args,
                                     {**service_principal, "TERM": "xterm"}, stdout_too=True)
    assert status == 0, got
    assert b"\rlisting app settings\x1b[K" in got
    piped = run_cfgpull(args, env=service_principal)
    assert piped.err == "".join(summary(0, 0, "standard output"))
    assert Screen().feed(got).text() == piped.out + piped.err


@pytest.mark.parametrize("term, flags", [("dumb", []), (None, []), ("xterm", ["--quiet"])])
def test_no_status_line_on_a_dumb_terminal_or_when_quiet(cloud, program_env, service_principal,
                                                         workdir, term, flags):
    cloud.keyvault.add_vault(VAULT_HOST, latency=0.3).set_secret("s", "v")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1", "S": ref("s")})
    status, got, _ = run_on_terminal(program_env, workdir, app_args() + flags,
                                        {**service_principal, "TERM": term})
    assert status == 0, got
    want = "".join(summary(2, 1, ".env")) if flags else "  A\n  S (secret)\n" + "".join(
        summary(2, 1, ".env"))
    assert got.replace(b"\r\n", b"\n") == want.encode()


# --- the same flags with cfgpull run ---------------------------------------

SHOW = 'printf "%s|%s|%s|%s" "${API_URL-unset}" "${API_KEY-unset}" "${DB_PASS-unset}" ' \
       '"${WEBSITE_RUN_FROM_PACKAGE-unset}"; echo child >&2'


def test_run_takes_the_same_flags(cloud, run_cfgpull, azure_profile, service_principal,
                                  filtered_app):
    azure_profile("azureProfile.after_login.json")
    env = {**service_principal, "AZURE_SUBSCRIPTION_ID": "00000000-0000-0000-0000-000000000000"}
    run = run_cfgpull(["run", "-g", RG, "-n", APP, "--subscription", "fake subscription ONE",
                       "-q", "--only", "API_*", "--only", "DB_*", "--exclude", "DB_*", "--",
                       "sh", "-c", SHOW], env=env)
    assert run.status == 0, run
    assert run.out == "https://api|api-key-value|unset|unset"
    assert run.err == "Starting sh with 2 settings (1 config, 1 secrets)\nchild\n"
    assert listed(cloud) == [LIST_PATH]
    assert [r.path.split("/")[2] for r in cloud.log.requests(host=VAULT_HOST)
            if r.authorization] == ["api-key"]


def test_run_erases_the_status_line_before_the_command_starts(cloud, program_env, run_cfgpull,
                                                              service_principal, workdir):
    vault = cloud.keyvault.add_vault(VAULT_HOST, latency=0.3)
    vault.set_secret("api-key", "k")
    vault.set_secret("cache-key", "c")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"API_KEY": ref("api-key"), "API_URL": "u",
                                                 "CACHE_KEY": ref("cache-key"), "LOG": "x"})
    args = ["run", "-g", RG, "-n", APP, "--only", "[AC]*", "--", "sh", "-c", SHOW]
    status, got, _ = run_on_terminal(program_env, workdir, args,
                                     {**service_principal, "TERM": "xterm"})
    assert status == 0, got
    assert b"\rresolving 0 of 2 references\x1b[K" in got
    # The command meets a terminal without our line on it; run lists no
    # settings unless asked to.
    assert b"\x1b" not in got[got.index(b"Starting "):], got
    lines = (["Starting sh with 3 settings (1 config, 2 secrets)\n", "child\n"],)
    check_stderr(Screen().feed(got).text(), *lines)
    check_stderr(run_cfgpull(args, env=service_principal).err, *lines)


# --- json and shell on standard output, -s, --ids, run's quiet --------------

@pytest.mark.parametrize("fmt, content", [
    ("json", b'{\n  "A": "1"\n}\n'),
    ("shell", b"export A='1'\n"),
])
def test_json_and_shell_go_to_standard_output_without_o(cloud, run_cfgpull, service_principal,
                                                        workdir, fmt, content):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"})
    dotenv = os.path.join(workdir, ".env")
    with open(dotenv, "wb") as f:
        f.write(b"# written by hand\nKEEP=me\n")
    run = run_cfgpull(["-g", RG, "-n", APP, "--format", fmt, "-q"], env=service_principal)
    assert (run.status, run.stdout) == (0, content), run
    assert run.err == "Wrote 1 settings (1 config, 0 secrets) to standard output\n" or \
        run.err == "\nWrote 1 settings (1 config, 0 secrets) to standard output\n", run
    assert file_state(dotenv) == (b"# written by hand\nKEEP=me\n", 0o644 & ~current_umask())
    assert sorted(os.listdir(workdir)) == [".env"]


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def slot_list_path(slot, sub=SUBSCRIPTION, rg=RG, app=APP):
    return (f"/subscriptions/{sub}/resourceGroups/{rg}/providers/Microsoft.Web/sites/{app}"
            f"/slots/{slot}/config/appsettings/list")


@pytest.mark.parametrize("args, path", [
    (["-g", RG, "-n", APP, "-s", "staging"], slot_list_path("staging")),
    (["--ids", SITE], list_path()),
    (["--ids", f"{SITE}/slots/staging"], slot_list_path("staging")),
    # The fixed words in any case, as Resource Manager reads them.
    (["--ids", SITE.replace("resourceGroups", "RESOURCEGROUPS").replace("/sites/", "/Sites/")
      + "/Slots/staging"], slot_list_path("staging")),
])
def test_slot_letter_and_resource_ids(cloud, run_cfgpull, service_principal, workdir, args,
                                      path):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"WHERE": "production"}).add_slot(
        "staging", {"WHERE": "staging"})
    # The ID's subscription wins over the variable's.
    env = {**service_principal, "AZURE_SUBSCRIPTION_ID": TWO}
    if args[0] != "--ids":
        env = service_principal
    run = run_cfgpull(args, env=env)
    assert run.status == 0, run
    assert listed(cloud) == [path]
    where = b"staging" if "slots" in path else b"production"
    assert file_state(os.path.join(workdir, ".env")) == (b"WHERE=" + where + b"\n", 0o600)


@pytest.mark.parametrize("args, message", [
    (["--ids", SITE, "-g", RG], "flag -ids cannot be used with -g"),
    (["--name", APP, "--ids", SITE], "flag -ids cannot be used with -name"),
    (["--ids", SITE, "-s", "staging"], "flag -ids cannot be used with -s"),
    (["--ids", SITE, "--subscription", TWO], "flag -ids cannot be used with -subscription"),
    (["--ids", APP], f'invalid value "{APP}" for flag -ids: must be an app\'s resource ID, '
                     "/subscriptions/SUBSCRIPTION/resourceGroups/GROUP/providers/Microsoft.Web/"
                     "sites/APP[/slots/SLOT]"),
    (["--ids", f"{SITE}/config/web"], f'invalid value "{SITE}/config/web" for flag -ids: must '
                                      "be an app's resource ID, /subscriptions/SUBSCRIPTION/"
                                      "resourceGroups/GROUP/providers/Microsoft.Web/sites/APP"
                                      "[/slots/SLOT]"),
])
def test_resource_id_faults_are_usage_errors(cloud, run_cfgpull, service_principal, workdir,
                                             args, message):
    run = run_cfgpull(args, env=service_principal)
    assert (run.status, run.stdout) == (2, b""), run
    assert run.err.startswith(message + "\ncfgpull \u2014 "), run
    assert cloud.log.requests() == [] and os.listdir(workdir) == []


@pytest.mark.parametrize("progress", [False, True])
def test_run_is_quiet_unless_progress(cloud, run_cfgpull, service_principal, progress):
    vault = cloud.keyvault.add_vault(VAULT_HOST)
    vault.set_secret("api-key", "k")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"API_KEY": ref("api-key"), "API_URL": "u",
                                                 "GONE": ref("gone"), "BAD=NAME": "x"})
    flags = ["--progress"] if progress else []
    run = run_cfgpull(["run", "-g", RG, "-n", APP, *flags, "--", "sh", "-c", "echo child >&2"],
                      env=service_principal)
    assert run.status == 0, run
    skipped = '  "BAD=NAME" (skipped: an environment variable name cannot hold "=")\n'
    closing = "Starting sh with 3 settings (1 config, 2 secrets)\n"
    if progress:
        check_stderr(run.err, ["  API_URL\n", skipped],
                     unordered=["  API_KEY (secret)\n", "  GONE (secret: error)\n"],
                     last=["\n", closing, "child\n"])
    else:
        # The failed reference's line stays; the others go, and so does the
        # empty line before the closing one.
        assert run.err in (skipped + closing + "child\n",
                           skipped + "  GONE (secret: error)\n" + closing + "child\n"), run
