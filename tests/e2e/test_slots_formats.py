"""Whole runs with the newer flags: a deployment slot's listing, connection
strings under the names App Service gives them, the content on standard
output, and the json and shell formats read back by a real JSON reader and
by real shells."""

import json
import os
import subprocess

import pytest

from conftest import APP, RG, SUBSCRIPTION, leaked, program_path
from run_support import (ARM_HOST, LIST_PATH, VAULT_HOST, app_args, calls, check_stderr,
                         file_state, ref, summary)

SITE = f"/subscriptions/{SUBSCRIPTION}/resourceGroups/{RG}/providers/Microsoft.Web/sites/{APP}"
CS_PATH = f"{SITE}/config/connectionstrings/list"
FORMAT_ERROR = ('invalid value "{}" for flag -format: must be dotenv, json, shell or '
                'local-settings\n')


def slot_path(escaped_slot, config="appsettings"):
    return f"{SITE}/slots/{escaped_slot}/config/{config}/list"


@pytest.fixture
def env(service_principal):
    return service_principal


@pytest.mark.parametrize("slot, escaped", [("staging", "staging"), ("blue green", "blue%20green")])
def test_slot_settings_come_from_the_slots_listing(cloud, run_cfgpull, env, workdir, slot,
                                                   escaped):
    app = cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"WHERE": "production"})
    app.add_slot(slot, {"WHERE": "slot", "ONLY_IN_SLOT": "x"})

    run = run_cfgpull(app_args() + ["--slot", slot], env=env)
    assert run.status == 0, run
    check_stderr(run.err, ["  ONLY_IN_SLOT\n", "  WHERE\n"] + summary(2, 0, ".env"))
    assert file_state(os.path.join(workdir, ".env")) == (b"ONLY_IN_SLOT=x\nWHERE=slot\n", 0o600)
    assert calls(cloud, ARM_HOST) == [("POST", ARM_HOST, slot_path(escaped))]
    assert cloud.log.requests(host=ARM_HOST)[0].param("api-version") == "2021-03-01"

    # An empty slot is production.
    run = run_cfgpull(app_args() + ["--slot="], env=env)
    assert run.status == 0, run
    assert file_state(os.path.join(workdir, ".env"))[0] == b"WHERE=production\n"
    assert calls(cloud, ARM_HOST)[-1] == ("POST", ARM_HOST, LIST_PATH)


def test_missing_slot_fails_like_a_missing_app(cloud, run_cfgpull, env, workdir):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"}).add_slot("staging", {"A": "2"})
    run = run_cfgpull(app_args() + ["--slot", "gone", "--connection-strings"], env=env)
    assert (run.status, run.stdout) == (1, b""), run
    lines = run.err.splitlines(keepends=True)
    assert lines[0] == ("Failed to list app settings: POST https://management.azure.com"
                        + slot_path("gone") + "\n"), run
    assert "RESPONSE 404: 404 Not Found\n" in lines and "ERROR CODE: ResourceNotFound\n" in lines
    assert run.err.endswith("-" * 80 + "\n\n")
    assert os.listdir(workdir) == []
    # The connection strings are never asked for.
    assert calls(cloud, ARM_HOST) == [("POST", ARM_HOST, slot_path("gone"))]


def test_slot_listings_register_the_provider_first(cloud, run_cfgpull, env, workdir):
    app = cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {})
    app.add_slot("staging", {"A": "1"}, connection_strings={"db": ("MySql", "v")})
    reg = cloud.arm.require_registration(SUBSCRIPTION, polls=0)
    run = run_cfgpull(app_args() + ["--slot", "staging", "--connection-strings"], env=env)
    assert run.status == 0, run
    assert file_state(os.path.join(workdir, ".env"))[0] == b"A=1\nMYSQLCONNSTR_db=v\n"
    provider = f"/subscriptions/{SUBSCRIPTION}/providers/Microsoft.Web"
    assert calls(cloud, ARM_HOST) == [
        ("POST", ARM_HOST, slot_path("staging")),
        ("POST", ARM_HOST, provider + "/register"),
        ("GET", ARM_HOST, provider),
        ("POST", ARM_HOST, slot_path("staging")),
        ("POST", ARM_HOST, slot_path("staging", "connectionstrings")),
    ]
    assert reg.register_calls == 1


