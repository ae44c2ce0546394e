"""What the tool tells a user beyond its progress lines, end to end:
--verbose (why each reference failed, each retry wait, who signed in, how
many references stayed unresolved), the Azure SDK-style log that
AZURE_LOG_LEVEL turns on (never a secret in it), and --strict, which
leaves the old file alone when any reference stays unresolved."""

import json
import os
import re
import signal

import pytest

from conftest import APP, CLIENT_SECRET, RG, SUBSCRIPTION, TENANT, leaked
from fakecloud import Answer
from run_support import (ARM_HOST, VAULT_HOST, app_args, check_stderr, fake_az, file_state,
                         ref, summary)

SECRET_VALUE = "s3cr3t-value-4711"
OLD_FILE = b"OLD=kept\n"

DENY_HOST = "deny.vault.azure.net"
DOWN_HOST = "down.vault.azure.net"


def vault_ref(host, name):
    return ref(name, host)


def add_failing_app(cloud, unreachable=True):
    """One web app with a reference of every failure class (the vault that
    cannot be reached costs some 10 s of retries), one that resolves and
    one plain setting."""
    kv = cloud.keyvault.add_vault(VAULT_HOST, TENANT)
    kv.set_secret("good", SECRET_VALUE)
    kv.set_secret("off", "disabled-value")
    kv.disable("off")
    cloud.keyvault.add_vault(DENY_HOST, TENANT).forbid()
    settings = {"DENIED": vault_ref(DENY_HOST, "db"), "DISABLED": ref("off"), "GOOD": ref("good"),
                "MISSING": ref("missing"), "PLAIN": "x"}
    if unreachable:
        cloud.refuse_tunnel(DOWN_HOST, Answer(502)).repeat_last = True
        settings["DOWN"] = vault_ref(DOWN_HOST, "db")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, settings)
    return kv


# The reason line under each failure, as a pattern.
REASONS = {
    "DENIED": re.escape(f"    getting secret db: GET https://{DENY_HOST}/secrets/db/: 403 "
                        "Forbidden, error code Forbidden: The user, group or application ") +
              r".* does not have secrets get permission on key vault 'deny;.*" +
              re.escape(" (inner error code AccessDenied)"),
    "DISABLED": re.escape(f"    getting secret off: GET https://{VAULT_HOST}/secrets/off/: 403 "
                          "Forbidden, error code Forbidden: Operation get is not allowed on a "
                          "disabled secret. (inner error code SecretDisabled)"),
    "MISSING": re.escape(f"    getting secret missing: GET https://{VAULT_HOST}/secrets/missing/: "
                         "404 Not Found, error code SecretNotFound: A secret with (name/id) "
                         "missing was not found in this key vault.") + ".*",
    "DOWN": re.escape(f"    getting secret db: GET https://{DOWN_HOST}/secrets/db/: ") + r".*502.*",
}


def test_failure_reasons_only_under_verbose(cloud, run_cfgpull, service_principal, workdir,
                                            tmp_path):
    add_failing_app(cloud)
    plain = run_cfgpull(app_args(), env=service_principal)
    with open(os.path.join(workdir, ".env"), "rb") as f:
        plain_file = f.read()
    # Without the flag: exactly the lines of every run.
    assert plain.status == 0, plain
    check_stderr(plain.err, ["  PLAIN\n"],
                 ["  DENIED (secret: error)\n", "  DISABLED (secret: error)\n",
                  "  DOWN (secret: error)\n", "  GOOD (secret)\n", "  MISSING (secret: error)\n"],
                 summary(6, 5, ".env"))

    out = str(tmp_path / "verbose.env")
    run = run_cfgpull(app_args(out) + ["--verbose"], env=service_principal)
    assert run.status == 0, run
    with open(out, "rb") as f:
        assert f.read() == plain_file
    lines = run.err.splitlines()
    # The sign-in happens for the listing, before any progress line.
    assert lines[1] == "  PLAIN", run.err
    assert lines[0] == f"DefaultAzureCredential: signed in with EnvironmentCredential, tenant " \
                       f"{TENANT}", run.err
    assert lines[-3:] == ["", summary(6, 5, out)[1].rstrip("\n"),
                          "4 of 5 Key Vault references were not resolved and kept the reference "
                          "text"], run.err
    # Each failure line is followed at once by its one reason line.
    for name, pattern in REASONS.items():
        at = lines.index(f"  {name} (secret: error)")
        assert re.fullmatch(pattern, lines[at + 1]), (name, lines[at + 1])
    assert "  GOOD (secret)" in lines
    # The unreachable vault was tried four times: three waits, each named.
    waits = [line for line in lines if line.startswith("Retry: ")]
    assert len(waits) == 3, run.err
    for n, line in enumerate(waits, 1):
        assert re.fullmatch(re.escape(f"Retry: GET https://{DOWN_HOST}/secrets/db/ failed (") +
                            r".*502.*" + re.escape(f") on try {n} of 4; waiting ") +
                            r"\d+\.\d\d s" + re.escape(f" before try {n + 1}"), line), line
    # Nothing else: no bodies, no secrets.
    assert len(lines) == 1 + 1 + 5 + 4 + 3 + 3, run.err
    assert SECRET_VALUE not in run.err and "disabled-value" not in run.err
    assert leaked(cloud, run.stdout, run.stderr) == []


