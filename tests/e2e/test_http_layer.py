"""The HTTP layer end to end: http_drive sends requests through the standard
retries and the real HTTPS client, via the fake cloud's proxy (HTTPS_PROXY)
and its test CA (SSL_CERT_FILE)."""

import re

import pytest

from fakecloud import Answer
from fakecloud.certs import CERT_EXPIRED, CERT_UNTRUSTED, CERT_WRONG_HOST

HOST = "service.example.test"
URL = f"https://{HOST}/items/a%2Fb?api-version=1&sig=secret"
PLAIN_URL = f"https://{HOST}/items/a%2Fb"
DASHES = "-" * 80


@pytest.fixture
def drive(run_program):
    def run(*args, timeout=30):
        return run_program("http_drive", list(args), timeout=timeout)
    return run


def tries_and_status(run):
    m = re.search(r"^tries=(\d+) status=(\d+) line=(.*)$", run.out, re.M)
    assert m, run
    return int(m.group(1)), int(m.group(2)), m.group(3)


def test_transient_answers_are_retried_until_success(cloud, drive):
    cloud.route(HOST, "GET", "/items/*", Answer(503), Answer(503), Answer.json({"ok": True}))
    run = drive("--retry-delay-ms", "10", URL)
    assert run.status == 0, run
    assert tries_and_status(run) == (3, 200, "200 OK")
    seen = cloud.log.requests(host=HOST)
    assert [r.query for r in seen] == ["api-version=1&sig=secret"] * 3
    # One connection carries every try.
    assert cloud.log.handshakes(HOST) == 1


def test_four_transient_answers_give_the_report(cloud, drive):
    error = {"error": {"code": "ServerBusy", "message": "try later"}}
    cloud.route(HOST, "GET", "/items/*", *[Answer(503, error) for _ in range(4)], Answer(200))
    run = drive("--retry-delay-ms", "10", URL)
    assert run.status == 2, run
    assert len(cloud.log.requests(host=HOST)) == 4
    report = (f"GET {PLAIN_URL}\n{DASHES}\nRESPONSE 503: 503 Service Unavailable\n"
              f"ERROR CODE: ServerBusy\n{DASHES}\n"
              '{\n  "error": {\n    "code": "ServerBusy",\n    "message": "try later"\n  }\n}\n'
              f"{DASHES}\n")
    assert run.out == "tries=4 status=503 line=503 Service Unavailable\n" + report
    assert "secret" not in run.out


def test_status_line_without_reason_gets_the_standard_one(cloud, drive):
    cloud.route(HOST, "GET", "/items/*", Answer(404, reason=""))
    run = drive(URL)
    assert tries_and_status(run) == (1, 404, "404 Not Found")
    assert "Response contained no body" in run.out


def test_retry_after_ms_is_honoured(cloud, drive):
    # With a back-off base of 5 s, a quick retry can only come from the header.
    cloud.route(HOST, "GET", "/items/*", Answer(429, headers={"Retry-After-Ms": "300"}), Answer(200))
    run = drive("--retry-delay-ms", "5000", URL)
    assert run.status == 0, run
    first, second = cloud.log.requests(host=HOST)
    gap = second.started - first.finished
    assert 0.3 <= gap < 2.0, gap


def test_dropped_connection_is_retried(cloud, drive):
    cloud.route(HOST, "GET", "/items/*", Answer.dropped(), Answer.dropped(reset=True), Answer(200))
    run = drive("--retry-delay-ms", "10", URL)
    assert run.status == 0, run
    assert tries_and_status(run)[:2] == (3, 200)


def test_interrupt_during_a_slow_answer_cancels_at_once(cloud, start_program):
    cloud.route(HOST, "GET", "/items/*", Answer(200, hang=True))
    bg = start_program("http_drive", [URL])
    cloud.log.wait_for(host=HOST)
    bg.send_sigint()
    run = bg.wait(10)
    assert run.status == 1, run
    lines = run.out.splitlines()
    assert lines[0] == "error: context canceled", run
    waited = int(lines[1].removeprefix("canceled_after_ms="))
    assert waited < 100, run
    # The abandoned request is not answered, nor tried again.
    assert len(cloud.log.requests(host=HOST)) == 1
    cloud.log.wait_until(lambda log: log.requests(host=HOST)[0].outcome == "client-closed", 5)


@pytest.mark.parametrize("kind", [CERT_UNTRUSTED, CERT_WRONG_HOST, CERT_EXPIRED])
def test_certificates_that_do_not_verify_are_refused(cloud, drive, kind):
    cloud.set_certificate(HOST, kind)
    cloud.route(HOST, "GET", "/items/*", Answer(200))
    run = drive("--retry-delay-ms", "1", URL)
    assert run.status == 1, run
    assert run.out.startswith(f"error: GET {PLAIN_URL}: "), run
    assert "secret" not in run.out
    assert cloud.log.requests(host=HOST) == []
    # A failure without an answer is tried again, each time refused.
    assert len(cloud.log.connections(HOST)) == 4


def test_sequential_requests_reuse_one_tls_connection(cloud, drive):
    cloud.route(HOST, "GET", "/items/*", Answer(200), Answer(200))
    run = drive("--count", "2", URL)
    assert run.status == 0, run
    assert len(cloud.log.requests(host=HOST)) == 2
    assert cloud.log.handshakes(HOST) == 1
    assert len(cloud.log.connections(HOST)) == 1


def test_slow_answer_is_not_a_slow_handshake(cloud, drive):
    cloud.route(HOST, "GET", "/items/*", Answer(200, delay=0.6))
    run = drive("--handshake-timeout-ms", "200", URL)
    assert run.status == 0, run


def test_request_goes_out_as_given(cloud, drive):
    cloud.route(HOST, "POST", "/items/*", Answer(201))
    run = drive("--method", "POST", "--header", "Accept: application/json",
                "--body", '{"a":1}', URL)
    assert tries_and_status(run) == (1, 201, "201 Created")
    (req,) = cloud.log.requests(host=HOST)
    assert req.method == "POST"
    assert req.headers.get("Accept") == "application/json"
    assert req.body == b'{"a":1}'
    assert "Expect" not in req.headers
    conn = cloud.log.connections(HOST)[0]
    assert conn.sni == HOST
    assert conn.alpn in (None, "http/1.1")
    assert conn.tls_version in ("TLSv1.2", "TLSv1.3")
