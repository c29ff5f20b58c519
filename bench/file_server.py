"""The loopback server the benchmarks share: Python's, for every client
alike, serving the files of a folder, with or without answers to range
requests."""

import http.server
import os
import re
import sys
import threading


def serve(folder, ranges=False):
    """Serves `folder` on 127.0.0.1 from a thread; gives the server (its
    port in server_address[1], shutdown() to end it). With `ranges`, a
    single range request ("bytes=A-B", "bytes=A-", "bytes=-N") is answered
    with its bytes, and every answer says it accepts ranges."""

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=folder, **kwargs)

        def log_message(self, *args):
            pass

        # Today's way fetches from the page, which is of another origin.
        def end_headers(self):
            self.send_header("Access-Control-Allow-Origin", "*")
            if ranges:
                self.send_header("Accept-Ranges", "bytes")
            super().end_headers()

        def do_GET(self):
            asked = self.headers.get("Range") if ranges else None
            path = self.translate_path(self.path)
            if not asked or not os.path.isfile(path):
                return super().do_GET()
            size = os.path.getsize(path)
            match = re.fullmatch(r"bytes=(\d*)-(\d*)", asked.strip())
            if not match or not (match.group(1) or match.group(2)):
                return super().do_GET()
            if match.group(1):
                start = int(match.group(1))
                end = min(int(match.group(2)), size - 1) if match.group(2) else size - 1
            else:
                start, end = max(0, size - int(match.group(2))), size - 1
            if start > end:
                self.send_error(416)
                return
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
            self.send_header("Content-Length", str(end - start + 1))
            self.send_header("Last-Modified", self.date_time_string(int(os.path.getmtime(path))))
            self.end_headers()
            with open(path, "rb") as f:
                f.seek(start)
                left = end - start + 1
                while left:
                    chunk = f.read(min(left, 1 << 20))
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    left -= len(chunk)

    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    # A client that has read what it needs of a whole answer to a range
    # request closes the connection: not worth a traceback.
    quiet_errors = (ConnectionResetError, BrokenPipeError)
    default_error = httpd.handle_error

    def handle_error(request, address):
        if not isinstance(sys.exc_info()[1], quiet_errors):
            default_error(request, address)

    httpd.handle_error = handle_error
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd
