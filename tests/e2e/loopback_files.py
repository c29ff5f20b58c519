"""A loopback HTTP server the e2e tests share: fixed bodies by path, with or
without answers to range requests, and paths that send a part of their body
and then hold the rest back until the server is closed."""

import http.server
import os
import re
import ssl
import subprocess
import tempfile
import threading

from e2e_harness import DEADLINE


class LoopbackFiles:
    """Serves `bodies` (path to bytes). A path in `held` (path to size) sends
    256 KiB of that size and waits. With `ranges`, a range request is
    answered with its bytes (and Accept-Ranges says so); otherwise the whole
    body comes. `etag`, when given, goes with every answer. With `tls`, over
    https with a certificate that nothing trusts. Records the paths asked
    for, and the ranges."""

    def __init__(self, bodies: dict, held: dict = None, ranges: bool = False,
                 etag: str = None, tls: bool = False):
        self.paths = []
        self.ranges = []
        self.release = threading.Event()
        server = self
        held = held or {}

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                server.paths.append(self.path)
                if self.path in held:
                    self.send_response(200)
                    self.send_header("Content-Length", str(held[self.path]))
                    self.end_headers()
                    self.wfile.write(b"h" * (256 * 1024))
                    self.wfile.flush()
                    server.release.wait(DEADLINE)
                    return
                body = bodies.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                asked = self.headers.get("Range")
                wanted = server._range(asked, len(body)) if ranges and asked else None
                if_range = self.headers.get("If-Range")
                if wanted and if_range is not None and if_range != etag:
                    wanted = None
                if asked and ranges:
                    server.ranges.append((self.path, asked))
                start, end = wanted if wanted else (0, len(body) - 1)
                self.send_response(206 if wanted else 200)
                if ranges:
                    self.send_header("Accept-Ranges", "bytes")
                if wanted:
                    self.send_header("Content-Range", f"bytes {start}-{end}/{len(body)}")
                if etag:
                    self.send_header("ETag", etag)
                self.send_header("Content-Length", str(end - start + 1))
                self.end_headers()
                try:
                    self.wfile.write(body[start:end + 1])
                except (BrokenPipeError, ConnectionResetError):
                    pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        if tls:
            with tempfile.TemporaryDirectory() as folder:
                certificate, key = (os.path.join(folder, name) for name in ("cert.pem", "key.pem"))
                subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                "subjectAltName=IP:127.0.0.1", "-keyout", key,
                                "-out", certificate], check=True, capture_output=True)
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                context.load_cert_chain(certificate, key)
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
            self.httpd.handle_error = lambda request, address: None
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @staticmethod
    def _range(asked: str, size: int):
        """The first and last byte of a single range `asked`, or None."""
        match = re.fullmatch(r"bytes=(\d*)-(\d*)", asked.strip())
        if not match or not (match.group(1) or match.group(2)):
            return None
        if not match.group(1):
            length = int(match.group(2))
            return (max(0, size - length), size - 1) if length else None
        start = int(match.group(1))
        end = int(match.group(2)) if match.group(2) else size - 1
        if start >= size or end < start:
            return None
        return start, min(end, size - 1)

    def close(self):
        self.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()
