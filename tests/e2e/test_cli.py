"""The command line as a script meets it: what goes to stdout and stderr and
the exit status of each way out before a run starts. The parser's full rule
table is unit-tested in tests/cli; here the real binary shows that the
streams and statuses are wired as users rely on them.

Every run gets a working service principal and subscription, so a command
line that wrongly went on to the run would show up in the fake cloud's log.
"""

import os

import pytest

VERSION_LINE = b"cfgpull 1.0.2+11\n"


@pytest.fixture
def cli(run_cfgpull, service_principal, cloud, workdir):
    """Runs cfgpull with args; checks that nothing reached the cloud and no
    file was written, whatever the command line was."""
    def run(*args):
        result = run_cfgpull(list(args), env=service_principal)
        assert cloud.log.requests() == []
        assert cloud.log.connections() == []
        assert os.listdir(workdir) == []
        return result
    return run


@pytest.fixture
def help_text(cli):
    run = cli("--help")
    return run.stderr


def test_version_alone_on_stdout(cli):
    run = cli("--version")
    assert (run.status, run.stdout, run.stderr) == (0, VERSION_LINE, b"")


def test_help_text_shape(help_text):
    text = help_text.decode("utf-8")
    assert text.startswith("cfgpull \u2014 ")
    assert text.endswith("\n") and not text.endswith("\n\n")
    assert "\t" not in text


@pytest.mark.parametrize("args, status", [
    (["--help"], 0),
    (["-h"], 0),
    (["-help=yes"], 0),
    ([], 1),
    (["--app", "my-api"], 1),
    (["--app=", "--rg", "my-resource-group"], 1),
])
def test_help_only(cli, help_text, args, status):
    run = cli(*args)
    assert (run.status, run.stdout, run.stderr) == (status, b"", help_text)


@pytest.mark.parametrize("args, message", [
    (["--raw=yes"], 'invalid boolean value "yes" for -raw: parse error'),
    (["---app", "my-api"], "bad flag syntax: ---app"),
    (["-App", "my-api", "--rg", "my-resource-group"], "flag provided but not defined: -App"),
    (["--rg", "my-resource-group", "--app"], "flag needs an argument: -app"),
    # The version flag does not win over a malformed command line.
    (["--version", "--bogus"], "flag provided but not defined: -bogus"),
])
def test_malformed_command_line(cli, help_text, args, message):
    run = cli(*args)
    assert run.status == 2, run
    assert run.stdout == b""
    assert run.stderr == message.encode() + b"\n" + help_text


# --- cfgpull run's own help and usage ----------------------------------------

def test_run_help_is_its_own(cli, help_text):
    run = cli("run", "-h")
    assert (run.status, run.stdout) == (0, b""), run
    text = run.err
    assert text != help_text.decode() and text.startswith("cfgpull run \u2014 ")
    assert "\nUsage:\n  cfgpull run --app <name> --rg <resource-group> [flags] -- " in text
    flags = text[text.index("\nFlags:\n"):text.index("\nExamples:\n")]
    # run's own flags, none of the export's.
    assert "--preserve-env" in flags and "--progress" in flags
    assert "--format" not in flags and "-o " not in flags and "--raw" not in flags
    examples = text[text.index("\nExamples:\n"):]
    assert examples.count("  # ") == 2 and examples.count("  cfgpull run ") == 2
    assert max(len(line) for line in text.splitlines()) <= 80
    assert cli("run", "--help").stderr == run.stderr


RUN_USAGE = ("Usage:\n  cfgpull run --app <name> --rg <resource-group> [flags] -- <command> "
             "[args...]\n\nRun 'cfgpull run -h' for help.\n")


@pytest.mark.parametrize("args, message", [
    (["run", "--", "printenv"], "cfgpull run: --app (-n) and --rg (-g) are required"),
    (["run", "-g", "my-resource-group", "--", "printenv"], "cfgpull run: --app (-n) is required"),
    (["run", "-n", "my-api", "--", "printenv"], "cfgpull run: --rg (-g) is required"),
    (["run", "-n", "my-api", "-g", "my-resource-group", "printenv"],
     "run: missing -- and the command to run"),
    (["run", "-o", "x", "--", "printenv"], "flag -o cannot be used with run"),
])
def test_run_usage_errors_name_the_fault_then_the_usage(cli, args, message):
    run = cli(*args)
    assert (run.status, run.stdout) == (2, b""), run
    assert run.err == message + "\n" + RUN_USAGE
