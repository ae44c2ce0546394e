"""cfgpull as a user installs it: `cmake --install` into a scratch prefix,
the Debian package that cpack makes (checked by lintian, installed by dpkg
into a scratch root), the manual page and the shell completions, each
checked against what `cfgpull --help` says; and how the
dotenv reader the format is made for (python-dotenv) reads a file cfgpull
wrote (tools/readers)."""

import io
import json
import os
import re
import shutil
import subprocess
import tarfile

import pytest

from conftest import REPO_DIR, needed_libraries, program_path

INSTALLED = ["bin/cfgpull", "libexec/cfgpull/cfgpull", "share/bash-completion/completions/cfgpull",
             "share/man/man1/cfgpull.1", "share/zsh/site-functions/_cfgpull"]
# Below /usr, as Debian's policy and Debian's zsh want them.
PACKAGED = ["bin/cfgpull", "libexec/cfgpull/cfgpull", "share/bash-completion/completions/cfgpull",
            "share/doc/cfgpull/changelog.gz", "share/doc/cfgpull/copyright",
            "share/man/man1/cfgpull.1.gz", "share/zsh/vendor-completions/_cfgpull"]


# The flags of one form of the command only (cfgpull run refuses the
# export's own).
RUN_ONLY = ["--progress", "--preserve-env"]
EXPORT_ONLY = ["-o", "--raw", "--version", "--format"]


def build_dir():
    return os.path.dirname(program_path("cfgpull"))


