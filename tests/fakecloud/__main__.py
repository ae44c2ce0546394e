"""Runs the fake cloud as a program until SIGTERM or SIGINT:

  python3 -m fakecloud --scenario FILE --ready-file F [--summary-file S]

Once listening it writes F (JSON: proxy, ca, env, args, pid); on exit it
writes S with counts from the request log. Loopback only.
"""

import argparse
import json
import os
import signal
import sys
import threading

from . import scenario as scenario_mod
from .cloud import FakeCloud


def _write_atomically(path, data):
    tmp = f"{path}.tmp{os.getpid()}"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        json.dump(data, f, indent=2)
        f.write("\n")
    os.replace(tmp, path)


def summary(cloud):
    log = cloud.log
    reqs = log.requests()
    hosts = sorted({r.host.lower() for r in reqs})
    vault_reqs = [r for r in reqs if r.host.lower().endswith(".vault.azure.net")]
    return {
        "requests": len(reqs),
        "by_host": {h: len(log.requests(host=h)) for h in hosts},
        "handshakes": {h: log.handshakes(h) for h in hosts},
        "peak_in_flight": {h: log.peak_in_flight(h) for h in hosts},
        "peak_in_flight_all": log.peak_in_flight(),
        "tokens_issued": [{"scope": t.scope, "tenant": t.tenant, "client_id": t.client_id,
                           "grant": t.grant} for t in cloud.tokens.all()],
        "statuses": {str(s): sum(1 for r in reqs if r.status == s)
                     for s in sorted({r.status for r in reqs if r.status is not None})},
        "errors": list(cloud.errors),
        # From the first Key Vault request's arrival to the last one's answer
        # (seconds; 0 without any), the span a run spends resolving.
        "vault_span": (max(r.finished or r.started for r in vault_reqs)
                       - min(r.started for r in vault_reqs)) if vault_reqs else 0,
    }


def main(argv=None):
    p = argparse.ArgumentParser(prog="fakecloud", description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--scenario", required=True, help="scenario JSON file")
    p.add_argument("--ready-file", required=True, help="written once listening")
    p.add_argument("--summary-file", help="written with log counts on exit")
    args = p.parse_args(argv)

    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    cloud = FakeCloud().start()
    try:
        env, cli_args = scenario_mod.apply(cloud, scenario_mod.load(args.scenario))
        _write_atomically(args.ready_file, {
            "proxy": cloud.proxy_url, "ca": cloud.ca_path, "env": env,
            "args": cli_args, "pid": os.getpid()})
        while not done.wait(0.2):
            pass
        if args.summary_file:
            _write_atomically(args.summary_file, summary(cloud))
    finally:
        cloud.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
