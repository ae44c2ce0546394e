#!/usr/bin/python3
"""Whole-run benchmark: the release cfgpull against the standalone fake cloud
(tests/fakecloud) with a fixed latency on every Resource Manager and Key
Vault answer, inside a network namespace with loopback only.

  /usr/bin/python3 bench/run_bench.py [--build DIR] [--runs K] [--results FILE]

Cases: (0) 2,000 plain settings, the fixed cost of a run; (a) 2,000
settings of which 200 are references over 3 vaults; (b) N = 100 and
N = 1,000 references over 5 vaults; (c) N = 1,000 over 12 vaults, more
origins than one pooled connection cache holds; L = 50 ms throughout.
Each run gets a fresh fake cloud, so its summary counts that run alone.

Per case it reports the median wall time of K runs (default 3) and its
bound, made of the round trips that the latency forces:

  bound = A                 one settings listing (ARM latency)
        + ceil(N/10) * L    the references, ten at a time
        + V * L             one challenge round trip per vault
        + T * 0             T token requests (ARM, then one per vault
                            tenant); the fake's token endpoint adds no latency

and the ratio wall/bound, the peak resident memory of the cfgpull process
(wait4 rusage), the tokens issued, the most TLS handshakes for one vault
origin (must be <= 10), and whether every secret reached the file. The
resolution-only benchmark (azure_resolve_bench, same N, V and L, no process,
TLS or listing) is run beside it when built, to show the cost outside
resolution. The table goes to stdout and to bench/RESULTS.md.
"""

import argparse
import datetime
import json
import math
import os
import platform
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TESTS = os.path.join(ROOT, "tests")
PYTHON = "/usr/bin/python3"
LATENCY_MS = 50
ARM_LATENCY_MS = 50
MAX_IN_FLIGHT = 10
MAX_HANDSHAKES = 10

CASES = [
    # name, plain settings, references, vaults. The first, without
    # references, measures the fixed cost: process start, sign-in, listing.
    ("0: 2000 settings, no refs", 2000, 0, 0),
    ("a: 2000 settings, 200 refs", 1800, 200, 3),
    ("b: N=100", 0, 100, 5),
    ("b: N=1000", 0, 1000, 5),
    # More vaults than one pooled handle keeps connections for.
    ("c: N=1000, 12 vaults", 0, 1000, 12),
]


def isolated():
    names = {name for _, name in socket.if_nameindex()}
    return names == {"lo"}


def reexec_isolated():
    """Runs this script again inside tools/isolated; never returns."""
    argv = [os.path.join(ROOT, "tools", "isolated"), PYTHON, os.path.abspath(__file__),
            *sys.argv[1:]]
    os.execv(argv[0], argv)


def machine():
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    try:
        commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                                capture_output=True, text=True, timeout=10).stdout.strip()
    except OSError:
        commit = ""
    return {"nproc": os.cpu_count(), "cpu": model, "kernel": platform.release(),
            "python": platform.python_version(), "commit": commit or "unknown"}


