"""Whole runs in the local-settings format: the local.settings.json that
Azure Functions Core Tools reads, fresh, merged into an existing file,
refused where the existing file cannot be merged safely, and sent
elsewhere with -o."""

import json
import os
import subprocess

import pytest

from conftest import APP, RG, SUBSCRIPTION, leaked, program_path
from run_support import VAULT_HOST, app_args, check_stderr, file_state, ref, summary

FORMAT = ["--format", "local-settings"]


@pytest.fixture
def env(service_principal):
    return service_principal


def in_byte_order(d):
    return sorted(d.items(), key=lambda kv: kv[0].encode())


def test_a_fresh_file_with_the_secrets_resolved(cloud, run_cfgpull, env, workdir):
    cloud.keyvault.add_vault(VAULT_HOST).set_secret("db", 'p@ss "word"')
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {
        "FUNCTIONS_WORKER_RUNTIME": "python", "DB": ref("db"), "a": "lower",
        "K=V": "no environment can hold this name", "caf\u00e9": "\u2615"})
    run = run_cfgpull(app_args() + FORMAT, env=env)
    assert run.status == 0, run
    check_stderr(run.err, [
        "  FUNCTIONS_WORKER_RUNTIME\n",
        '  "K=V" (skipped: not an environment variable name)\n',
        "  a\n", "  caf\u00e9\n", "  DB (secret)\n",
    ] + summary(4, 1, "local.settings.json"))
    data, mode = file_state(os.path.join(workdir, "local.settings.json"))
    assert mode == 0o600
    assert data == (
        '{\n  "IsEncrypted": false,\n  "Values": {\n'
        '    "DB": "p@ss \\"word\\"",\n'
        '    "FUNCTIONS_WORKER_RUNTIME": "python",\n'
        '    "a": "lower",\n'
        '    "caf\u00e9": "\u2615"\n'
        "  }\n}\n").encode()
    assert os.listdir(workdir) == ["local.settings.json"]
    assert leaked(cloud, run.stdout, run.stderr) == []


def test_an_existing_file_keeps_host_and_local_only_values(cloud, run_cfgpull, env, workdir):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"SHARED": "from azure", "NEW": "n"})
    path = os.path.join(workdir, "local.settings.json")
    existing = {
        "IsEncrypted": False,
        "Values": {"LOCAL_ONLY": "mine", "SHARED": "old", "AzureWebJobsStorage":
                   "UseDevelopmentStorage=true"},
        "Host": {"LocalHttpPort": 7071, "CORS": "*", "CORSCredentials": False},
        "Comment": ["kept", {"as": "is"}],
    }
    with open(path, "w") as f:
        json.dump(existing, f, indent=4)
    os.chmod(path, 0o644)
    run = run_cfgpull(app_args() + FORMAT, env=env)
    assert run.status == 0, run
    data, mode = file_state(path)
    assert mode == 0o600
    got = json.loads(data, object_pairs_hook=list)
    assert got == [
        ("IsEncrypted", False),
        ("Values", in_byte_order({"AzureWebJobsStorage": "UseDevelopmentStorage=true",
                                  "LOCAL_ONLY": "mine", "NEW": "n", "SHARED": "from azure"})),
        ("Host", [("LocalHttpPort", 7071), ("CORS", "*"), ("CORSCredentials", False)]),
        ("Comment", ["kept", [("as", "is")]]),
    ]
    assert os.listdir(workdir) == ["local.settings.json"]


@pytest.mark.parametrize("content, why", [
    ('{"IsEncrypted": true, "Values": {"A": "AQAAANCMnd8BFdERjHoAwE"}}',
     'the existing file is encrypted ("IsEncrypted": true) with a key only Azure Functions Core '
     'Tools can use; "func settings decrypt" turns it back into plain text'),
    ('{"IsEncrypted": false, "Values": {', "the existing file is not JSON"),
    ('["IsEncrypted", false]', "the existing file holds an array, not an object"),
    ('{"Values": "A=1"}', 'its "Values" is a string, not an object'),
])
def test_a_file_it_cannot_merge_is_left_alone(cloud, run_cfgpull, env, workdir, content, why):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"})
    path = os.path.join(workdir, "local.settings.json")
    with open(path, "w") as f:
        f.write(content)
    os.chmod(path, 0o640)
    before = os.stat(path)
    dir_before = os.stat(workdir).st_mtime_ns
    run = run_cfgpull(app_args() + FORMAT, env=env)
    assert (run.status, run.stdout) == (1, b""), run
    assert run.err == ("  A\nFailed to write local.settings.json: " + why
                       + "; the file is left as it is\n"), run
    assert file_state(path) == (content.encode(), 0o640)
    assert os.stat(path).st_ino == before.st_ino
    # No temporary file was ever made: the directory did not change.
    assert os.listdir(workdir) == ["local.settings.json"]
    assert os.stat(workdir).st_mtime_ns == dir_before


def test_connection_strings_in_their_own_section(cloud, run_cfgpull, env, workdir):
    cloud.keyvault.add_vault(VAULT_HOST).set_secret("pg", "pg secret")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"PLAIN": "p"}, connection_strings={
        "sql": ("SQLAzure", "Server=a"),
        "pg": ("PostgreSQL", ref("pg")),
        "cache": ("RedisCache", "redis:6379"),
    })
    path = os.path.join(workdir, "local.settings.json")
    with open(path, "w") as f:
        json.dump({"ConnectionStrings": {"local": "Server=localhost", "sql": "old"}}, f)
    run = run_cfgpull(app_args() + FORMAT + ["--connection-strings"], env=env)
    assert run.status == 0, run
    check_stderr(run.err, ["  PLAIN\n", "  REDISCACHECONNSTR_cache\n", "  SQLAZURECONNSTR_sql\n",
                           "  POSTGRESQLCONNSTR_pg (secret)\n"]
                 + summary(4, 1, "local.settings.json"))
    got = json.loads(file_state(path)[0])
    assert got == {
        "ConnectionStrings": {
            "cache": {"ConnectionString": "redis:6379", "ProviderName": "RedisCache"},
            "local": "Server=localhost",
            "pg": {"ConnectionString": "pg secret", "ProviderName": "PostgreSQL"},
            "sql": {"ConnectionString": "Server=a", "ProviderName": "SQLAzure"},
        },
        "IsEncrypted": False,
        "Values": {"PLAIN": "p"},
    }


