#!/usr/bin/python3
"""A stand-in for the desktop portal's file chooser, on the test's own session
bus: it owns org.freedesktop.portal.Desktop, says it has version 3 of
org.freedesktop.portal.FileChooser (the first to choose folders), and answers
each OpenFile from the answers file in its folder.

Usage: portal_standin.py FOLDER. FOLDER/answers.json is read at each request:
a list whose n-th entry answers the n-th request, each {"path": ...} (chosen,
after "seconds" when given, or once the file "after_file" names exists),
{"cancel": true} or {"hold": true} (never answered). Each request is added to FOLDER/requests.json as it comes, and
each Close of one is counted there; FOLDER/ready appears once the name is owned.
"""

import json
import os
import sys
import urllib.parse

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
FILE_CHOOSER = "org.freedesktop.portal.FileChooser"
REQUEST = "org.freedesktop.portal.Request"
PROPERTIES = "org.freedesktop.DBus.Properties"


def write_atomically(path: str, value):
    with open(path + ".part", "w") as f:
        json.dump(value, f)
    os.replace(path + ".part", path)


def plain(value):
    """A D-Bus value as JSON would hold it; a byte string (a path) as text."""
    if isinstance(value, dbus.Array) and value.signature == "y":
        return bytes(value).rstrip(b"\0").decode("utf-8", "replace")
    if isinstance(value, (dbus.Array, list)):
        return [plain(item) for item in value]
    if isinstance(value, dbus.Dictionary):
        return {str(key): plain(item) for key, item in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (dbus.Byte, dbus.UInt32, dbus.Int32)):
        return int(value)
    return repr(value)


class Request(dbus.service.Object):
    def __init__(self, portal, path: str, number: int):
        super().__init__(portal.connection, path)
        self.portal = portal
        self.number = number

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.portal.requests[self.number]["closed"] = True
        self.portal.save()
        self.remove_from_connection()

    def answer(self, response: int, results: dict):
        self.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
        self.remove_from_connection()
        return False


class Portal(dbus.service.Object):
    def __init__(self, connection, folder: str):
        super().__init__(connection, PORTAL_PATH)
        self.folder = folder
        self.requests = []

    def save(self):
        write_atomically(os.path.join(self.folder, "requests.json"), self.requests)

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == FILE_CHOOSER and name == "version":
            return dbus.UInt32(3)
        raise dbus.exceptions.DBusException("no such property",
                                            name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"version": dbus.UInt32(3)} if interface == FILE_CHOOSER else {}

    @dbus.service.method(FILE_CHOOSER, in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def OpenFile(self, parent_window, title, options, sender=None):
        number = len(self.requests)
        token = str(options.get("handle_token", f"standin{number}"))
        path = f"{PORTAL_PATH}/request/{sender[1:].replace('.', '_')}/{token}"
        request = Request(self, path, number)
        self.requests.append({"method": "OpenFile", "parent_window": str(parent_window),
                              "title": str(title), "options": plain(options),
                              "closed": False})
        self.save()
        with open(os.path.join(self.folder, "answers.json")) as f:
            answers = json.load(f)
        answer = answers[number] if number < len(answers) else {"cancel": True}
        if "path" in answer:
            uri = "file://" + urllib.parse.quote(answer["path"])
            results = {"uris": dbus.Array([uri], signature="s")}
            if "after_file" in answer:
                gate = answer["after_file"]
                GLib.timeout_add(50, lambda: not os.path.exists(gate)
                                 or request.answer(0, results))
            else:
                GLib.timeout_add(int(answer.get("seconds", 0) * 1000), request.answer, 0,
                                 results)
        elif answer.get("cancel"):
            GLib.idle_add(request.answer, 1, {})
        return dbus.ObjectPath(path)


def main():
    folder = sys.argv[1]
    DBusGMainLoop(set_as_default=True)
    connection = dbus.SessionBus()
    portal = Portal(connection, folder)
    portal.save()
    name = dbus.service.BusName(PORTAL, connection, do_not_queue=True)
    open(os.path.join(folder, "ready"), "w").close()
    loop = GLib.MainLoop()
    loop.run()
    del name


if __name__ == "__main__":
    main()
