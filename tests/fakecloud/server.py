"""The listeners: the HTTPS proxy (CONNECT, then TLS with a minted leaf and
HTTP/1.1 keep-alive inside the tunnel) and plain HTTP listeners.

One thread per connection. A listener is started and stopped by its owner;
`stop` closes every connection and joins the threads.
"""

import socket
import ssl
import threading
import traceback

from .answers import Answer
from .requestlog import Headers, Request
from .wire import BadRequest, ClientGone, Wire


def split_authority(authority, default_port):
    """"host:port" or "[v6]:port" -> (host, port)."""
    if authority.startswith("["):
        host, _, rest = authority[1:].partition("]")
        port = rest[1:] if rest.startswith(":") else ""
    elif authority.count(":") == 1:
        host, _, port = authority.partition(":")
    else:
        host, port = authority, ""
    if port and not port.isdigit():
        raise BadRequest(f"bad port in {authority!r}")
    return host, int(port) if port else default_port


class Listener:
    """A TCP listener on 127.0.0.1 (an ephemeral port unless `port` is
    given). `serve(sock, peer)` runs on the connection's own thread."""

    def __init__(self, log, stop_event, errors, name, port=0):
        self.log = log
        self.stop_event = stop_event
        self.errors = errors
        self.name = name
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(("127.0.0.1", port))
        self._sock.listen(128)
        self.port = self._sock.getsockname()[1]
        self._lock = threading.Lock()
        self._conns = set()
        self._threads = set()
        self._accepter = threading.Thread(target=self._accept, name=f"{name}-accept",
                                          daemon=True)
        self._accepter.start()

    def _accept(self):
        while not self.stop_event.is_set():
            try:
                sock, peer = self._sock.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            t = threading.Thread(target=self._run, args=(sock, peer), daemon=True,
                                 name=f"{self.name}-conn")
            with self._lock:
                if self.stop_event.is_set():
                    sock.close()
                    return
                self._conns.add(sock)
                self._threads.add(t)
            t.start()

    def _run(self, sock, peer):
        conn = self.log.new_connection(peer)
        try:
            self.serve(sock, conn)
        except (ClientGone, OSError, ssl.SSLError):
            pass
        except Exception:  # a fault of the fake itself: keep it for the test
            self.errors.append(traceback.format_exc())
        finally:
            try:
                sock.close()
            except OSError:
                pass
            self.log.update_connection(conn, closed=True)
            with self._lock:
                self._conns.discard(sock)
                self._threads.discard(threading.current_thread())

    def close(self):
        try:
            self._sock.shutdown(socket.SHUT_RDWR)  # wakes the blocked accept()
        except OSError:
            pass
        try:
            self._sock.close()
        except OSError:
            pass
        with self._lock:
            conns, threads = list(self._conns), list(self._threads)
        for s in conns:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self._accepter.join(2)
        for t in threads:
            t.join(2)

    # -- HTTP on an established connection --------------------------------
    def serve_http(self, wire, conn, scheme, host, port, dispatch):
        """Serves requests until the connection ends. host None: take it from
        each request's Host header (plain listeners)."""
        while True:
            try:
                head = wire.read_head()
                if head is None:
                    return
                method, target, version, pairs = head
                headers = Headers(pairs)
                if (headers.get("Expect") or "").lower() == "100-continue":
                    wire.send(b"HTTP/1.1 100 Continue\r\n\r\n")
                body = wire.read_body(headers)
            except BadRequest as e:
                wire.send_answer(Answer(400, str(e)), keep_alive=False)
                return
            req_host, req_port = host, port
            if req_host is None:
                req_host, req_port = split_authority(headers.get("Host") or "127.0.0.1", port)
            req = Request(id=0, conn_id=conn.id, scheme=scheme, host=req_host, port=req_port,
                          method=method, target=target, version=version, headers=headers,
                          body=body, tls=scheme == "https")
            self.log.add_request(req, conn)
            if not self._answer(wire, req, dispatch):
                return

    def _answer(self, wire, req, dispatch):
        """Answers one request; False when the connection is to end."""
        try:
            ans = dispatch(req)
        except Exception:
            self.errors.append(traceback.format_exc())
            ans = Answer(500, "fake cloud handler failed; see cloud.errors")
        keep_alive = (req.version == "HTTP/1.1" and not ans.close
                      and (req.headers.get("Connection") or "").lower() != "close")
        try:
            if ans.delay and not wire.wait(ans.delay):
                self.log.finish_request(req, "stopped")
                return False
            if ans.hang is not None and not wire.wait(None, ans.hang):
                self.log.finish_request(req, "stopped")
                return False
            if ans.drop:
                wire.close(reset=ans.drop == "reset")
                self.log.finish_request(req, "dropped")
                return False
            # Logged before sending, so a client that has its answer finds
            # it in the log.
            self.log.finish_request(req, "answered", ans.status)
            if ans.raw is not None:
                wire.send(ans.raw)
                return False
            wire.send_answer(ans, keep_alive, head_only=req.method == "HEAD")
        except ClientGone:
            self.log.finish_request(req, "client-closed")
            return False
        return keep_alive


