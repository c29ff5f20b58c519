"""When the start page cannot be loaded, or the page's process ends: the
failure page of the program's own, and the start page back by itself."""

import http.server
import os
import signal
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

from e2e_harness import (DEADLINE, PROBE_PROGRAM, TLS_PORT, TLS_PROGRAM, WindowTest)

# The colour of the failure page's "Try again" button, which nothing else in
# these tests draws.
BUTTON = "#1C71D8"


class RecoveryTest(WindowTest):
    config = {"mode": "recover"}

    def recovered(self, program):
        """The start page's report once its "init" has been answered."""
        report = self.reports.wait("recovered")
        self.assertEqual(report["eventsAtInit"], ["render", "init"])
        self.assertEqual(report["rendersAtInit"], 1)
        self.assertEqual(report["data"]["DataPath"], self.home.data_folder)
        self.assertIsNone(program.proc.poll())
        return report

    def end_page_process(self, program, deadline: float = DEADLINE):
        """Ends the page's process as a crash would, and waits until it is gone."""
        end = time.monotonic() + deadline
        while not program.web_processes():
            if time.monotonic() > end:
                raise AssertionError("the program has no page process")
            time.sleep(0.05)
        (pid,) = program.web_processes()
        os.kill(pid, signal.SIGKILL)
        while pid in program.web_processes():
            if time.monotonic() > end:
                raise AssertionError(f"page process {pid} did not end")
            time.sleep(0.05)
        return pid


class UnreachableStartPageTest(RecoveryTest):
    serve_start_page = False

    def test_failure_page_until_the_start_page_answers(self):
        program = self.launch()
        window = self.window_id()
        self.wait_drawn(window, BUTTON)
        self.assertIsNone(self.reports.get("recovered"))
        # The port opens: a later try finds the start page, which replaces
        # the failure page and has its "init" answered.
        self.serve_start()
        self.recovered(program)
        self.wait_drawn(window, BUTTON, present=False)

    def test_start_up_failure_alert_shows_over_the_failure_page(self):
        # A dangling link where the data folder belongs: creating it fails.
        os.makedirs(os.path.dirname(self.home.data_folder.rstrip("/")))
        os.symlink(os.path.join(self.home.root, "nowhere"), self.home.data_folder.rstrip("/"))
        program = self.launch()
        main = self.window_id()
        alert = self.other_window(main)
        self.display.run("xdotool", "windowfocus", "--sync", alert, "key", "Return")
        self.assertNotEqual(program.wait_exit(), 0)
        self.assertEqual(program.own_stderr(), "can't create " + self.home.data_folder + "\n")


class PageProcessEndTest(RecoveryTest):
    def test_ended_page_process_loads_the_start_page_again(self):
        program = self.launch()
        self.recovered(program)
        self.reports.clear()
        self.end_page_process(program)
        self.recovered(program)

    def test_four_ends_within_a_minute_show_the_failure_page_which_reaches_nothing(self):
        if not PROBE_PROGRAM:
            self.skipTest("BZ_PROBE_PROGRAM is not set")
        # This program's failure page tries every way to the bridge.
        program = self.launch(program=PROBE_PROGRAM)
        self.recovered(program)
        started = time.monotonic()
        for _ in range(3):
            self.reports.clear()
            self.end_page_process(program)
            self.recovered(program)
        # The start page is held back, so that the failure page stays up.
        self.start.start_page_open.clear()
        self.reports.clear()
        self.end_page_process(program)
        self.assertLess(time.monotonic() - started, 60, "the four ends took over a minute")
        probe = self.reports.wait("probe")
        self.assertEqual(probe["webkit"], "undefined")
        # No page shim and no handler: every way fails where it starts, and the
        # event reaches no listener.
        self.assertEqual(probe["shim"], "no window.external,undefined")
        for way, outcome in (("external", "TypeError"), ("global", "ReferenceError"),
                             ("handler", "TypeError"), ("event", "posted"),
                             ("writeCall", "TypeError")):
            self.assertEqual(probe[way], outcome, way)

        self.start.start_page_open.set()
        self.recovered(program)
        # None of the probe's calls wrote a file.
        self.assertEqual(os.listdir(self.home.data_folder), [])


class OperationDuringEndTest(RecoveryTest):
    config = {"mode": "prompt"}

    def test_operation_finishes_and_its_statements_are_dropped(self):
        chosen = os.path.join(self.home.root, "chosen")
        os.makedirs(chosen)
        # The desktop portal's chooser answers only once the test lets it.
        gate = os.path.join(self.home.root, "answer now")
        bus = self.portal_bus([{"path": chosen, "after_file": gate}])
        program = self.launch(bus.env(), session_bus=True)
        self.assertEqual(self.recovered(program)["data"]["ChosenFolder"], "")
        # The page asks for a folder; while the chooser is up, its process ends.
        bus.await_requests(1)
        self.reports.clear()
        self.end_page_process(program)
        open(gate, "w").close()
        # The operation finished: the record holds the folder. Its statements
        # went nowhere: the start page, loaded again, saw only its own exchange.
        report = self.recovered(program)
        self.assertEqual(report["data"]["ChosenFolder"], chosen)


class UntrustedCertificateTest(RecoveryTest):
    serve_start_page = False

    def serve_tls(self, folder: str):
        """An https server on the start page's port whose certificate nothing
        trusts; counts the connections it was offered and the requests it read."""
        certificate, key = (os.path.join(folder, name) for name in ("cert.pem", "key.pem"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", certificate], check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        counts = {"connections": 0, "requests": 0}
        changed = threading.Condition()

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                with changed:
                    counts["requests"] += 1
                    changed.notify_all()
                body = b"<!doctype html><title>loaded</title><body style='background:#0f0'>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        class Server(http.server.ThreadingHTTPServer):
            def get_request(self):
                connection, address = self.socket.accept()
                with changed:
                    counts["connections"] += 1
                    changed.notify_all()
                connection.settimeout(10)
                return context.wrap_socket(connection, server_side=True), address

            def handle_error(self, request, client_address):
                pass

        server = Server(("127.0.0.1", TLS_PORT), Handler)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return counts, changed

    def test_self_signed_start_page_shows_the_failure_page_and_never_loads(self):
        if not TLS_PROGRAM or not TLS_PORT:
            self.skipTest("BZ_TLS_PROGRAM and BZ_E2E_TLS_PORT are not set")
        with tempfile.TemporaryDirectory(dir=self.home.root) as folder:
            counts, changed = self.serve_tls(folder)
        program = self.launch(program=TLS_PROGRAM)
        window = self.window_id()
        self.wait_drawn(window, BUTTON)
        # The failure page tries again by itself, and is refused again.
        with changed:
            self.assertTrue(changed.wait_for(lambda: counts["connections"] >= 2, DEADLINE),
                            "no second try")
        self.assertEqual(counts["requests"], 0)
        self.assertGreater(self.colour_count(window, BUTTON), 0)
        self.assertIsNone(program.proc.poll())


if __name__ == "__main__":
    unittest.main()
