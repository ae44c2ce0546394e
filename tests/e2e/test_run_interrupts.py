"""Ctrl+C during a run: before the subscription is known it ends the process
as usual; during the listing the run fails with the context's reason; during
resolution the unfinished references fail and the file is still written.
Each test holds the tool at a chosen point (a request left unanswered, a
wait before the next try, the profile read), waits until it is there, then
sends SIGINT."""

import fcntl
import os
import select
import signal
import subprocess
import time

import pytest

from conftest import APP, RG, SUBSCRIPTION, TENANT, program_path
from fakecloud import Answer
from run_support import (ARM_HOST, ENTRA_HOST, LIST_PATH, VAULT_HOST, app_args, check_stderr,
                         ended_soon, fake_az, file_state, ref, running_with, summary)

CANCELED = "Failed to list app settings: context canceled\n"
PROMPT = 2.0  # seconds from SIGINT to exit; generous for sanitizer builds


def ended_by_client(cloud, req, timeout=5):
    cloud.log.wait_until(lambda log: req.outcome != "pending", timeout)
    return req.outcome == "client-closed"


# Each hold scripts the cloud and returns: a wait for the request the tool
# is inside, whether that request is left unanswered, and how many listing
# requests the run sends in all.
def hold_token_request(cloud):
    cloud.route(ENTRA_HOST, "POST", f"/{TENANT}/oauth2/v2.0/token", Answer.hanging())
    return lambda: cloud.log.wait_for(host=ENTRA_HOST, method="POST"), True, 0


def hold_listing(cloud):
    cloud.route(ARM_HOST, "POST", LIST_PATH, Answer.hanging())
    return lambda: cloud.log.wait_for(host=ARM_HOST, path=LIST_PATH), True, 1


def retry_after_30s(cloud):
    cloud.route(ARM_HOST, "POST", LIST_PATH,
                Answer.error(503, "ServiceUnavailable", headers={"Retry-After": "30"}))
    return lambda: cloud.log.wait_for(lambda r: r.status == 503, host=ARM_HOST), False, 1


def registering_provider(cloud):
    # The provider still reads "Registering" at the first poll; the next
    # is 15 seconds away.
    cloud.arm.require_registration(SUBSCRIPTION, polls=2)
    return lambda: cloud.log.wait_for(lambda r: r.status == 200, host=ARM_HOST,
                                      method="GET"), False, 1


@pytest.mark.parametrize("hold", [hold_token_request, hold_listing, retry_after_30s,
                                  registering_provider],
                         ids=["signing-in", "awaiting-answer", "waiting-to-retry",
                              "between-registration-polls"])
def test_interrupt_during_listing(cloud, start_cfgpull, service_principal, workdir, hold):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"PLAIN": "x"})
    reached, held, listings = hold(cloud)
    proc = start_cfgpull(app_args(), env=service_principal)
    req = reached()
    sent = time.monotonic()
    proc.send_sigint()
    run = proc.wait(timeout=15)
    assert time.monotonic() - sent < PROMPT, run
    assert (run.status, run.err, run.stdout) == (1, CANCELED, b""), run
    assert os.listdir(workdir) == []
    if held:
        assert ended_by_client(cloud, req)
    # Nothing was tried again after the interrupt.
    assert len(cloud.log.requests(host=ARM_HOST, path=LIST_PATH)) == listings


def test_interrupt_while_the_azure_cli_signs_in(cloud, start_cfgpull, fake_bin, tmp_path,
                                                workdir):
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {"PLAIN": "x"})
    tools = tmp_path / "tools"
    az = fake_az(fake_bin, tools, sleep="60")
    proc = start_cfgpull(app_args(), env={**az, "AZURE_SUBSCRIPTION_ID": SUBSCRIPTION,
                                          "AZURE_TOKEN_CREDENTIALS": "dev"})
    deadline = time.monotonic() + 10
    while not (tools / "az.argv").exists():
        assert time.monotonic() < deadline, proc.stderr_so_far()
        time.sleep(0.01)
    sent = time.monotonic()
    proc.send_sigint()
    run = proc.wait(timeout=15)
    assert time.monotonic() - sent < PROMPT, run
    assert (run.status, run.err) == (1, CANCELED), run
    assert os.listdir(workdir) == []
    assert cloud.log.requests() == []
    # The Azure CLI was not left running.
    assert ended_soon(lambda: not running_with(str(fake_bin)))


class StderrValve:
    """The tool's stderr as a one-page pipe that the test reads, or stops
    reading and fills, so that the tool's next stderr line cannot be written
    until the test drains it. The filler is NUL bytes, dropped on reading."""

    def __init__(self):
        self.read_fd, self.write_fd = os.pipe()
        fcntl.fcntl(self.write_fd, 1031, 4096)  # F_SETPIPE_SZ
        # A second, non-blocking opening of the pipe for the filler; the
        # tool's own end stays blocking.
        self.filler = os.open(f"/proc/self/fd/{self.write_fd}", os.O_WRONLY | os.O_NONBLOCK)
        self.data = b""

    def read_until(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while text not in self.data.replace(b"\0", b""):
            left = deadline - time.monotonic()
            assert left > 0, f"{text!r} not on stderr; got {self.data!r}"
            if select.select([self.read_fd], [], [], left)[0]:
                self.data += os.read(self.read_fd, 65536)

    def fill(self):
        try:
            while True:
                os.write(self.filler, b"\0" * 4096)
        except BlockingIOError:
            pass

    def drain(self):
        """Reads to the end; call once the tool's end is the only one open."""
        while chunk := os.read(self.read_fd, 65536):
            self.data += chunk
        return self.data.replace(b"\0", b"")

    def close_writers(self):
        for fd in (self.filler, self.write_fd):
            os.close(fd)
        self.filler = self.write_fd = None


@pytest.fixture
def valve():
    v = StderrValve()
    yield v
    for fd in (v.read_fd, v.filler, v.write_fd):
        if fd is not None:
            os.close(fd)


@pytest.fixture
def popen_cfgpull(program_env, workdir):
    """Starts cfgpull with stderr on a given descriptor; killed at teardown."""
    started = []

    def start(args, env, stderr):
        proc = subprocess.Popen([program_path("cfgpull"), *args], env=program_env(env),
                                cwd=workdir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=stderr)
        started.append(proc)
        return proc
    yield start
    for proc in started:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        proc.stdout.close()


def test_interrupts_during_resolution(cloud, popen_cfgpull, service_principal, workdir, valve):
    vault = cloud.keyvault.add_vault(VAULT_HOST)
    vault.set_secret("done", "early-value")
    for name in ("slow1", "slow2"):
        vault.set_secret(name, "never-read")
        vault.script(name, Answer.hanging())
    cloud.arm.add_webapp(SUBSCRIPTION, RG, APP, {
        "DONE": ref("done"), "PLAIN": "x", "SLOW1": ref("slow1"), "SLOW2": ref("slow2")})

    proc = popen_cfgpull(app_args(), service_principal, valve.write_fd)
    valve.read_until(b"  DONE (secret)\n")
    held = [cloud.log.wait_for(lambda r: r.bearer is not None, host=VAULT_HOST,
                               path=f"/secrets/{name}/") for name in ("slow1", "slow2")]

    # With stderr full the tool cannot get past resolution, so the second
    # interrupt surely lands while the run is still going.
    valve.fill()
    proc.send_signal(signal.SIGINT)
    assert all(ended_by_client(cloud, req) for req in held)
    proc.send_signal(signal.SIGINT)
    assert proc.poll() is None

    valve.close_writers()
    stderr = valve.drain()
    assert proc.wait(timeout=10) == 0, stderr
    assert proc.stdout.read() == b""

    check_stderr(stderr.decode(), ["  PLAIN\n", "  DONE (secret)\n"],
                 ["  SLOW1 (secret: error)\n", "  SLOW2 (secret: error)\n"],
                 summary(4, 3, ".env"))
    assert file_state(os.path.join(workdir, ".env")) == (
        f"DONE=early-value\nPLAIN=x\nSLOW1={ref('slow1')}\nSLOW2={ref('slow2')}\n".encode(),
        0o600)
    assert os.listdir(workdir) == [".env"]
