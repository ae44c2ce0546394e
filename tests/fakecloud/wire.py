"""HTTP/1.1 on one socket (plain or TLS): reading requests, writing
answers, and waiting while noticing that the client went away.

Not thread-safe: one Wire belongs to the one thread serving its connection.
"""

import email.utils
import select
import socket
import ssl
import struct
import time

MAX_HEAD = 64 * 1024
MAX_BODY = 16 * 1024 * 1024


class ClientGone(Exception):
    """The client closed the connection (or it broke)."""


class BadRequest(Exception):
    pass


class Wire:
    def __init__(self, sock, stop_event):
        self.sock = sock
        self.buf = b""
        self.stop = stop_event
        self.eof = False

    def _recv(self, timeout):
        """Reads what is there into buf. Returns False on timeout."""
        if isinstance(self.sock, ssl.SSLSocket) and self.sock.pending():
            ready = True
        else:
            ready = bool(select.select([self.sock], [], [], timeout)[0])
        if not ready:
            return False
        self.sock.settimeout(0.0)
        try:
            data = self.sock.recv(65536)
        except (ssl.SSLWantReadError, BlockingIOError):
            return True
        except (OSError, ssl.SSLError):
            data = b""
        finally:
            try:
                self.sock.settimeout(None)
            except OSError:
                pass
        if not data:
            self.eof = True
            raise ClientGone()
        self.buf += data
        return True

    def _fill(self):
        while not self.stop.is_set():
            if self._recv(0.1):
                return
        raise ClientGone()

    def read_until(self, marker, limit):
        while True:
            i = self.buf.find(marker)
            if i >= 0:
                out, self.buf = self.buf[:i], self.buf[i + len(marker):]
                return out
            if len(self.buf) > limit:
                raise BadRequest("head too large")
            self._fill()

    def read_exact(self, n):
        while len(self.buf) < n:
            self._fill()
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def read_head(self):
        """Returns (method, target, version, [(name, value)]) or None at a
        clean end of the connection between requests."""
        while self.buf.startswith(b"\r\n"):  # stray line feeds between requests
            self.buf = self.buf[2:]
        if not self.buf:
            try:
                self._fill()
            except ClientGone:
                return None
        head = self.read_until(b"\r\n\r\n", MAX_HEAD).decode("latin-1")
        lines = head.split("\r\n")
        parts = lines[0].split(" ")
        if len(parts) != 3 or not parts[2].startswith("HTTP/1."):
            raise BadRequest(f"bad request line {lines[0]!r}")
        headers = []
        for line in lines[1:]:
            name, sep, value = line.partition(":")
            if not sep or not name or name != name.strip():
                raise BadRequest(f"bad header line {line!r}")
            headers.append((name, value.strip()))
        return parts[0], parts[1], parts[2], headers

    def read_body(self, headers):
        te = headers.get("Transfer-Encoding")
        if te is not None:
            if te.lower() != "chunked":
                raise BadRequest("unsupported transfer coding " + te)
            body = b""
            while True:
                size = int(self.read_until(b"\r\n", 1024).split(b";")[0], 16)
                if size == 0:
                    while self.read_until(b"\r\n", MAX_HEAD):  # trailers, then an empty line
                        pass
                    return body
                body += self.read_exact(size)
                self.read_exact(2)
                if len(body) > MAX_BODY:
                    raise BadRequest("body too large")
        length = headers.get("Content-Length")
        if length is None:
            return b""
        if not length.isdigit() or int(length) > MAX_BODY:
            raise BadRequest("bad Content-Length " + length)
        return self.read_exact(int(length))

    def wait(self, seconds=None, gate=None):
        """Waits `seconds` (or until gate is released), watching the socket.
        Raises ClientGone when the client closes; returns False when the
        cloud stops."""
        deadline = None if seconds is None else time.monotonic() + seconds
        while not self.stop.is_set():
            if gate is not None and gate.released:
                return True
            step = 0.02
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return True
                step = min(step, left)
            self._recv(step)
        return False

    def send(self, data):
        try:
            self.sock.sendall(data)
        except (OSError, ssl.SSLError):
            raise ClientGone()

    def send_answer(self, ans, keep_alive, head_only=False):
        lines = [f"HTTP/1.1 {ans.status} {ans.reason_phrase()}"]
        names = {k.lower() for k, _ in ans.headers}
        lines += [f"{k}: {v}" for k, v in ans.headers]
        if "date" not in names:
            lines.append("Date: " + email.utils.formatdate(usegmt=True))
        if ans.stream is not None and not head_only:
            lines.append("Transfer-Encoding: chunked")
        elif "content-length" not in names and "transfer-encoding" not in names:
            lines.append(f"Content-Length: {len(ans.body)}")
        if "connection" not in names:
            lines.append("Connection: " + ("keep-alive" if keep_alive else "close"))
        data = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
        if ans.stream is not None and not head_only:
            self.send(data)
            chunk = f"{len(ans.body):x}\r\n".encode() + ans.body + b"\r\n"
            sent = 0
            while sent < ans.stream and ans.body:
                self.send(chunk)
                sent += len(ans.body)
            self.send(b"0\r\n\r\n")
            return
        self.send(data if head_only else data + ans.body)

    def close(self, reset=False):
        try:
            if reset:
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                     struct.pack("ii", 1, 0))
            self.sock.close()
        except OSError:
            pass