def test_connection_strings_under_their_prefixes_with_a_reference(cloud, run_cfgpull, env,
                                                                  workdir):
    cloud.keyvault.add_vault(VAULT_HOST).set_secret("pg", "pg pass")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {
        "PLAIN": "p", "SQLCONNSTR_clash": "the setting"}, connection_strings={
        "sql": ("SQLServer", "Server=a"),
        "azure": ("SQLAzure", "Server=b"),
        "my": ("MySql", "Database=c"),
        "pg": ("PostgreSQL", ref("pg")),
        "custom": ("Custom", "any thing"),
        "cache": ("RedisCache", "redis:6379"),
        "lower": ("sqlserver", "Server=d"),
        "clash": ("SQLServer", "the connection string"),
    })
    out = os.path.join(workdir, "app.env")
    run = run_cfgpull(app_args(out) + ["--connection-strings"], env=env)
    assert run.status == 0, run
    check_stderr(run.err, [
        'Skipping connection string "clash": an app setting is named "SQLCONNSTR_clash"\n',
        "  CUSTOMCONNSTR_custom\n", "  MYSQLCONNSTR_my\n", "  PLAIN\n",
        "  REDISCACHECONNSTR_cache\n", "  SQLAZURECONNSTR_azure\n", "  SQLCONNSTR_clash\n",
        "  SQLCONNSTR_lower\n", "  SQLCONNSTR_sql\n", "  POSTGRESQLCONNSTR_pg (secret)\n",
    ] + summary(9, 1, out))
    assert file_state(out) == (
        b'CUSTOMCONNSTR_custom="any thing"\n'
        b"MYSQLCONNSTR_my=Database=c\n"
        b"PLAIN=p\n"
        b'POSTGRESQLCONNSTR_pg="pg pass"\n'
        b"REDISCACHECONNSTR_cache=redis:6379\n"
        b"SQLAZURECONNSTR_azure=Server=b\n"
        b'SQLCONNSTR_clash="the setting"\n'
        b"SQLCONNSTR_lower=Server=d\n"
        b"SQLCONNSTR_sql=Server=a\n", 0o600)
    assert calls(cloud, ARM_HOST) == [("POST", ARM_HOST, LIST_PATH), ("POST", ARM_HOST, CS_PATH)]
    assert b"pg pass" not in run.stderr and b"the connection string" not in run.stderr


def test_connection_strings_listing_failure(cloud, run_cfgpull, env, workdir):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"},
                         connection_strings_body={"properties": {"db": "not a pair"}})
    run = run_cfgpull(app_args() + ["--connection-strings"], env=env)
    assert run.status == 1, run
    assert run.err.startswith("Failed to list connection strings: cannot decode the connection "
                              "strings answer: "), run
    assert run.err.count("\n") == 1 and os.listdir(workdir) == []


def test_standard_output_gets_the_exact_bytes(cloud, run_cfgpull, env, workdir):
    cloud.keyvault.add_vault(VAULT_HOST).set_secret("db", "s3cret value")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"DB": ref("db"), "B": "two words", "A": "1"})
    run = run_cfgpull(app_args("-"), env=env)
    assert run.status == 0, run
    assert run.stdout == b'A=1\nB="two words"\nDB="s3cret value"\n'
    check_stderr(run.err, ["  A\n", "  B\n", "  DB (secret)\n"]
                 + summary(3, 1, "standard output"))
    # No file and no temporary file anywhere.
    assert os.listdir(workdir) == []

    run = run_cfgpull(app_args("-") + ["--raw"], env=env)
    assert run.stdout == b"A=1\nB=two words\nDB=s3cret value\n", run

    # A file named "-" is still reachable.
    run = run_cfgpull(app_args("./-"), env=env)
    assert (run.status, run.stdout) == (0, b""), run
    check_stderr(run.err, ["  A\n", "  B\n", "  DB (secret)\n"] + summary(3, 1, "./-"))
    assert file_state(os.path.join(workdir, "-")) == (b'A=1\nB="two words"\nDB="s3cret value"\n',
                                                      0o600)