def test_a_503_then_200_is_one_retry(cloud, run_cfgpull, service_principal, workdir):
    kv = cloud.keyvault.add_vault(VAULT_HOST, TENANT)
    kv.set_secret("db", SECRET_VALUE)
    kv.script("db", Answer.error(503, "ServiceUnavailable", "busy",
                                 headers={"Retry-After": "1", "x-ms-request-id": "req-503"}))
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"DB": ref("db")})
    run = run_cfgpull(app_args() + ["--verbose"],
                      env={**service_principal, "AZURE_LOG_LEVEL": "info"})
    assert run.status == 0, run
    assert file_state(os.path.join(workdir, ".env"))[0] == f"DB={SECRET_VALUE}\n".encode()
    lines = run.err.splitlines()
    wait = (f"Retry: GET https://{VAULT_HOST}/secrets/db/ answered 503 Service Unavailable on "
            "try 1 of 4; waiting 1.00 s before try 2")
    # Once as the --verbose line, once in the log.
    assert wait in lines, run.err
    assert [line for line in lines if line.endswith("] INFO: " + wait)], run.err
    answered = [line for line in lines if "INFO: HTTP GET" in line and VAULT_HOST in line]
    assert [re.sub(r" in \d+ ms", "", line.split("INFO: ", 1)[1]) for line in answered] == [
        f"HTTP GET https://{VAULT_HOST}/secrets/db/?api-version=7.6 -> 401 Unauthorized",
        f"HTTP GET https://{VAULT_HOST}/secrets/db/?api-version=7.6 -> 503 Service Unavailable, "
        "x-ms-request-id req-503",
        f"HTTP GET https://{VAULT_HOST}/secrets/db/?api-version=7.6 -> 200 OK"], run.err
    assert "  DB (secret)" in lines


def test_credential_sources_that_gave_way(cloud, run_cfgpull, fake_bin, tmp_path, workdir):
    tools = tmp_path / "tools"
    token = "az-cli-token-for-arm"
    az = fake_az(fake_bin, tools, out=json.dumps({
        "accessToken": token, "expiresOn": "2099-01-01 00:00:00.000000",
        "subscription": SUBSCRIPTION, "tenant": TENANT, "tokenType": "Bearer"}))
    cloud.tokens.register(token, "https://management.azure.com/.default", tenant=TENANT)
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"PLAIN": "x"})
    run = run_cfgpull(app_args() + ["--verbose"],
                      env={**az, "AZURE_SUBSCRIPTION_ID": SUBSCRIPTION,
                           "AZURE_LOG_LEVEL": "Verbose"})
    assert run.status == 0, run
    lines = run.err.splitlines()
    assert "DefaultAzureCredential: signed in with AzureCLICredential, the source's default " \
           "tenant" in lines, run.err
    logged = [line.split("] ", 1)[1] for line in lines if line.startswith("[")]
    tried = [line for line in logged if line.startswith("VERBOSE: DefaultAzureCredential: trying")]
    assert [line.rsplit(" ", 1)[1] for line in tried] == [
        "EnvironmentCredential", "WorkloadIdentityCredential", "ManagedIdentityCredential",
        "AzureCLICredential"], run.err
    gave_way = [line for line in logged if " gave way: " in line]
    assert [line.split(": ")[2].split(" ")[0] for line in gave_way] == [
        "EnvironmentCredential", "WorkloadIdentityCredential", "ManagedIdentityCredential"]
    assert all(line.startswith("INFO: ") for line in gave_way), gave_way
    assert token not in run.err


LEVELS = ["verbose", "INFO", "informational", "Warning", "error"]