class Cloud:
    """The fake cloud as a separate program, serving one scenario."""

    def __init__(self, scenario, workdir):
        self.dir = workdir
        path = os.path.join(workdir, "scenario.json")
        with open(path, "w") as f:
            json.dump(scenario, f)
        self.ready = os.path.join(workdir, "ready.json")
        self.summary_path = os.path.join(workdir, "summary.json")
        self.proc = subprocess.Popen(
            [PYTHON, "-m", "fakecloud", "--scenario", path, "--ready-file", self.ready,
             "--summary-file", self.summary_path], cwd=TESTS, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not os.path.exists(self.ready):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.proc.kill()
                raise RuntimeError("the fake cloud did not start")
            time.sleep(0.05)
        with open(self.ready) as f:
            info = json.load(f)
        self.env, self.args = info["env"], info["args"]

    def stop(self):
        """Stops the cloud; returns its summary of the run."""
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("the fake cloud did not stop")
        with open(self.summary_path) as f:
            return json.load(f)


def run_once(binary, plain, refs, vaults):
    scenario = {"generate": {"plain": plain, "references": refs, "vaults": vaults},
                "latency_ms": LATENCY_MS, "arm_latency_ms": ARM_LATENCY_MS}
    with tempfile.TemporaryDirectory(prefix="cfgpull-bench-") as tmp:
        cloud = Cloud(scenario, tmp)
        try:
            out = os.path.join(tmp, "out.env")
            env = {"HOME": tmp, "PATH": "/usr/bin:/bin", **cloud.env}
            if "AZURE_POD_IDENTITY_AUTHORITY_HOST" in os.environ:
                env["AZURE_POD_IDENTITY_AUTHORITY_HOST"] = os.environ[
                    "AZURE_POD_IDENTITY_AUTHORITY_HOST"]
            err_path = os.path.join(tmp, "stderr")
            with open(err_path, "wb") as err:
                start = time.monotonic()
                proc = subprocess.Popen([binary, *cloud.args, "-o", out], env=env, cwd=tmp,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=err)
                _, status, usage = os.wait4(proc.pid, 0)
                wall = time.monotonic() - start
                proc.returncode = os.waitstatus_to_exitcode(status)  # reaped here
        finally:
            summary = cloud.stop()
        with open(err_path, "rb") as f:
            stderr = f.read().decode("utf-8", "replace")
        written = open(out, "rb").read() if os.path.exists(out) else b""
    problems = check(proc.returncode, stderr, written, plain, refs)
    vault_hosts = {h: n for h, n in summary["handshakes"].items()
                   if h.endswith(".vault.azure.net")}
    return {
        "wall": wall,
        "maxrss_kib": usage.ru_maxrss,
        "tokens": len(summary["tokens_issued"]),
        "token_scopes": sorted({t["scope"] for t in summary["tokens_issued"]}),
        "handshakes_per_vault": max(vault_hosts.values(), default=0),
        "vaults_seen": len(vault_hosts),
        # Listing and token requests are never in flight beside ten vault
        # requests, so the whole peak is the resolver's.
        "peak_in_flight": summary["peak_in_flight_all"],
        "requests": summary["requests"],
        "fake_errors": summary["errors"],
        "problems": problems,
    }


def check(status, stderr, written, plain, refs):
    """What is wrong with a run's outcome: status, progress lines, file."""
    problems = []
    if status != 0:
        problems.append(f"status {status}: {stderr[-500:]!r}")
    resolved = stderr.count(" (secret)\n")
    failed = stderr.count(" (secret: error)\n")
    if resolved != refs or failed:
        problems.append(f"{resolved} secrets resolved, {failed} failed, {refs} expected")
    lines = written.split(b"\n")
    if not written.endswith(b"\n") or len(lines) - 1 != plain + refs:
        problems.append(f"file has {len(lines) - 1} lines, {plain + refs} expected")
    values = dict(line.partition(b"=")[::2] for line in lines if line)
    # The generated secret of SECRET_nnnnn starts with "value-nnnnn-".
    missing = [i for i in range(refs)
               if not values.get(f"SECRET_{i:05d}".encode(), b"").startswith(
                   f"value-{i:05d}-".encode())]
    if missing:
        problems.append(f"{len(missing)} secrets not written, first SECRET_{missing[0]:05d}")
    if b"@Microsoft.KeyVault(" in written:
        problems.append("a reference text reached the file")
    return problems


def bound_ms(refs, vaults):
    return ARM_LATENCY_MS + math.ceil(refs / MAX_IN_FLIGHT) * LATENCY_MS + vaults * LATENCY_MS


def resolve_only_ms(binary, refs, vaults):
    """Wall time of azure_resolve_bench for the same shape, or None."""
    if binary is None or not os.access(binary, os.X_OK):
        return None
    out = subprocess.run([binary, str(refs), str(vaults), str(LATENCY_MS)],
                         capture_output=True, text=True, timeout=120).stdout
    m = re.search(r"wall=([0-9.]+)ms", out)
    return float(m.group(1)) if m else None


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build", "release"),
                   help="build directory holding cfgpull (default: build/release)")
    p.add_argument("--resolve-bench", help="azure_resolve_bench to run beside "
                   "(default: the one in the build directory, when built)")
    p.add_argument("--runs", type=int, default=3, help="runs per case (default 3)")
    p.add_argument("--results", default=os.path.join(ROOT, "bench", "RESULTS.md"),
                   help="Markdown file for the results ('-' for none)")
    args = p.parse_args()
    if args.runs < 1:
        p.error("--runs must be at least 1")
    binary = os.path.join(os.path.abspath(args.build), "cfgpull")
    if not os.access(binary, os.X_OK):
        sys.exit(f"run_bench.py: no cfgpull at {binary} (cmake --preset release && "
                 "cmake --build --preset release)")
    resolve_bench = os.path.abspath(args.resolve_bench) if args.resolve_bench else \
        os.path.join(os.path.dirname(binary), "azure_resolve_bench")
    if not isolated():
        reexec_isolated()

    load_before = os.getloadavg()[0]
    rows, failures = [], []
    fixed_ms = None
    for name, plain, refs, vaults in CASES:
        runs = [run_once(binary, plain, refs, vaults) for _ in range(args.runs)]
        wall_ms = statistics.median(r["wall"] for r in runs) * 1000
        bound = bound_ms(refs, vaults)
        row = {
            "case": name, "settings": plain + refs, "refs": refs, "vaults": vaults,
            "wall_ms": wall_ms, "bound_ms": bound, "ratio": wall_ms / bound,
            "maxrss_mib": max(r["maxrss_kib"] for r in runs) / 1024,
            "tokens": max(r["tokens"] for r in runs),
            "handshakes": max(r["handshakes_per_vault"] for r in runs),
            "peak": max(r["peak_in_flight"] for r in runs),
            "ok": all(not r["problems"] and not r["fake_errors"] for r in runs)
            and all(r["vaults_seen"] == vaults for r in runs),
            "resolve_only_ms": resolve_only_ms(resolve_bench, refs, vaults)
            if refs else None,
        }
        if refs == 0:
            fixed_ms = wall_ms
        # What the references added to the fixed cost, against their share
        # of the bound.
        row["added_ms"] = None if refs == 0 or fixed_ms is None else wall_ms - fixed_ms
        row["added_bound_ms"] = bound - ARM_LATENCY_MS
        for r in runs:
            failures += [f"{name}: {msg}" for msg in r["problems"] + r["fake_errors"]]
        if row["handshakes"] > MAX_HANDSHAKES:
            failures.append(f"{name}: {row['handshakes']} TLS handshakes for one vault origin "
                            f"(at most {MAX_HANDSHAKES})")
        # One token for the listing, one for the vaults' common tenant.
        if row["tokens"] != (2 if refs else 1):
            failures.append(f"{name}: {row['tokens']} tokens issued")
        if row["peak"] > MAX_IN_FLIGHT:
            failures.append(f"{name}: {row['peak']} requests in flight")
        rows.append(row)
        print(f"{name}: {wall_ms:.0f} ms (bound {bound} ms)", file=sys.stderr)

    table = render(rows, args.runs)
    print(table)
    for f in failures:
        print("FAILED:", f, file=sys.stderr)
    if args.results != "-":
        write_results(args.results, table, binary, resolve_bench, args.runs,
                      (load_before, os.getloadavg()[0]), failures)
    return 1 if failures else 0