def test_other_paths_and_standard_output(cloud, run_cfgpull, env, workdir):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"})
    untouched = os.path.join(workdir, "local.settings.json")
    with open(untouched, "w") as f:
        f.write('{"IsEncrypted": true}')
    fresh = '{\n  "IsEncrypted": false,\n  "Values": {\n    "A": "1"\n  }\n}\n'

    other = os.path.join(workdir, "other.json")
    with open(other, "w") as f:
        f.write('{"Values": {"B": "2"}}')
    run = run_cfgpull(app_args(other) + FORMAT, env=env)
    assert run.status == 0, run
    check_stderr(run.err, ["  A\n"] + summary(1, 0, other))
    assert json.loads(file_state(other)[0]) == {"Values": {"A": "1", "B": "2"},
                                                "IsEncrypted": False}

    # Standard output gets a file of its own, whatever lies in the directory.
    run = run_cfgpull(app_args("-") + FORMAT, env=env)
    assert run.status == 0, run
    assert run.stdout == fresh.encode()
    check_stderr(run.err, ["  A\n"] + summary(1, 0, "standard output"))

    assert file_state(untouched)[0] == b'{"IsEncrypted": true}'
    assert sorted(os.listdir(workdir)) == ["local.settings.json", "other.json"]


@pytest.mark.parametrize("redirection, before", [(">", b'{"Values": {"B": "2"}}'),
                                                (">>", b'{"Values": {"B": "2"}}\n')])
def test_a_path_into_the_descriptors_is_a_stream_never_merged(cloud, program_env, env, workdir,
                                                              redirection, before):
    # "> out.json" has emptied the file before cfgpull reads anything; ">>"
    # leaves it, and the content is added to it, not merged into it.
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"})
    out = os.path.join(workdir, "out.json")
    with open(out, "wb") as f:
        f.write(before)
    proc = subprocess.run(["/bin/sh", "-c", f'exec "$0" "$@" {redirection} out.json',
                           program_path("cfgpull"), *app_args("/dev/stdout"), *FORMAT],
                          env=program_env(env), cwd=workdir, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30)
    assert proc.returncode == 0, proc
    fresh = b'{\n  "IsEncrypted": false,\n  "Values": {\n    "A": "1"\n  }\n}\n'
    assert file_state(out)[0] == (before if redirection == ">>" else b"") + fresh
    assert os.listdir(workdir) == ["out.json"]


def test_numbers_keep_their_text_when_merged(cloud, run_cfgpull, env, workdir):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"})
    path = os.path.join(workdir, "local.settings.json")
    numbers = ["123456789012345678901234567890", "1.0", "1E2", "-0", "0.1000000000000000055511"]
    with open(path, "w") as f:
        f.write('{"IsEncrypted": false, "Values": {"PORT": 7071}, "Host": {"Big": %s, '
                '"List": [%s]}}' % (numbers[0], ", ".join(numbers[1:])))
    run = run_cfgpull(app_args() + FORMAT, env=env)
    assert run.status == 0, run
    assert file_state(path)[0] == (
        '{\n  "IsEncrypted": false,\n  "Values": {\n    "A": "1",\n    "PORT": 7071\n  },\n'
        '  "Host": {\n    "Big": 123456789012345678901234567890,\n    "List": [\n'
        '      1.0,\n      1E2,\n      -0,\n      0.1000000000000000055511\n    ]\n  }\n}\n'
    ).encode()


@pytest.mark.parametrize("where", ["Host", "Values"])
def test_an_existing_file_nested_too_deep_is_left_alone(cloud, run_cfgpull, env, workdir, where):
    # A few kilobytes that would be written back as megabytes, or crash the walk.
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"})
    path = os.path.join(workdir, "local.settings.json")
    content = '{"IsEncrypted": false, "%s": {"X": %s%s}}' % (where, "[" * 3000, "]" * 3000)
    with open(path, "w") as f:
        f.write(content)
    run = run_cfgpull(app_args() + FORMAT, env=env)
    assert (run.status, run.stdout) == (1, b""), run
    assert run.err == ("  A\nFailed to write local.settings.json: the existing file is nested "
                       "deeper than 64 levels; the file is left as it is\n"), run
    assert file_state(path)[0] == content.encode()
    assert os.listdir(workdir) == ["local.settings.json"]


def test_an_existing_file_over_four_mebibytes_is_left_alone_unread(cloud, run_cfgpull, env,
                                                                   workdir):
    # Sparse: 4 GiB on the file system's word, none of it read.
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"A": "1"})
    path = os.path.join(workdir, "local.settings.json")
    with open(path, "wb") as f:
        f.write(b'{"Values": {"A": "')
        f.truncate(4 << 30)
    run = run_cfgpull(app_args() + FORMAT, env=env)
    assert (run.status, run.stdout) == (1, b""), run
    assert run.err == ("  A\nFailed to write local.settings.json: the existing file is larger "
                       "than 4194304 bytes; the file is left as it is\n"), run
    assert os.stat(path).st_size == 4 << 30
    assert os.listdir(workdir) == ["local.settings.json"]
