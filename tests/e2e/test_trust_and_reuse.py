"""Whole runs as a user's machine has them: the trusted certificates from
a large bundle or a hashed directory (read once, shared by every
connection), and the token endpoint's connection kept for the whole run."""

import os
import shutil
import subprocess

import pytest
from cryptography import x509
from cryptography.hazmat.primitives import serialization

from fakecloud import certs
from fakecloud import scenario as scenario_mod

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
LOGIN_HOST = "login.microsoftonline.com"


def export(cloud, run_cfgpull, workdir, env=None, refs=20, vaults=2):
    scenario_env, args = scenario_mod.apply(cloud, {
        "generate": {"references": refs, "vaults": vaults, "plain": 1},
        # Slow enough answers that ten tasks are busy when the vaults' token
        # is asked for.
        "latency_ms": 50, "arm_latency_ms": 20, "token_latency_ms": 20})
    out = os.path.join(str(workdir), "out.env")
    return run_cfgpull(args + ["-o", out], env={**scenario_env, **(env or {})}), out


def test_one_connection_to_the_token_endpoint_per_run(cloud, run_cfgpull, workdir):
    run, _ = export(cloud, run_cfgpull, workdir, refs=40, vaults=1)
    assert run.status == 0, run
    tokens = cloud.log.requests(host=LOGIN_HOST)
    # Resource Manager's token, then the vaults' after their challenge.
    assert len(tokens) == 2
    assert len({r.conn_id for r in tokens}) == 1
    assert cloud.log.handshakes(LOGIN_HOST) == 1
    assert cloud.log.handshakes("bench0.vault.azure.net") <= 10


def hashed_dir(ca_path, directory):
    """A CA directory holding the fake cloud's CA under its subject hash."""
    os.makedirs(directory)
    h = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", ca_path],
                       capture_output=True, text=True, check=True).stdout.strip()
    shutil.copy(ca_path, os.path.join(directory, f"{h}.0"))
    return directory


def bundle_with(ca_path, path, first=False, decoy=False):
    """The system bundle with the fake's CA at its end or its start, and
    perhaps ahead of it a CA of the same name with another key."""
    with open(SYSTEM_BUNDLE, "rb") as f, open(ca_path, "rb") as ca:
        system, ours = f.read().rstrip(b"\n") + b"\n", ca.read()
    if decoy:
        name = x509.load_pem_x509_certificate(ours).subject.rfc4514_string().removeprefix("CN=")
        ours = certs._make_ca(name)[1].public_bytes(serialization.Encoding.PEM) + ours
    with open(path, "wb") as out:
        out.write(ours + system if first else system + ours)
    return path


@pytest.mark.skipif(not os.path.exists(SYSTEM_BUNDLE), reason="no system CA bundle")
@pytest.mark.parametrize("trust, ok", [
    ("bundle with the fake's CA", True),
    ("bundle with the fake's CA first", True),
    ("bundle with a CA of the same name ahead of the fake's", True),
    # The directory is looked up during verification, for every connection.
    ("bundle without it, directory with it", True),
    ("bundle without it", False),
])
def test_trust_from_a_large_bundle_and_a_directory(cloud, run_cfgpull, workdir, tmp_path,
                                                   trust, ok):
    ca = cloud.ca_path
    env = {
        "bundle with the fake's CA": {"SSL_CERT_FILE": bundle_with(ca, str(tmp_path / "b.pem"))},
        "bundle with the fake's CA first": {
            "SSL_CERT_FILE": bundle_with(ca, str(tmp_path / "first.pem"), first=True)},
        "bundle with a CA of the same name ahead of the fake's": {
            "SSL_CERT_FILE": bundle_with(ca, str(tmp_path / "decoy.pem"), decoy=True)},
        "bundle without it, directory with it": {
            "SSL_CERT_FILE": SYSTEM_BUNDLE,
            "SSL_CERT_DIR": hashed_dir(ca, str(tmp_path / "certs"))},
        "bundle without it": {"SSL_CERT_FILE": SYSTEM_BUNDLE},
    }[trust]
    run, out = export(cloud, run_cfgpull, workdir, env=env, refs=12, vaults=3)
    if ok:
        assert run.status == 0, run
        assert run.stderr.count(b" (secret)\n") == 12, run
        assert os.path.exists(out)
    else:
        assert run.status == 1, run
        assert b"SSL certificate problem: unable to get local issuer certificate" in run.stderr
        assert cloud.log.requests() == []
