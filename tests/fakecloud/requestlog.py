"""What the fake cloud saw: every request, every TLS connection, requests in
flight per host. Tests read it to assert on what a client sent.

Thread-safe: connection threads add and update records under one lock;
readers get copies of the lists, and `wait_for` blocks on a condition.
"""

import json
import threading
import time
import urllib.parse


class Headers:
    """Header lines in the order received; lookup ignores letter case."""

    def __init__(self, pairs=()):
        self.pairs = list(pairs)

    def get(self, name, default=None):
        name = name.lower()
        for k, v in self.pairs:
            if k.lower() == name:
                return v
        return default

    def get_all(self, name):
        name = name.lower()
        return [v for k, v in self.pairs if k.lower() == name]

    def __contains__(self, name):
        return self.get(name) is not None

    def __getitem__(self, name):
        value = self.get(name)
        if value is None:
            raise KeyError(name)
        return value

    def __iter__(self):
        return iter(self.pairs)

    def __repr__(self):
        return f"Headers({self.pairs!r})"


class Request:
    """One request as received. `path` and `query` are raw (still escaped);
    `params` is the parsed query (name -> list of values); `match` holds the
    placeholders of the route pattern that matched it."""

    def __init__(self, *, id, conn_id, scheme, host, port, method, target,
                 version, headers, body, tls):
        self.id = id
        self.conn_id = conn_id  # one id per TCP connection (per tunnel)
        self.scheme = scheme
        self.host = host  # as the client named it (CONNECT or Host), case kept
        self.port = port
        self.method = method
        self.target = target
        self.version = version
        self.headers = headers
        self.body = body
        self.tls = tls
        path, _, query = target.partition("?")
        if path.startswith(("http://", "https://")):  # absolute form via a proxy
            parts = urllib.parse.urlsplit(target)
            path, query = parts.path or "/", parts.query
        self.path = path
        self.query = query
        self.params = urllib.parse.parse_qs(query, keep_blank_values=True)
        self.match = {}
        self.started = time.monotonic()
        self.wall_time = time.time()
        self.finished = None
        self.status = None  # status code sent, None when none was sent
        self.outcome = "pending"  # answered | dropped | client-closed | stopped

    @property
    def authorization(self):
        return self.headers.get("Authorization")

    @property
    def bearer(self):
        """The bearer token sent, or None."""
        auth = self.headers.get("Authorization") or ""
        scheme, _, token = auth.partition(" ")
        return token.strip() if scheme.lower() == "bearer" else None

    @property
    def decoded_path(self):
        return urllib.parse.unquote(self.path)

    def param(self, name, default=None):
        values = self.params.get(name)
        return values[0] if values else default

    def form(self):
        """The body parsed as application/x-www-form-urlencoded (name -> value)."""
        pairs = urllib.parse.parse_qsl(self.body.decode("utf-8", "replace"),
                                       keep_blank_values=True)
        return dict(pairs)

    def json(self):
        return json.loads(self.body)

    def __repr__(self):
        return (f"<Request #{self.id} conn {self.conn_id} {self.method} "
                f"{self.scheme}://{self.host}:{self.port}{self.target} -> "
                f"{self.status} {self.outcome}>")


class Connection:
    """One client connection: a CONNECT tunnel (with its TLS details) or a
    plain HTTP connection to a listener."""

    def __init__(self, conn_id, peer):
        self.id = conn_id
        self.peer = peer
        self.host = None
        self.port = None
        self.tls = False
        self.tls_version = None
        self.sni = None
        self.alpn = None
        self.handshake_error = None
        self.opened = time.monotonic()
        self.closed = None
        self.requests = 0

    def __repr__(self):
        return (f"<Connection {self.id} {self.host}:{self.port} tls={self.tls} "
                f"{self.tls_version} requests={self.requests}>")


def _key(host):
    return (host or "").lower()


class RequestLog:
    def __init__(self):
        self._cond = threading.Condition()
        self._requests = []
        self._connections = []
        self._in_flight = {}
        self._peak = {}
        self._in_flight_all = 0
        self._peak_all = 0
        self._next_conn = 1

    # -- written by the servers -------------------------------------------
    def new_connection(self, peer):
        with self._cond:
            conn = Connection(self._next_conn, peer)
            self._next_conn += 1
            self._connections.append(conn)
            self._cond.notify_all()
            return conn

    def update_connection(self, conn, **fields):
        with self._cond:
            for k, v in fields.items():
                setattr(conn, k, v)
            self._cond.notify_all()

    def add_request(self, req, conn):
        with self._cond:
            req.id = len(self._requests) + 1
            self._requests.append(req)
            conn.requests += 1
            k = _key(req.host)
            n = self._in_flight.get(k, 0) + 1
            self._in_flight[k] = n
            self._peak[k] = max(self._peak.get(k, 0), n)
            self._in_flight_all += 1
            self._peak_all = max(self._peak_all, self._in_flight_all)
            self._cond.notify_all()

    def finish_request(self, req, outcome, status=None):
        with self._cond:
            if req.finished is not None:  # e.g. the send of a logged answer failed
                req.outcome = outcome
                self._cond.notify_all()
                return
            req.finished = time.monotonic()
            req.outcome = outcome
            req.status = status
            k = _key(req.host)
            self._in_flight[k] -= 1
            self._in_flight_all -= 1
            self._cond.notify_all()

    # -- read by tests ------------------------------------------------------
    def requests(self, host=None, method=None, path=None):
        """Requests in arrival order, optionally filtered by host (letter case
        ignored), method and raw path (exact, or a path prefix ending in '*')."""
        with self._cond:
            out = list(self._requests)
        return [r for r in out if _matches(r, host, method, path)]

    def connections(self, host=None, tls=None):
        with self._cond:
            out = list(self._connections)
        return [c for c in out
                if (host is None or _key(c.host) == _key(host))
                and (tls is None or c.tls == tls)]

    def handshakes(self, host=None):
        """Number of completed TLS handshakes, for one host or in all."""
        return sum(1 for c in self.connections(host, tls=True) if c.tls_version)

    def in_flight(self, host=None):
        with self._cond:
            return self._in_flight_all if host is None else self._in_flight.get(_key(host), 0)

    def peak_in_flight(self, host=None):
        with self._cond:
            return self._peak_all if host is None else self._peak.get(_key(host), 0)

    def wait_for(self, predicate=None, timeout=10.0, **filters):
        """Blocks until a request matching `filters` (as for `requests`) and
        `predicate` has been received; returns it. Raises TimeoutError."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for r in self._requests:
                    if _matches(r, **filters) and (predicate is None or predicate(r)):
                        return r
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no request matching {filters} within {timeout}s; "
                                       f"saw {self._requests}")
                self._cond.wait(left)

    def wait_until(self, condition, timeout=10.0):
        """Blocks until condition(log) holds; raises TimeoutError."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while not condition(self):
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("condition not met within %ss" % timeout)
                self._cond.wait(min(left, 0.05))

    def clear(self):
        with self._cond:
            self._requests.clear()
            self._connections.clear()
            self._peak = dict(self._in_flight)
            self._peak_all = self._in_flight_all


def _matches(r, host=None, method=None, path=None):
    if host is not None and _key(r.host) != _key(host):
        return False
    if method is not None and r.method != method:
        return False
    if path is not None:
        if path.endswith("*"):
            if not r.path.startswith(path[:-1]):
                return False
        elif r.path != path:
            return False
    return True
