"""Hostile input end to end: documents nested without bound, developer
tools that close their output and go on running, answers that never end,
secret URIs whose host is not what it seems, text that is not UTF-8, a
proxy URL with a password libcurl cannot parse, and server text with
terminal controls. Each must fail (or pass) only where it stands, never
crash or hang the run, nor show a secret or a control sequence."""

import json
import os
import time

import pytest

from conftest import (APP, CLIENT_ID, CLIENT_SECRET, RG, SUBSCRIPTION, TENANT, needed_libraries,
                      program_path)
from fakecloud import Answer
from run_support import (ARM_HOST, ENTRA_HOST, FAKES, LIST_PATH, VAULT_HOST, alive, app_args,
                         calls, check_stderr, ref, summary)

PROMPT = 2.0  # seconds from SIGINT to exit; generous for sanitizer builds
DEPTH = 100000


def all_gone(pids, timeout=5):
    deadline = time.monotonic() + timeout
    while any(alive(p) for p in pids):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


# --- Developer tools that close their output and keep running -------------

TOOL_SOURCES = {"az": "AzureCLICredential", "azd": "AzureDeveloperCLICredential",
                "pwsh": "AzurePowerShellCredential"}


def lingering_tool(fake_bin, directory, name, seconds):
    """Installs the fake `name`, which answers nothing, closes its output and
    goes on running (with a child of its own) for `seconds`."""
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, f"{name}.linger"), "w") as f:
        f.write(str(seconds))
    os.symlink(os.path.join(FAKES, "bin", name), os.path.join(fake_bin, name))
    return {"CFGPULL_FAKE_TOOL_DIR": str(directory), "AZURE_SUBSCRIPTION_ID": SUBSCRIPTION,
            "AZURE_TOKEN_CREDENTIALS": TOOL_SOURCES[name]}


def tool_pids(directory, name, timeout=10):
    path = os.path.join(directory, f"{name}.pids")
    deadline = time.monotonic() + timeout
    while not (os.path.exists(path) and len(open(path).read().split()) >= 2):
        assert time.monotonic() < deadline, f"{name} never started"
        time.sleep(0.01)
    return [int(p) for p in open(path).read().split()]


@pytest.mark.parametrize("tool", sorted(TOOL_SOURCES))
def test_interrupt_ends_a_tool_that_closed_its_output(cloud, start_cfgpull, fake_bin, tmp_path,
                                                      workdir, tool):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"PLAIN": "x"})
    directory = tmp_path / "tools"
    proc = start_cfgpull(app_args(), env=lingering_tool(fake_bin, directory, tool, 60))
    pids = tool_pids(directory, tool)
    time.sleep(0.2)  # the tool's output is closed by now; cfgpull waits for it
    sent = time.monotonic()
    proc.send_sigint()
    run = proc.wait(timeout=15)
    assert time.monotonic() - sent < PROMPT, run
    assert (run.status, run.err) == (1, "Failed to list app settings: context canceled\n"), run
    assert os.listdir(workdir) == []
    assert all_gone(pids), "the tool or its child outlived cfgpull"


def test_tool_timeout_ends_a_tool_that_closed_its_output(cloud, run_cfgpull, fake_bin, tmp_path):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"PLAIN": "x"})
    directory = tmp_path / "tools"
    run = run_cfgpull(app_args(), env=lingering_tool(fake_bin, directory, "az", 60), timeout=40)
    assert run.status == 1, run
    assert run.err.startswith("Failed to list app settings: "), run
    assert "timed out" in run.err, run
    assert all_gone(tool_pids(directory, "az")), "the tool or its child outlived cfgpull"
    assert cloud.log.requests(host=ARM_HOST) == []


# --- Documents nested without bound ---------------------------------------

def deep(depth=DEPTH):
    return "[" * depth + "]" * depth


@pytest.mark.parametrize("where", ["profile", "listing"])
def test_deeply_nested_unknown_members_are_skipped(cloud, run_cfgpull, azure_profile,
                                                   service_principal, workdir, where):
    settings = '{"properties": {"A": "1"}, "x": %s, "y": {"z": %s}, "name": "app"}' % (
        deep(), deep())
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP,
                         body=settings if where == "listing" else None,
                         settings={"A": "1"})
    env = dict(service_principal)
    if where == "profile":
        env["AZURE_SUBSCRIPTION_ID"] = None
        azure_profile('\ufeff{"installationId": %s, "subscriptions": [{"id": "%s", '
                      '"user": {"x": %s}, "isDefault": true}], "z": 1}'
                      % (deep(), SUBSCRIPTION, deep()))
    run = run_cfgpull(app_args(), env=env)
    assert run.status == 0, run
    check_stderr(run.err, ["  A\n"] + summary(1, 0, ".env"))
    with open(os.path.join(workdir, ".env"), "rb") as f:
        assert f.read() == b"A=1\n"