def test_standard_output_gone_is_a_failed_write(cloud, program_env, env, workdir):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"})
    read_end, write_end = os.pipe()
    os.close(read_end)  # the reader has gone before anything was written
    try:
        proc = subprocess.run([program_path("cfgpull"), *app_args("-")], env=program_env(env),
                              cwd=workdir, stdin=subprocess.DEVNULL, stdout=write_end,
                              stderr=subprocess.PIPE, timeout=30)
    finally:
        os.close(write_end)
    assert proc.returncode == 1, proc
    assert proc.stderr == b"  A\nFailed to write standard output: write /dev/stdout: broken pipe\n"
    assert os.listdir(workdir) == []


# Values that quoting gets wrong in one way or another.
AWKWARD = {
    "DOLLAR": "$HOME ${PATH} $1",
    "BACKQUOTES": "`touch {marker}`",
    "SUBSHELL": "$(touch {marker})",
    "SINGLE": "it's 'quoted'",
    "DOUBLE": 'say "hi" \\"',
    "LINES": "line1\nline2\r\n\n",
    "TRAILING_BACKSLASH": "C:\\dir\\",
    "NON_ASCII": "caf\u00e9 \u20ac \U0001F511 \u2028",
    "CONTROL": "tab\there \x01 bell\x07",
    "EMPTY": "",
    "SPACES": "  lead and trail  ",
    "HASH": "# not a comment",
    "SEMI": "x; touch {marker}; exit 3",
}


def awkward(marker):
    return {k: v.replace("{marker}", marker) for k, v in AWKWARD.items()}


def test_json_read_back_by_a_json_reader(cloud, run_cfgpull, env, workdir):
    cloud.keyvault.add_vault(VAULT_HOST).set_secret("db", "secret \"value\"\n")
    values = dict(awkward("/nonexistent"), **{"a=b c": "odd name", "NUL": "a\u0000b"})
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, dict(values, DB=ref("db")))
    run = run_cfgpull(app_args("-") + ["--format", "json"], env=env)
    assert run.status == 0, run
    assert run.stdout.endswith(b"}\n") and not run.stdout.endswith(b"\n\n")
    got = json.loads(run.stdout.decode("utf-8"), object_pairs_hook=list)
    want = sorted(dict(values, DB='secret "value"\n').items(), key=lambda kv: kv[0].encode())
    assert got == want
    assert summary(len(want), 1, "standard output") == run.err.splitlines(keepends=True)[-2:]

    # The same content into a file, which gets the dotenv file's treatment.
    out = os.path.join(workdir, "app.json")
    run = run_cfgpull(app_args(out) + ["--format=json", "--raw"], env=env)
    assert run.status == 0, run
    data, mode = file_state(out)
    assert mode == 0o600 and json.loads(data) == dict(want)
    assert os.listdir(workdir) == ["app.json"]


@pytest.mark.parametrize("shell", ["/bin/sh", "/bin/bash"])
def test_shell_output_sourced_gives_every_value_and_runs_nothing(cloud, run_cfgpull, env,
                                                                 workdir, shell):
    marker = os.path.join(workdir, "ran")
    values = awkward(marker)
    cloud.keyvault.add_vault(VAULT_HOST).set_secret("db", "it's $(touch " + marker + ")")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, dict(values, DB=ref("db"), **{
        "my-app": "skipped", "1ST": "skipped", "NUL": "a\u0000b"}))
    out = os.path.join(workdir, "app.sh")
    run = run_cfgpull(app_args(out) + ["--format", "shell"], env=env)
    assert run.status == 0, run
    # Names are refused in their place among the progress lines, a NUL byte
    # once the values are known, after the resolution.
    lines = run.err.splitlines(keepends=True)
    assert lines[0] == '  "1ST" (skipped: not a shell variable name)\n', run
    assert '  "my-app" (skipped: not a shell variable name)\n' in lines, run
    assert lines[-3:] == ['  "NUL" (skipped: a shell variable cannot hold a NUL byte)\n'] \
        + summary(len(values) + 1, 1, out), run
    data, mode = file_state(out)
    assert mode == 0o600
    assert data.startswith(b"export BACKQUOTES='`touch " + marker.encode() + b"`'\n"
                           b"export CONTROL='tab\there \x01 bell\x07'\n")

    # Source it, then let a child report its environment byte for byte.
    dump = ("import os, sys; sys.stdout.buffer.write(b'\\0'.join("
            "k + b'=' + v for k, v in os.environb.items()))")
    script = f'. "$1" && exec /usr/bin/python3 -c "{dump}"'
    done = subprocess.run([shell, "-c", script, shell, out], capture_output=True, timeout=30,
                          cwd=workdir, env={"PATH": "/usr/bin:/bin"})
    assert (done.returncode, done.stderr) == (0, b""), done
    got = dict(item.split(b"=", 1) for item in done.stdout.split(b"\0"))
    want = dict(values, DB="it's $(touch " + marker + ")")
    for name, value in want.items():
        assert got.get(name.encode()) == value.encode(), name
    assert b"my-app" not in got and b"1ST" not in got and b"NUL" not in got
    assert not os.path.exists(marker)
    assert leaked(cloud, run.stdout, run.stderr) == []