def help_sections():
    """The flags and environment variables that `cfgpull --help` lists."""
    run = subprocess.run([program_path("cfgpull"), "--help"], capture_output=True, text=True,
                         timeout=30)
    assert run.returncode == 0, run
    sections, current = {}, None
    for line in run.stderr.splitlines():
        if line and not line.startswith(" "):
            current = line.rstrip(":")
            sections[current] = []
        elif current and line.strip() and not line.startswith(" " * 21):
            # A flag row may name the flag twice ("  -q, --quiet"); a line
            # indented to the descriptions' column goes on the row above.
            words = line.split()
            names = [words[0]]
            while names[-1].endswith(",") and len(words) > len(names):
                names.append(words[len(names)])
            sections[current] += [n.rstrip(",") for n in names]
    flags = [f for f in sections["Flags"] if f.startswith("-")]
    return flags, sections["Environment variables"]


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    root = tmp_path_factory.mktemp("prefix")
    run = subprocess.run(["cmake", "--install", build_dir(), "--prefix", str(root)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    return root


def files_below(root):
    return sorted(os.path.relpath(os.path.join(d, f), root)
                  for d, _, files in os.walk(root) for f in files)


def test_install_puts_each_file_in_its_standard_place(prefix):
    assert files_below(prefix) == INSTALLED
    assert os.access(prefix / "bin" / "cfgpull", os.X_OK)
    run = subprocess.run([prefix / "bin" / "cfgpull", "--version"], capture_output=True,
                         text=True, timeout=30)
    assert run.returncode == 0 and run.stdout.startswith("cfgpull "), run
    # A run goes on to the installed program.
    run = subprocess.run([prefix / "bin" / "cfgpull", "--app", "a", "--rg", "b"],
                         capture_output=True, text=True, timeout=30, cwd=prefix,
                         env={"PATH": "/usr/bin:/bin", "HOME": str(prefix)})
    assert run.returncode == 1, run
    assert run.stderr.startswith(f"Failed to detect subscription: cannot read {prefix}/.azure/")


def test_manual_page_renders_cleanly_and_covers_the_interface(prefix):
    page = prefix / "share" / "man" / "man1" / "cfgpull.1"
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "MANWIDTH": "80", "HOME": "/"}
    run = subprocess.run(["man", "--warnings", "-l", str(page)], capture_output=True,
                         text=True, env=env, timeout=60)
    assert run.returncode == 0 and run.stderr == "", run.stderr
    text = re.sub(r"\s+", " ", run.stdout.replace("\u2010", "-"))
    version = subprocess.run([program_path("cfgpull"), "--version"], capture_output=True,
                             text=True, timeout=30).stdout.split()[1].split("+")[0]
    assert f"cfgpull {version}" in text
    for heading in ["SYNOPSIS", "OPTIONS", "ENVIRONMENT", "EXIT STATUS", "FILES", "EXAMPLES"]:
        assert re.search(rf"^{heading}$", run.stdout, re.M), heading
    flags, variables = help_sections()
    missing = [w for w in flags + variables + ["AZURE_CONFIG_DIR", "azureProfile.json",
                                              ".env.tmp."] if w not in text]
    assert missing == []
    for status in ["0", "1", "2"]:
        assert re.search(rf"^ {{7}}{status}\s", run.stdout, re.M), status


def bash_complete(prefix, words, cwd):
    """COMPREPLY of the installed bash completion for the command line
    `words` (the last word is the one being completed)."""
    script = (
        "source /usr/share/bash-completion/bash_completion\n"
        f"source {prefix}/share/bash-completion/completions/cfgpull\n"
        'COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))\n'
        'COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}\n'
        "_cfgpull cfgpull \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        'printf "%s\\n" "${COMPREPLY[@]}"\n')
    run = subprocess.run(["bash", "-c", script, "bash", *words], capture_output=True,
                         text=True, cwd=cwd, timeout=30)
    assert run.returncode == 0, run.stderr
    return sorted(w for w in run.stdout.splitlines() if w)


@pytest.mark.skipif(not os.path.exists("/usr/share/bash-completion/bash_completion"),
                    reason="bash-completion is not installed")
def test_bash_completion(prefix, tmp_path):
    (tmp_path / "prod.env").write_text("")
    (tmp_path / "config").mkdir()
    flags, _ = help_sections()
    export_flags = [f for f in flags if f not in RUN_ONLY]
    assert bash_complete(prefix, ["cfgpull", "-"], tmp_path) == \
        sorted(export_flags + ["-h", "--help"])
    assert bash_complete(prefix, ["cfgpull", "--app", "x", "--st"], tmp_path) == ["--strict"]
    for words in (["cfgpull", "--format", ""], ["cfgpull", "--format="]):
        assert bash_complete(prefix, words, tmp_path) == ["dotenv", "json", "local-settings",
                                                          "shell"], words
    clouds = ["AzureChinaCloud", "AzureCloud", "AzureUSGovernment"]
    for words in (["cfgpull", "--cloud", ""], ["cfgpull", "--cloud="]):
        assert bash_complete(prefix, words, tmp_path) == clouds, words
    assert bash_complete(prefix, ["cfgpull", "--cloud", "AzureC"], tmp_path) == clouds[:2]
    assert bash_complete(prefix, ["cfgpull", "-o", ""], tmp_path) == ["config", "prod.env"]
    assert bash_complete(prefix, ["cfgpull", "--app", ""], tmp_path) == []

    # The run form: its flags, then after "--" the command's own completion.
    assert bash_complete(prefix, ["cfgpull", "r"], tmp_path) == ["run"]
    run_flags = [f for f in flags if f not in EXPORT_ONLY]
    assert bash_complete(prefix, ["cfgpull", "run", "-"], tmp_path) == \
        sorted(run_flags + ["-h", "--help", "--"])
    assert bash_complete(prefix, ["cfgpull", "run", "--app", "x", "--", "cat", "pr"],
                         tmp_path) == ["prod.env"]


def test_zsh_completion(prefix):
    path = prefix / "share" / "zsh" / "site-functions" / "_cfgpull"
    text = path.read_text()
    assert text.startswith("#compdef cfgpull\n")
    flags, _ = help_sections()
    listed = set(re.findall(r"'(?:\([^)]*\))?\*?(-[-a-z]+)[=\[]", text))
    listed |= set(re.findall(r"\{(-h),(--help)\}", text)[0]) if "{-h,--help}" in text else set()
    assert listed == set(flags) | {"-h", "--help"}
    assert "(dotenv json shell local-settings)" in text and "_files" in text
    assert ":cloud:(AzureCloud AzureChinaCloud AzureUSGovernment)'" in text
    if shutil.which("zsh"):
        run = subprocess.run(["zsh", "-n", str(path)], capture_output=True, text=True, timeout=30)
        assert run.returncode == 0, run.stderr


@pytest.fixture(scope="module")
def deb(tmp_path_factory):
    """The Debian package that cpack makes of the build tree."""
    if shutil.which("dpkg-shlibdeps") is None:
        pytest.skip("dpkg-dev is not installed")
    out = tmp_path_factory.mktemp("deb")
    run = subprocess.run(["cpack", "-G", "DEB", "--config",
                          os.path.join(build_dir(), "CPackConfig.cmake"), "-B", str(out)],
                         capture_output=True, text=True, cwd=out, timeout=300)
    assert run.returncode == 0, run.stdout + run.stderr
    (name,) = [p for p in os.listdir(out) if p.endswith(".deb")]
    return str(out / name)


def test_debian_package(deb):
    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True,
                             check=True).stdout
    files = sorted(line.split()[-1][len("./usr/"):] for line in listing.splitlines()
                   if not line.startswith("d"))
    assert files == PACKAGED
    depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True,
                             text=True, check=True).stdout
    # Worked out by dpkg-shlibdeps from the libraries the program links; the
    # C++ runtime only where the build links it as a shared library (not in
    # release builds), and no regular-expression library at all.
    program = os.path.join(build_dir(), "libexec", "cfgpull", "cfgpull")
    libraries = " ".join(needed_libraries(program))
    expected = {"libc6": True, "libcurl4": True, "libssl3": True,
                "libre2-": False, "libstdc++6": "libstdc++.so" in libraries}
    assert {lib: lib in depends for lib in expected} == expected, depends
    # dpkg, apt and scripts that read --version see one version string.
    version = subprocess.run(["dpkg-deb", "-f", deb, "Version"], capture_output=True,
                             text=True, check=True).stdout.strip()
    printed = subprocess.run([program_path("cfgpull"), "--version"], capture_output=True,
                             text=True, timeout=30).stdout
    assert printed == f"cfgpull {version}\n"


