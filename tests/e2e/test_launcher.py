"""The launcher users run as `cfgpull` (bin/cfgpull): it answers what the
command line alone settles without loading libcurl or OpenSSL, and hands
everything else to the program in libexec/cfgpull/, found from its own
location only."""

import os
import shutil
import subprocess

import pytest

from conftest import needed_libraries, program_path

CALM_ENV = {"PATH": "/usr/bin:/bin", "HOME": "/nonexistent"}


def launcher():
    return os.path.realpath(program_path("cfgpull"))


def program():
    return os.path.join(os.path.dirname(launcher()), "..", "libexec", "cfgpull", "cfgpull")


def run(argv, env=None, executable=None, cwd=None):
    return subprocess.run(argv, capture_output=True, timeout=60, env=env or CALM_ENV,
                          executable=executable, cwd=cwd)


def test_launcher_loads_none_of_the_programs_libraries():
    libraries = needed_libraries(launcher())
    assert not [lib for lib in libraries
                if lib.startswith(("libcurl", "libssl", "libcrypto"))], libraries


@pytest.mark.parametrize("args", [
    ["--version"],
    ["--help"],
    ["-h"],
    ["--app", "a", "--rg", "b", "--help"],
    ["--bogus"],
    ["--format=yaml", "--app", "a", "--rg", "b"],
    ["--app", "a"],
    ["--app", "", "--rg", "b"],
    ["--app"],
    ["run", "-h"],
    ["run", "--app", "a", "--help", "--", "true"],
    ["run"],
    ["run", "--app", "a", "--rg", "b", "true"],
    ["run", "--app", "a", "--rg", "b", "--"],
    ["run", "-o", "x.env", "--app", "a", "--rg", "b", "--", "true"],
    ["run", "--app", "a", "--rg", "b", "--raw", "--", "true"],
    ["run", "--preserve-env=no", "--", "true"],
    ["run", "--", "true"],
    ["--preserve-env", "--app", "a", "--rg", "b"],
])
def test_launcher_answers_as_the_program_does(args):
    by_launcher = run([launcher(), *args])
    by_program = run([program(), *args])
    assert (by_launcher.returncode, by_launcher.stdout, by_launcher.stderr) == \
           (by_program.returncode, by_program.stdout, by_program.stderr)


def test_a_run_reaches_the_program_whatever_the_caller_names(tmp_path):
    # A link elsewhere on PATH, a misleading argv[0] and a decoy named
    # cfgpull beside the link: the program is found from the launcher's
    # own file all the same.
    decoys = tmp_path / "bin"
    decoys.mkdir()
    (decoys / "cfgpull").symlink_to(launcher())
    trap = tmp_path / "libexec" / "cfgpull"
    trap.mkdir(parents=True)
    (trap / "cfgpull").write_text("#!/bin/sh\necho decoy ran\n")
    (trap / "cfgpull").chmod(0o755)
    env = {**CALM_ENV, "PATH": f"{trap}:/usr/bin:/bin", "HOME": str(tmp_path)}
    result = run(["/tmp/somewhere/cfgpull", "--app", "a", "--rg", "b"], env=env,
                 executable=str(decoys / "cfgpull"), cwd=tmp_path)
    assert b"decoy" not in result.stdout + result.stderr
    assert result.returncode == 1
    assert result.stderr.startswith(b"Failed to detect subscription: cannot read "), result.stderr


def test_a_launcher_without_its_program_says_so(tmp_path):
    alone = tmp_path / "bin" / "cfgpull"
    alone.parent.mkdir()
    shutil.copy(launcher(), alone)
    version = run([str(alone), "--version"])
    assert version.returncode == 0 and version.stdout.startswith(b"cfgpull "), version
    result = run([str(alone), "--app", "a", "--rg", "b"])
    expected = f"{tmp_path}/bin/../libexec/cfgpull/cfgpull"
    assert (result.returncode, result.stdout, result.stderr.decode()) == \
           (1, b"", f"Failed to start {expected}: No such file or directory (cfgpull is "
                    "installed as two files, bin/cfgpull and libexec/cfgpull/cfgpull; a symlink "
                    "to bin/cfgpull works, a copy does not)\n")


def test_without_proc_the_launcher_guesses_nothing(tmp_path):
    # With no /proc the launcher cannot know where it lies; a program where a
    # path relative to the working directory would lead must not run.
    if shutil.which("unshare") is None:
        pytest.skip("unshare is not installed")
    if any(lib.startswith(("libasan", "libtsan")) for lib in needed_libraries(launcher())):
        pytest.skip("a sanitizer's runtime cannot run without /proc")
    work = tmp_path / "work"
    work.mkdir()
    decoy = tmp_path / "libexec" / "cfgpull" / "cfgpull"
    decoy.parent.mkdir(parents=True)
    decoy.write_text(f"#!/bin/sh\ntouch {tmp_path}/decoy-ran\n")
    decoy.chmod(0o755)
    script = 'umount -l /proc && exec "$0" --app a --rg b'
    result = run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                  launcher()], cwd=work)
    if b"umount" in result.stderr or b"unshare" in result.stderr:
        pytest.skip(f"cannot hide /proc here: {result.stderr!r}")
    assert not (tmp_path / "decoy-ran").exists()
    assert (result.returncode, result.stderr) == (
        1, b"Failed to start the program: reading /proc/self/exe: No such file or directory\n")


def test_gnutls_binds_to_the_programs_hook_and_stays_uninitialised():
    # Debian's libcurl brings GnuTLS in through librtmp; the program's hook
    # is what GnuTLS's constructor asks before it initialises itself.
    result = run([program(), "--version"], env={**CALM_ENV, "LD_DEBUG": "bindings"})
    assert result.returncode == 0, result
    log = result.stderr.decode()
    if "libgnutls.so" not in log:
        pytest.skip("this libcurl does not bring GnuTLS in")
    hooks = [line for line in log.splitlines() if "`_gnutls_global_init_skip'" in line]
    assert hooks and all("libexec/cfgpull/cfgpull" in line for line in hooks), hooks