# --- Answers and files that never end -------------------------------------

@pytest.mark.parametrize("kind", ["fifo", "dev-zero"])
@pytest.mark.parametrize("name, failure, hint", [
    ("azureProfile.json", "Failed to detect subscription", " (run 'az login' first)"),
    ("config", "Failed to choose the cloud", " (name one with --cloud)"),
])
def test_cli_files_that_are_no_regular_files_are_refused_unread(run_cfgpull, home, workdir, kind,
                                                                name, failure, hint):
    # A named pipe no one writes would hold the run for good; a device may
    # never end.
    os.makedirs(os.path.join(home, ".azure"))
    path = os.path.join(home, ".azure", name)
    if kind == "fifo":
        os.mkfifo(path)
    else:
        os.symlink("/dev/zero", path)
    run = run_cfgpull(app_args(), env={"AZURE_SUBSCRIPTION_ID": None})
    assert (run.status, run.err) == (
        1, f"{failure}: cannot read {path}: open {path}: not a regular file{hint}\n"), run
    assert os.listdir(workdir) == []


def test_endless_secret_answer_fails_only_its_reference(cloud, run_cfgpull, service_principal,
                                                        workdir):
    hostile = "endless.vault.azure.net"
    cloud.keyvault.add_vault(VAULT_HOST).set_secret("db", "hunter2")
    cloud.route(hostile, "GET", "/secrets/big/", Answer.streaming(64 << 20))
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"BIG": ref("big", hostile), "DB": ref("db")})
    run = run_cfgpull(app_args(), env=service_principal)
    assert run.status == 0, run
    check_stderr(run.err, [], ["  BIG (secret: error)\n", "  DB (secret)\n"], summary(2, 2, ".env"))
    with open(os.path.join(workdir, ".env"), "rb") as f:
        assert f.read() == f'BIG={ref("big", hostile)}\nDB=hunter2\n'.encode()
    # Refused, not tried again, and the stream was cut off.
    asked = cloud.log.requests(host=hostile)
    assert len(asked) == 1 and asked[0].outcome == "client-closed", asked


# --- Secret URIs whose host would read differently once parsed again -------

@pytest.mark.parametrize("host", ["x%2525.vault.azure.net", "x%C3%A9.vault.azure.net"])
def test_vault_host_that_is_no_dns_name_is_refused_before_any_request(
        cloud, run_cfgpull, service_principal, workdir, host):
    cloud.keyvault.add_vault(VAULT_HOST).set_secret("db", "hunter2")
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"ODD": ref("db", host), "DB": ref("db")})
    run = run_cfgpull(app_args(), env=service_principal)
    assert run.status == 0, run
    check_stderr(run.err, [], ["  ODD (secret: error)\n", "  DB (secret)\n"], summary(2, 2, ".env"))
    # Only the listing and the proper vault were asked; one vault token.
    assert {h for _, h, _ in calls(cloud)} <= {ARM_HOST, VAULT_HOST, ENTRA_HOST}
    vault_tokens = [r for r in cloud.log.requests(host=VAULT_HOST) if r.bearer]
    assert len(vault_tokens) == 1


# --- Text that is not well-formed UTF-8 -----------------------------------

@pytest.mark.parametrize("text", [b'a\\ud800b', b'a\xffb', b'a\\udc00\\ud800b'],
                         ids=["lone-surrogate-escape", "stray-byte", "reversed-pair"])
def test_secret_and_listing_read_bad_text_by_one_rule(cloud, run_cfgpull, service_principal,
                                                      workdir, text):
    """A secret's answer and the listing give the same text the same value:
    each bad byte or lone surrogate reads as U+FFFD."""
    listing = b'{"properties": {"PLAIN": "%s", "SECRET": "%s"}}' % (text, ref("db").encode())
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, body=listing)
    cloud.keyvault.add_vault(VAULT_HOST).script(
        "db", Answer(200, b'{"value": "%s", "id": "https://%s/secrets/db/1"}'
                     % (text, VAULT_HOST.encode()), {"Content-Type": "application/json"}))
    run = run_cfgpull(app_args(), env=service_principal)
    assert run.status == 0, run
    check_stderr(run.err, ["  PLAIN\n"], ["  SECRET (secret)\n"], summary(2, 1, ".env"))
    value = text.replace(b"\\ud800", b"\xef\xbf\xbd").replace(b"\\udc00", b"\xef\xbf\xbd")
    value = value.replace(b"\xff", b"\xef\xbf\xbd")
    with open(os.path.join(workdir, ".env"), "rb") as f:
        assert f.read() == b"PLAIN=%s\nSECRET=%s\n" % (value, value)