@pytest.mark.parametrize("level", LEVELS)
def test_no_secret_at_any_log_level(cloud, run_cfgpull, service_principal, workdir, tmp_path,
                                    level):
    kv = add_failing_app(cloud, unreachable=False)
    kv.script("good", Answer.error(503, "ServiceUnavailable", headers={"Retry-After-Ms": "10"}))
    out = str(tmp_path / "log.env")
    run = run_cfgpull(app_args(out) + ["--verbose"],
                      env={**service_principal, "AZURE_LOG_LEVEL": level})
    assert run.status == 0, run
    assert leaked(cloud, run.stdout, run.stderr) == []
    assert CLIENT_SECRET.encode() not in run.stderr
    assert SECRET_VALUE.encode() not in run.stderr and b"disabled-value" not in run.stderr
    assert b"Bearer " not in run.stderr and b"client_secret" not in run.stderr
    logged = [line for line in run.err.splitlines() if line.startswith("[")]
    for line in logged:
        assert re.match(r"\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] (VERBOSE|INFO|WARNING|ERROR): ",
                        line), line
    kinds = {line.split("] ", 1)[1].split(":")[0] for line in logged}
    allowed = LEVELS[LEVELS.index(level):] if level != "INFO" else LEVELS[1:]
    names = {"verbose": "VERBOSE", "INFO": "INFO", "informational": "INFO", "Warning": "WARNING",
             "error": "ERROR"}
    assert kinds <= {names[lv] for lv in allowed}, kinds
    if level.lower() == "verbose":
        assert any("Authorization: REDACTED" in line for line in logged), run.err
    if level.lower() in ("verbose", "info", "informational"):
        assert [line for line in logged if "INFO: Retry: GET https://kv1" in line], run.err
        token_line = [line for line in logged if "INFO: HTTP POST https://login.microsoftonline" in line]
        assert token_line and f"/{TENANT}/oauth2/v2.0/token -> 200 OK" in token_line[0], run.err
    if level in ("Warning", "error"):
        assert not [line for line in logged if "INFO: " in line], run.err


@pytest.mark.parametrize("value", ["", "debug", "off"])
def test_unknown_log_level_changes_nothing(cloud, run_cfgpull, service_principal, workdir,
                                           value):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"PLAIN": "x"})
    run = run_cfgpull(app_args(), env={**service_principal, "AZURE_LOG_LEVEL": value})
    assert (run.status, run.err) == (0, "  PLAIN\n" + "".join(summary(1, 0, ".env"))), run


def old_env(workdir):
    path = os.path.join(workdir, ".env")
    with open(path, "wb") as f:
        f.write(OLD_FILE)
    os.chmod(path, 0o644)
    return path


def test_strict_with_a_failed_reference(cloud, run_cfgpull, service_principal, workdir):
    kv = cloud.keyvault.add_vault(VAULT_HOST, TENANT)
    kv.set_secret("good", SECRET_VALUE)
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"GOOD": ref("good"), "MISSING": ref("missing"),
                                                 "PLAIN": "x"})
    path = old_env(workdir)
    run = run_cfgpull(app_args() + ["--strict"], env=service_principal)
    assert run.status == 1, run
    check_stderr(run.err, ["  PLAIN\n"], ["  GOOD (secret)\n", "  MISSING (secret: error)\n"],
                 ["Failed to resolve 1 of 2 Key Vault references; nothing was written to .env\n"])
    assert file_state(path) == (OLD_FILE, 0o644)
    assert os.listdir(workdir) == [".env"]


def test_strict_with_everything_resolved_changes_nothing(cloud, run_cfgpull, service_principal,
                                                         workdir):
    cloud.keyvault.add_vault(VAULT_HOST, TENANT).set_secret("good", SECRET_VALUE)
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"GOOD": ref("good"), "PLAIN": "x"})
    path = old_env(workdir)
    run = run_cfgpull(app_args() + ["--strict", "--verbose"], env=service_principal)
    assert run.status == 0, run
    check_stderr(run.err, [f"DefaultAzureCredential: signed in with EnvironmentCredential, "
                           f"tenant {TENANT}\n", "  PLAIN\n", "  GOOD (secret)\n"], last=summary(2, 1, ".env"))
    assert file_state(path) == (f"GOOD={SECRET_VALUE}\nPLAIN=x\n".encode(), 0o600)


def test_strict_with_an_interrupt(cloud, start_cfgpull, service_principal, workdir):
    kv = cloud.keyvault.add_vault(VAULT_HOST, TENANT)
    kv.set_secret("good", SECRET_VALUE)
    cloud.route("hang.vault.azure.net", "GET", "/secrets/*", Answer.hanging(), repeat_last=True)
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {
        "A_GOOD": ref("good"), "HANG": vault_ref("hang.vault.azure.net", "db"), "PLAIN": "x"})
    path = old_env(workdir)
    bg = start_cfgpull(app_args() + ["--strict"], env=service_principal)
    bg.wait_for_stderr("  A_GOOD (secret)\n", timeout=15)
    cloud.log.wait_until(lambda log: log.in_flight("hang.vault.azure.net") == 1, timeout=15)
    bg.send(signal.SIGINT)
    run = bg.wait(10)
    assert run.status == 1, run
    check_stderr(run.err, ["  PLAIN\n", "  A_GOOD (secret)\n", "  HANG (secret: error)\n",
                           "Failed to resolve 1 of 2 Key Vault references; nothing was written "
                           "to .env\n"])
    assert file_state(path) == (OLD_FILE, 0o644)
    assert os.listdir(workdir) == [".env"]