def render(rows, runs):
    head = ("| case | settings | refs | vaults | wall ms (median of %d) | bound ms | wall/bound "
            "| added by refs ms (bound) | resolve-only ms | peak RSS MiB | tokens "
            "| max TLS handshakes per vault | peak in flight | all secrets written |" % runs)
    lines = [head, "|" + "---|" * 14]
    for r in rows:
        only = "-" if r["resolve_only_ms"] is None else f"{r['resolve_only_ms']:.0f}"
        added = "-" if r["added_ms"] is None else \
            f"{r['added_ms']:.0f} ({r['added_bound_ms']})"
        lines.append(
            f"| {r['case']} | {r['settings']} | {r['refs']} | {r['vaults']} | {r['wall_ms']:.0f} "
            f"| {r['bound_ms']} | {r['ratio']:.2f} | {added} | {only} | {r['maxrss_mib']:.1f} "
            f"| {r['tokens']} | {r['handshakes']} | {r['peak']} | {'yes' if r['ok'] else 'NO'} |")
    return "\n".join(lines)


def build_type(binary):
    """CMAKE_BUILD_TYPE of the build directory that holds binary."""
    try:
        with open(os.path.join(os.path.dirname(binary), "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip() or "unknown"
    except OSError:
        pass
    return "unknown"


def write_results(path, table, binary, resolve_bench, runs, load, failures):
    m = machine()
    today = datetime.date.today().isoformat()
    text = f"""# Whole-run benchmark results

Made by `bench/run_bench.py` on {today}: the release `cfgpull` against the
standalone fake cloud on loopback (inside `tools/isolated`), every
Key Vault and Resource Manager answer delayed by {LATENCY_MS} ms, the fake's
token endpoint without delay; one fresh fake cloud per run, {runs} runs per
case.

- Machine: {m['nproc']} CPUs, {m['cpu']}; Linux {m['kernel']}.
- The fake cloud runs on Python {m['python']} on the same CPUs.
- Load average {load[0]:.1f} at the start, {load[1]:.1f} at the end (other
  work on the machine slows both the tool and the fake).
- Binary: `{os.path.relpath(binary, ROOT)}` ({build_type(binary)} build), repository HEAD
  {m['commit']} at run time.

{table}

- bound = {ARM_LATENCY_MS} ms for the listing + ceil(N/10) x {LATENCY_MS} ms + V x {LATENCY_MS} ms
  (one challenge round trip per vault) + 0 ms for the token requests (two:
  Resource Manager, then one for the vaults' tenant; the fake adds no delay
  to them). Everything else (process start, TLS handshakes through the
  proxy, the fake's own work) is inside the measured wall time only.
- The challenge term is generous: the first ten tasks reach all vaults
  together, so the challenges of different vaults overlap and a run needs
  about one extra round trip, not V. The fixed cost of case 0 (process
  start, TLS through the proxy, sign-in; its bound holds the listing's
  latency alone) is not in the bound, so a ratio a little above 1 is the
  tool's and the fake's own work.
- added by refs: the case's wall time minus that of the case without
  references (the fixed cost of process start, TLS to the token endpoint
  and Resource Manager, sign-in and listing), next to the references' share
  of the bound, ceil(N/10) x {LATENCY_MS} ms + V x {LATENCY_MS} ms.
- resolve-only: `azure_resolve_bench N V {LATENCY_MS}` (resolution through a
  fake transport, no process start, listing or TLS), from
  `{os.path.relpath(resolve_bench, ROOT)}` ({build_type(resolve_bench)} build); "-" when it
  is not built. Its wall time is almost all waiting, so the build type
  barely shows.
- peak RSS: `ru_maxrss` of the cfgpull process (wait4).
- tokens: tokens the fake issued in one run; handshakes: the most TLS
  handshakes the fake saw for one vault origin (must be at most
  {MAX_HANDSHAKES}); peak in flight: the most requests the fake held at
  once (at most {MAX_IN_FLIGHT}).

Re-run: `/usr/bin/python3 bench/run_bench.py` after
`cmake --preset release && cmake --build --preset release`.
"""
    if failures:
        text += "\nChecks that failed:\n\n" + "".join(f"- {f}\n" for f in failures)
    with open(path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    sys.exit(main())