def test_strict_writes_nothing_when_a_value_cannot_be_carried(cloud, run_cfgpull, env, workdir):
    cloud.keyvault.add_vault(VAULT_HOST).set_secret("nul", "a\0b")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1", "S": ref("nul")})
    out = os.path.join(workdir, "app.sh")
    with open(out, "wb") as f:
        f.write(b"export OLD='kept'\n")
    run = run_cfgpull(app_args(out) + ["--format", "shell", "--strict"], env=env)
    assert run.status == 1, run
    check_stderr(run.err, ["  A\n", "  S (secret)\n",
                           '  "S" (skipped: a shell variable cannot hold a NUL byte)\n',
                           f"Failed to carry 1 of 2 settings; nothing was written to {out}\n"])
    assert os.listdir(workdir) == ["app.sh"]
    assert file_state(out)[0] == b"export OLD='kept'\n"


def test_unknown_format_is_a_command_line_error(cloud, run_cfgpull, env, workdir):
    help_text = run_cfgpull(["--help"], env=env).stderr
    for value in ["yaml", "", "JSON"]:
        run = run_cfgpull(app_args() + ["--format", value], env=env)
        assert (run.status, run.stdout) == (2, b""), run
        assert run.stderr == FORMAT_ERROR.format(value).encode() + help_text
    assert cloud.log.requests() == [] and os.listdir(workdir) == []


def test_shell_output_sets_nothing_the_shell_acts_on(cloud, run_cfgpull, env, workdir):
    marker = os.path.join(workdir, "ran")
    run_it = f"touch {marker}"
    startup = os.path.join(workdir, "startup.sh")
    with open(startup, "w") as f:
        f.write(run_it + "\n")
    cloud.keyvault.add_vault(VAULT_HOST).set_secret("cmd", run_it)
    special = {
        "PROMPT_COMMAND": ref("cmd"), "PS0": f"$({run_it})", "PS1": f"$({run_it})> ",
        "PS2": f"`{run_it}`", "PS4": f"$({run_it})", "ENV": startup, "BASH_ENV": startup,
        "IFS": "x", "PATH": workdir, "LD_PRELOAD": os.path.join(workdir, "evil.so"),
        "BASH_FUNC_ls": "() { touch ran; }", "SHELLOPTS": "xtrace",
        "MAILPATH": f"{marker}?$({run_it})",
    }
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, dict(special, GREETING="hi", PS5="kept"))
    out = os.path.join(workdir, "app.sh")
    run = run_cfgpull(app_args(out) + ["--format", "shell"], env=env)
    assert run.status == 0, run
    skipped = {f'  "{name}" (skipped: a variable the shell or the program loader acts on)\n'
               for name in special}
    lines = run.err.splitlines(keepends=True)
    assert skipped <= set(lines), run
    assert lines[-1] == summary(2, 0, out)[-1], run
    assert file_state(out)[0] == b"export GREETING='hi'\nexport PS5='kept'\n"
    # No reference among them was resolved.
    assert calls(cloud, VAULT_HOST) == []

    # An interactive bash that sources the file shows its prompts, starts a
    # child bash and runs commands as it did before.
    script = b". ./app.sh\ntrue\necho \"$GREETING\"\nbash -c 'echo child'\nexit\n"
    done = subprocess.run(["/bin/bash", "--norc", "--noprofile", "-i"], input=script,
                          capture_output=True, timeout=30, cwd=workdir,
                          env={"PATH": "/usr/bin:/bin", "HOME": workdir, "HISTFILE": "/dev/null"})
    assert done.returncode == 0, done
    assert done.stdout == b"hi\nchild\n", done
    assert not os.path.exists(marker)