class PlainListener(Listener):
    """Plain HTTP on loopback with a route table of its own (managed
    identity endpoints and the like). Requests are logged with host
    "127.0.0.1" and this listener's port."""

    def __init__(self, log, stop_event, errors, routes, name="plain", port=0):
        self.routes = routes
        super().__init__(log, stop_event, errors, name, port)

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def serve(self, sock, conn):
        self.log.update_connection(conn, host="127.0.0.1", port=self.port)
        self.serve_http(Wire(sock, self.stop_event), conn, "http", None, self.port,
                        self.routes.dispatch)


class ProxyListener(Listener):
    """The HTTPS proxy. `cloud` gives tls_context(host), connect_answer(req)
    and dispatch(req)."""

    def __init__(self, log, stop_event, errors, cloud):
        self.cloud = cloud
        super().__init__(log, stop_event, errors, "proxy")

    def serve(self, sock, conn):
        wire = Wire(sock, self.stop_event)
        head = wire.read_head()
        if head is None:
            return
        method, target, version, pairs = head
        headers = Headers(pairs)
        if method != "CONNECT":
            # A plain request through the proxy (absolute form) or to it.
            wire.buf = (f"{method} {target} {version}\r\n".encode("latin-1")
                        + b"".join(f"{k}: {v}\r\n".encode("latin-1") for k, v in pairs)
                        + b"\r\n" + wire.buf)
            self.serve_http(wire, conn, "http", None, 80, self.cloud.dispatch)
            return
        host, port = split_authority(target, 443)
        self.log.update_connection(conn, host=host, port=port)
        req = Request(id=0, conn_id=conn.id, scheme="connect", host=host, port=port,
                      method="CONNECT", target=target, version=version, headers=headers,
                      body=b"", tls=False)
        refusal = self.cloud.connect_answer(req)
        if refusal is not None:
            self.log.add_request(req, conn)
            self._answer(wire, req, lambda r: refusal)
            return
        wire.send(b"HTTP/1.1 200 Connection established\r\n\r\n")
        ctx = self.cloud.tls_context(host)
        sock.settimeout(10)  # the handshake's limit
        try:
            tls = ctx.wrap_socket(sock, server_side=True)
        except (ssl.SSLError, OSError) as e:
            self.log.update_connection(conn, handshake_error=str(e))
            return
        try:
            tls.settimeout(None)
            self.log.update_connection(conn, tls=True, tls_version=tls.version(),
                                       alpn=tls.selected_alpn_protocol(),
                                       sni=getattr(tls, "fake_sni", None))
            self.serve_http(Wire(tls, self.stop_event), conn, "https", host, port,
                            self.cloud.dispatch)
        finally:
            tls.close()
