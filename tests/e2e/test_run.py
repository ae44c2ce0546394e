"""Whole runs of the real cfgpull against the fake cloud, as a user meets
them: what the listing holds, what lands in the file (bytes and mode), what
stderr says line for line, and what the tool asked of Azure."""

import os

import pytest

from conftest import APP, RG, SUBSCRIPTION, leaked
from run_support import (ARM_HOST, ENTRA_HOST, LIST_PATH, VAULT_AUDIENCE, VAULT_HOST,
                         app_args, calls, check_stderr, file_state, hosts, ref, summary)

OLD = b"KEEP=me\n"


@pytest.fixture
def env(service_principal):
    return service_principal


@pytest.mark.parametrize("shape", [
    pytest.param({"settings": None}, id="properties-absent"),
    pytest.param({"body": {"id": "x", "name": "appsettings", "properties": None}},
                 id="properties-null"),
    pytest.param({"body": b""}, id="empty-body"),
    pytest.param({"body": "null"}, id="body-null"),
])
def test_no_settings_map_writes_nothing(cloud, run_cfgpull, env, workdir, shape):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, **shape)
    out = os.path.join(workdir, "app.env")

    run = run_cfgpull(app_args(out), env=env)
    assert (run.status, run.stderr, run.stdout) == (0, b"No app settings found\n", b""), run
    assert os.listdir(workdir) == []

    # An existing file is left exactly as it was.
    with open(out, "wb") as f:
        f.write(OLD)
    os.chmod(out, 0o644)
    run = run_cfgpull(app_args(out), env=env)
    assert (run.status, run.stderr) == (0, b"No app settings found\n"), run
    assert file_state(out) == (OLD, 0o644)
    assert os.listdir(workdir) == ["app.env"]

    assert hosts(cloud) == [ENTRA_HOST, ARM_HOST]
    assert calls(cloud, ARM_HOST) == [("POST", ARM_HOST, LIST_PATH)] * 2


def test_empty_settings_map_writes_an_empty_file(cloud, run_cfgpull, env, workdir):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {})
    run = run_cfgpull(app_args(), env=env)
    assert run.status == 0, run
    check_stderr(run.err, summary(0, 0, ".env"))
    assert file_state(os.path.join(workdir, ".env")) == (b"\n", 0o600)
    assert os.listdir(workdir) == [".env"]


@pytest.mark.parametrize("raw, greeting", [
    (False, b'GREETING="hello world"'),
    (True, b"GREETING=hello world"),
])
def test_plain_settings_in_byte_order(cloud, run_cfgpull, env, workdir, raw, greeting):
    # Upper case sorts before "_", "_" before lower case; a null value is
    # an empty plain setting.
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {
        "b": "2", "A_B": "under", "AB": "ab", "a": "1", "NOTHING": None,
        "GREETING": "hello world"})
    out = os.path.join(workdir, "plain.env")
    run = run_cfgpull(app_args(out) + (["--raw"] if raw else []), env=env)
    assert run.status == 0, run
    check_stderr(run.err, ["  AB\n", "  A_B\n", "  GREETING\n", "  NOTHING\n", "  a\n", "  b\n"]
                 + summary(6, 0, out))
    assert file_state(out) == (b"AB=ab\nA_B=under\n" + greeting + b"\nNOTHING=\na=1\nb=2\n",
                               0o600)

    # Without a reference nothing goes to Key Vault, not even a sign-in.
    assert hosts(cloud) == [ENTRA_HOST, ARM_HOST]
    assert cloud.tokens.issued(audience=VAULT_AUDIENCE) == []
    assert len(cloud.tokens.all()) == 1


def test_references_resolved_and_failed(cloud, run_cfgpull, env, workdir):
    vault = cloud.keyvault.add_vault(VAULT_HOST)
    vault.set_secret("db", "p4ss word")
    vault.set_secret("empty", "")
    # The fragment is no part of the secret's address but stays in the text
    # written for the failed reference, which the "#" makes quoted.
    missing = "@Microsoft.KeyVault(SecretUri=https://kv1.vault.azure.net/secrets/gone/#v)"
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {
        "DB": ref("db"), "EMPTY": ref("empty"), "MISSING": missing, "PLAIN": "x"})
    out = os.path.join(workdir, "app.env")

    run = run_cfgpull(app_args(out), env=env)
    assert run.status == 0, run
    check_stderr(run.err, ["  PLAIN\n"],
                 ["  DB (secret)\n", "  EMPTY (secret)\n", "  MISSING (secret: error)\n"],
                 summary(4, 3, out))
    assert file_state(out) == (
        b'DB="p4ss word"\nEMPTY=\nMISSING="' + missing.encode() + b'"\nPLAIN=x\n', 0o600)

    gone = cloud.log.requests(host=VAULT_HOST, path="/secrets/gone/")
    assert [r.status for r in gone if r.bearer] == [404]
    # The failure's own text is no part of the output.
    assert b"SecretNotFound" not in run.stderr and b"404" not in run.stderr
    assert b"p4ss" not in run.stderr
    assert leaked(cloud, run.stdout, run.stderr) == []


def test_existing_file_replaced_whole(cloud, run_cfgpull, env, workdir):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"NEW": "value"})
    out = os.path.join(workdir, "app.env")
    with open(out, "wb") as f:
        f.write(OLD * 100)
    os.chmod(out, 0o644)
    # A second name for the old file shows that it was replaced by a new
    # file, not rewritten in place.
    os.link(out, os.path.join(workdir, "old.env"))

    run = run_cfgpull(app_args(out), env=env)
    assert run.status == 0, run
    assert file_state(out) == (b"NEW=value\n", 0o600)
    assert file_state(os.path.join(workdir, "old.env")) == (OLD * 100, 0o644)
    assert sorted(os.listdir(workdir)) == ["app.env", "old.env"]


def test_relative_output_path_printed_as_given(cloud, run_cfgpull, env, workdir):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"K": "v"})
    os.mkdir(os.path.join(workdir, "sub"))
    run = run_cfgpull(app_args("sub/../out.env"), env=env)
    assert run.status == 0, run
    check_stderr(run.err, ["  K\n"] + summary(1, 0, "sub/../out.env"))
    assert file_state(os.path.join(workdir, "out.env")) == (b"K=v\n", 0o600)
    assert sorted(os.listdir(workdir)) == ["out.env", "sub"]
    assert os.listdir(os.path.join(workdir, "sub")) == []


def test_missing_output_directory_fails_after_the_work(cloud, run_cfgpull, env, workdir):
    cloud.keyvault.add_vault(VAULT_HOST).set_secret("db", "hunter2")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"DB": ref("db"), "PLAIN": "x"})
    run = run_cfgpull(app_args("missing/x.env"), env=env)
    assert run.status == 1, run
    lines = run.err.splitlines(keepends=True)
    assert lines[:2] == ["  PLAIN\n", "  DB (secret)\n"], run
    assert len(lines) == 3 and lines[2].startswith(
        "Failed to write missing/x.env: creating temp file: "), run
    assert lines[2].endswith("\n") and "hunter2" not in run.err
    assert os.listdir(workdir) == []
    # The listing and the resolution came first.
    assert ("POST", ARM_HOST, LIST_PATH) in calls(cloud, ARM_HOST)
    assert [r.status for r in cloud.log.requests(host=VAULT_HOST) if r.bearer] == [200]