# --- A proxy URL libcurl cannot parse --------------------------------------

@pytest.mark.parametrize("password", ["Sup3r#Secr3t", "Sup3r/Secr3t", "Sup3r Secr3t"])
def test_malformed_proxy_url_never_shows_its_password(cloud, run_cfgpull, service_principal,
                                                      password):
    port = cloud.proxy_url.rsplit(":", 1)[1]
    env = {**service_principal, "HTTPS_PROXY": f"http://alice:{password}@127.0.0.1:{port}",
           "AZURE_LOG_LEVEL": "verbose"}
    run = run_cfgpull(app_args() + ["--verbose"], env=env, timeout=60)
    assert run.status == 1, run
    for secret in ("alice", "Sup3r", "Secr3t"):
        assert secret not in run.err, run
    reason = (f'malformed proxy URL in HTTPS_PROXY: "http://***@127.0.0.1:{port}"')
    assert run.err.endswith(f"\tEnvironmentCredential: POST https://{ENTRA_HOST}/{TENANT}"
                            f"/oauth2/v2.0/token: {reason}\n"), run
    # The retry lines and the log say the same.
    assert run.err.count(reason) > 4, run
    assert cloud.log.requests() == []


# --- Server text with terminal control sequences ---------------------------

# An OSC title change, a CSI screen clear, C1 CSI and OSC as UTF-8, and a
# lone 0x9B (CSI to a terminal in 8-bit mode), with their escaped forms.
HOSTILE = "\x1b]0;owned\x07\x1b[2J\u009b6n\u009d"
HOSTILE_SHOWN = "\\x1b]0;owned\\a\\x1b[2J\\u009b6n\\u009d"
CONTROLS = [b"\x1b", b"\x07", b"\xc2\x9b", b"\xc2\x9d", b"\x9b"]


def hostile_listing(cloud):
    body = ('{"error": {"code": "Denied", "message": "%s"}}' % HOSTILE).encode() + b" \x9b"
    cloud.route(ARM_HOST, "POST", LIST_PATH,
                Answer(403, body, {"Content-Type": "application/json"},
                       reason="Forbidden\x1b[5m\x9b"))
    return ("Failed to list app settings: POST https://management.azure.com" + LIST_PATH,
            ["RESPONSE 403: 403 Forbidden\\x1b[5m\\x9b",
             '{"error": {"code": "Denied", "message": "%s"}} \\x9b' % HOSTILE_SHOWN])


def hostile_setting_name(cloud):
    # A setting of the wrong type: the decoder's fault names its key.
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP,
                         body=json.dumps({"properties": {HOSTILE: 5}}, ensure_ascii=False))
    return ("Failed to list app settings: cannot decode the app settings answer: json: cannot "
            f"unmarshal number into field properties.{HOSTILE_SHOWN} of type string", [])


def hostile_token_endpoint(cloud):
    body = json.dumps({"error": "invalid_client", "error_description": "AADSTS7000215: "
                       + HOSTILE + "\nTrace ID: 1"}, ensure_ascii=False)
    cloud.route(ENTRA_HOST, "POST", f"/{TENANT}/oauth2/v2.0/token",
                Answer(401, body, {"Content-Type": "application/json"}))
    return ("Failed to list app settings: DefaultAzureCredential: failed to acquire a token.",
            ["\t\tinvalid_client: AADSTS7000215: " + HOSTILE_SHOWN, "\t\tTrace ID: 1"])


def hostile_vault(cloud):
    host = "hostile.vault.azure.net"
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"BAD": ref("db", host)})
    # Answered at once, without asking for a token.
    cloud.route(host, "GET", "/secrets/db/", Answer.error(403, "Forbidden", HOSTILE))
    return ("  BAD (secret: error)",
            [f"    getting secret db: GET https://{host}/secrets/db/: 403 Forbidden, error code "
             f"Forbidden: {HOSTILE_SHOWN}"])


@pytest.mark.parametrize("answer", [hostile_listing, hostile_setting_name, hostile_token_endpoint,
                                    hostile_vault],
                         ids=["listing-report", "listing-key", "token-endpoint", "verbose-reason"])
