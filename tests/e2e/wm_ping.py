#!/usr/bin/python3
"""Pings a window the way a window manager does and reports how long it took
to answer.

    wm_ping.py WINDOW_ID [--interval 0.02]

Sends _NET_WM_PING to the window every interval (20 ms by default) until its
standard input ends or it gets SIGTERM, then prints one JSON object:
{"sent": n, "answered": n, "worst_ms": x, "median_ms": x}. A ping still
unanswered at the end counts with its age, so a window that answers nothing
shows the whole time as its worst. Needs python3-xlib (Debian's python3 has it)
and DISPLAY.
"""

import argparse
import json
import os
import select
import signal
import statistics
import sys
import time

from Xlib import X, display as xdisplay
from Xlib.protocol import event


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("window", help="X id of the top-level window, decimal or 0x hex")
    parser.add_argument("--interval", type=float, default=0.02)
    args = parser.parse_args()

    conn = xdisplay.Display()
    root = conn.screen().root
    window = conn.create_resource_object("window", int(args.window, 0))
    protocols = conn.intern_atom("WM_PROTOCOLS")
    ping = conn.intern_atom("_NET_WM_PING")
    # The answer goes to the root window with the substructure masks; a
    # listener for either of them gets it, without redirecting anything.
    root.change_attributes(event_mask=X.SubstructureNotifyMask)

    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    sent = {}      # serial -> time sent
    replies = []   # seconds per answered ping
    serial = 0
    next_send = time.monotonic()
    stdin_open = True
    while not stopping:
        now = time.monotonic()
        if now >= next_send:
            serial += 1
            message = event.ClientMessage(window=window, client_type=protocols,
                                          data=(32, [ping, serial, window.id, 0, 0]))
            window.send_event(message, event_mask=X.NoEventMask)
            conn.flush()
            sent[serial] = now
            next_send += args.interval
            if next_send < now:
                next_send = now + args.interval
        watched = [conn.fileno()] + ([sys.stdin.fileno()] if stdin_open else [])
        try:
            ready, _, _ = select.select(watched, [], [], max(0.0, next_send - time.monotonic()))
        except InterruptedError:
            continue
        if stdin_open and sys.stdin.fileno() in ready:
            if not os.read(sys.stdin.fileno(), 4096):
                break
        while conn.pending_events():
            answer = conn.next_event()
            if (answer.type == X.ClientMessage and answer.client_type == protocols
                    and answer.data[1][0] == ping):
                started = sent.pop(answer.data[1][1], None)
                if started is not None:
                    replies.append(time.monotonic() - started)

    end = time.monotonic()
    waiting = [end - started for started in sent.values()]
    worst = max(replies + waiting, default=0.0)
    print(json.dumps({
        "sent": serial,
        "answered": len(replies),
        "worst_ms": round(worst * 1000, 1),
        "median_ms": round(statistics.median(replies) * 1000, 1) if replies else None,
    }), flush=True)


if __name__ == "__main__":
    main()