def test_package_licence_and_description(deb):
    def field(name):
        return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True,
                              check=True).stdout
    assert field("Recommends").strip() == "ca-certificates"
    description = " ".join(field("Description").split())
    assert "App Configuration" in description and "local.settings.json" in description
    copyright = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True,
                               check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(copyright)) as tar:
        text = tar.extractfile("./usr/share/doc/cfgpull/copyright").read().decode()
    assert "License: Expat\n" in text and "all rights" not in text.lower()
    with open(os.path.join(REPO_DIR, "LICENSE")) as f:
        licence = f.read()
    # The same grant as the LICENSE file at the root.
    assert licence.startswith("MIT License\n\nCopyright (c) 2026 the cfgpull authors\n")
    grant = licence[licence.index("Permission is hereby granted"):].split()
    assert " ".join(grant) in " ".join(text.replace("\n .\n", "\n").split())


def test_lintian_finds_no_error_in_the_package(deb):
    assert shutil.which("lintian"), "lintian is not installed (tools/setup installs it)"
    run = subprocess.run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", deb],
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0 and not re.search(r"^E: ", run.stdout, re.M), run.stdout + run.stderr


def test_package_installs_and_zsh_finds_its_completion(deb, tmp_path):
    # Installed by dpkg into a scratch root whose package database is a copy
    # of this machine's (so that Depends are checked for real), then looked
    # up by zsh with each directory of its own fpath taken from that root
    # where the root has it.
    if os.geteuid() != 0:
        pytest.skip("dpkg --root needs root")
    if shutil.which("zsh") is None:
        pytest.skip("zsh is not installed")
    root = tmp_path / "root"
    admin = root / "var" / "lib" / "dpkg"
    for sub in ("info", "updates"):
        (admin / sub).mkdir(parents=True)
    shutil.copy("/var/lib/dpkg/status", admin / "status")
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C.UTF-8"}
    dpkg = ["dpkg", f"--root={root}"]
    run = subprocess.run([*dpkg, "-i", deb], capture_output=True, text=True, env=env,
                         timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    home = tmp_path / "home"
    home.mkdir()
    script = ("moved=()\n"
              "for d in $fpath; do\n"
              "  if [[ -d $1$d ]]; then moved+=($1$d); else moved+=($d); fi\n"
              "done\n"
              "fpath=($moved)\n"
              "autoload -U compinit; compinit\n"
              "whence -v _cfgpull && print -r -- $_comps[cfgpull]\n")
    run = subprocess.run(["zsh", "-c", script, "zsh", str(root)], capture_output=True,
                         text=True, env={**env, "HOME": str(home), "ZDOTDIR": str(home)},
                         stdin=subprocess.DEVNULL, timeout=60)
    completion = root / "usr" / "share" / "zsh" / "vendor-completions" / "_cfgpull"
    assert (run.returncode, run.stdout) == (
        0, f"_cfgpull is an autoload shell function from {completion}\n_cfgpull\n"), run.stderr
    run = subprocess.run([*dpkg, "--purge", "cfgpull"], capture_output=True, text=True,
                         env=env, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert files_below(root / "usr") == []


def test_python_dotenv_reads_back_what_it_can(tmp_path):
    run = subprocess.run(["/usr/bin/python3", os.path.join(REPO_DIR, "tools", "readers"),
                          "--cfgpull", program_path("cfgpull"),
                          "--readers", "python-dotenv,python-dotenv-interpolate"],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    results = json.loads(run.stdout)["results"]
    # The one trap: a value that ends in a backslash takes the next quoted
    # line with it, and both are lost.
    lost = {"G_TRAILING_BACKSLASH": "missing", "H_LINE_FEED": "missing"}
    plain = results["python-dotenv"]
    assert plain["ran"] == []
    assert {k: v for k, v in plain["diff"].items() if v != "exact"} == lost
    interpolated = results["python-dotenv-interpolate"]
    assert {k: v for k, v in interpolated["diff"].items() if v != "exact"} == {
        **lost, "K_VARIABLE": "$HOME and /nonexistent"}