def test_server_text_reaches_no_terminal_with_its_controls(cloud, run_cfgpull,
                                                           service_principal, answer):
    first, shown = answer(cloud)
    run = run_cfgpull(app_args() + ["--verbose"], env=service_principal)
    for control in CONTROLS:
        assert control not in run.stderr, run
    lines = run.err.splitlines()
    assert first in lines, run.err
    for line in shown:
        assert line in lines, run.err


# --- Named pipes where a file is read --------------------------------------

def fifo_env(source, fifo):
    ids = {"AZURE_TENANT_ID": TENANT, "AZURE_CLIENT_ID": CLIENT_ID,
           "AZURE_SUBSCRIPTION_ID": SUBSCRIPTION}
    if source == "SSL_CERT_FILE":
        return {**ids, "AZURE_CLIENT_SECRET": CLIENT_SECRET, "SSL_CERT_FILE": fifo}
    if source == "AZURE_CLIENT_CERTIFICATE_PATH":
        return {**ids, "AZURE_CLIENT_CERTIFICATE_PATH": fifo}
    return {**ids, "AZURE_FEDERATED_TOKEN_FILE": fifo, "AZURE_TOKEN_CREDENTIALS":
            "WorkloadIdentityCredential"}


FIFO_REASONS = {
    "SSL_CERT_FILE": "EnvironmentCredential: POST https://%s/%s/oauth2/v2.0/token: error "
                     "setting certificate file: {fifo}" % (ENTRA_HOST, TENANT),
    "AZURE_CLIENT_CERTIFICATE_PATH": 'EnvironmentCredential: loading certificate "{fifo}": '
                                     "cannot open the file",
    "AZURE_FEDERATED_TOKEN_FILE": "WorkloadIdentityCredential: reading the federated token file "
                                  '"{fifo}": not a regular file',
}


@pytest.mark.parametrize("source", sorted(FIFO_REASONS))
def test_named_pipe_where_a_file_is_read_is_refused_at_once(cloud, run_cfgpull, tmp_path,
                                                            workdir, source):
    """Nobody ever writes to the pipe: an open that waited for a writer
    would hold the run past Ctrl+C and the deadline."""
    cloud.entra.add_app(CLIENT_ID, TENANT, secret=CLIENT_SECRET)
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"PLAIN": "x"})
    fifo = str(tmp_path / "pipe")
    os.mkfifo(fifo)
    # Well within the run's own deadline (the trust store's failure is
    # retried, some 9 seconds): an open that waits never ends at all.
    run = run_cfgpull(app_args(), env=fifo_env(source, fifo), timeout=60)
    assert run.status == 1, run
    assert FIFO_REASONS[source].format(fifo=fifo) in run.err, run
    assert os.listdir(workdir) == []


# --- Few file descriptors --------------------------------------------------

@pytest.mark.parametrize("vaults", [1, 20], ids=["one-vault", "a-vault-each"])
def test_twenty_references_under_thirty_two_descriptors(cloud, run_program, service_principal,
                                                        workdir, vaults):
    """Idle connections are let go before the write, and the pool keeps no
    more than the descriptor limit leaves room for."""
    if any(lib.startswith("libubsan") for lib in needed_libraries(program_path("cfgpull"))):
        # UndefinedBehaviorSanitizer proves a vtable readable through a pipe
        # of its own before its type check reads it; when a retried
        # connection has just taken the last descriptor it finds none and
        # reports a fault that is not there. The ThreadSanitizer and plain
        # builds run this case.
        pytest.skip("UndefinedBehaviorSanitizer needs descriptors of its own")
    hosts = [f"kv{v}.vault.azure.net" for v in range(vaults)]
    stores = [cloud.keyvault.add_vault(host) for host in hosts]
    settings = {}
    for i in range(20):
        stores[i % vaults].set_secret(f"s{i}", f"v{i}")
        settings[f"S{i:02}"] = ref(f"s{i}", hosts[i % vaults])
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, settings)
    run = run_program("/usr/bin/prlimit", ["--nofile=32:32", program_path("cfgpull"),
                                           *app_args()], env=service_principal)
    assert run.status == 0, run
    check_stderr(run.err, [], [f"  S{i:02} (secret)\n" for i in range(20)],
                 summary(20, 20, ".env"))
    with open(os.path.join(workdir, ".env"), "rb") as f:
        assert f.read() == b"".join(b"S%02d=v%d\n" % (i, i) for i in range(20))
