#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A stand-in for UDisks2 on a private bus: answers GetManagedObjects on /org/freedesktop/UDisks2
with the block devices and drives a JSON file describes, in UDisks2's own D-Bus types (paths as
NUL-terminated byte strings, MountPoints as an array of them).

    fake_udisks.py BUS-ADDRESS OBJECTS.json

OBJECTS.json: {"blocks": [{"device", "mount_points", "hint_system", "hint_ignore", "size",
"label", "type", "version", "drive", "backing_file", "mount_options", "made_mount_point"}...],
"drives": [{"path", "vendor", "model"}...]}. When the file changes (a stick plugged in or pulled
out), the objects that came are announced with InterfacesAdded and those that went with
InterfacesRemoved, as UDisks2 does.

Filesystem.Unmount and Filesystem.Mount on a block object unmount and mount it for real (as root),
as UDisks2 does: the folder goes with the unmount where "made_mount_point" says UDisks2 made it,
and comes again with the mount (exFAT through mount.exfat-fuse, with "mount_options"). Each call
is printed on standard output ("Unmount DEVICE MOUNT-POINT", "Mount DEVICE MOUNT-POINT").
Runs until killed. Run it with /usr/bin/python3 (python3-dbus, python3-gi)."""
import json
import os
import subprocess
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

ROOT = "/org/freedesktop/UDisks2"
PREFIX = "org.freedesktop.UDisks2."


def path_bytes(text):
    return dbus.ByteArray(text.encode() + b"\0")


class Manager(dbus.service.Object):
    def __init__(self, bus, described, path):
        super().__init__(bus, ROOT)
        self.described = described
        self.path = path
        self.stamp = os.stat(path).st_mtime_ns

    @dbus.service.method("org.freedesktop.DBus.ObjectManager", out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        return self.objects()

    @dbus.service.signal("org.freedesktop.DBus.ObjectManager", signature="oa{sa{sv}}")
    def InterfacesAdded(self, path, interfaces):
        pass

    @dbus.service.signal("org.freedesktop.DBus.ObjectManager", signature="oas")
    def InterfacesRemoved(self, path, interfaces):
        pass

    def reload(self):
        try:
            stamp = os.stat(self.path).st_mtime_ns
            if stamp == self.stamp:
                return True
            with open(self.path) as f:
                described = json.load(f)
        except (OSError, ValueError):
            return True  # being written: next time
        self.stamp = stamp
        before = self.objects()
        self.described = described
        after = self.objects()
        for path in before:
            if path not in after:
                self.InterfacesRemoved(path, dbus.Array(list(before[path].keys()), signature="s"))
        for path in after:
            if path not in before:
                self.InterfacesAdded(path, after[path])
        return True

    def objects(self):
        objects = {}
        for i, b in enumerate(self.described.get("blocks", [])):
            name = b["device"].rsplit("/", 1)[-1] or "block%d" % i
            block = {
                "Device": path_bytes(b["device"]),
                "PreferredDevice": path_bytes(b["device"]),
                "Size": dbus.UInt64(b.get("size", 0)),
                "HintSystem": dbus.Boolean(b.get("hint_system", False)),
                "HintIgnore": dbus.Boolean(b.get("hint_ignore", False)),
                "IdLabel": dbus.String(b.get("label", "")),
                "IdType": dbus.String(b.get("type", "")),
                "IdVersion": dbus.String(b.get("version", "")),
                "Drive": dbus.ObjectPath(b.get("drive", "/")),
            }
            interfaces = {
                PREFIX + "Block": dbus.Dictionary(block, signature="sv"),
                PREFIX + "Filesystem": dbus.Dictionary({
                    "MountPoints": dbus.Array([path_bytes(m) for m in b.get("mount_points", [])],
                                              signature="ay"),
                }, signature="sv"),
            }
            if b.get("backing_file"):
                interfaces[PREFIX + "Loop"] = dbus.Dictionary(
                    {"BackingFile": path_bytes(b["backing_file"])}, signature="sv")
            objects[dbus.ObjectPath(ROOT + "/block_devices/" + name)] = dbus.Dictionary(
                interfaces, signature="sa{sv}")
        for d in self.described.get("drives", []):
            objects[dbus.ObjectPath(d["path"])] = dbus.Dictionary({
                PREFIX + "Drive": dbus.Dictionary({
                    "Vendor": dbus.String(d.get("vendor", "")),
                    "Model": dbus.String(d.get("model", "")),
                }, signature="sv"),
            }, signature="sa{sv}")
        return dbus.Dictionary(objects, signature="oa{sa{sv}}")


class Blocks(dbus.service.FallbackObject):
    """The block objects' Filesystem methods."""

    def __init__(self, bus, manager):
        super().__init__(bus, ROOT + "/block_devices")
        self.manager = manager
        self.unmounted = {}  # device: the mount point it had

    def block(self, rel):
        name = rel.rsplit("/", 1)[-1]
        for b in self.manager.described.get("blocks", []):
            if b["device"].rsplit("/", 1)[-1] == name:
                return b
        raise dbus.exceptions.DBusException("no such block", name="org.freedesktop.UDisks2.Error.Failed")

    @dbus.service.method(PREFIX + "Filesystem", in_signature="a{sv}", rel_path_keyword="rel")
    def Unmount(self, options, rel=None):
        b = self.block(rel)
        if not b.get("mount_points"):
            raise dbus.exceptions.DBusException("not mounted",
                                                name="org.freedesktop.UDisks2.Error.NotMounted")
        point = b["mount_points"][0]
        done = subprocess.run(["umount", point], capture_output=True, text=True)
        if done.returncode != 0:
            raise dbus.exceptions.DBusException(done.stderr.strip(),
                                                name="org.freedesktop.UDisks2.Error.DeviceBusy")
        if b.get("made_mount_point"):
            try:
                os.rmdir(point)
            except OSError:
                pass
        self.unmounted[b["device"]] = point
        b["mount_points"] = []
        print("Unmount", b["device"], point, flush=True)

    @dbus.service.method(PREFIX + "Filesystem", in_signature="a{sv}", out_signature="s",
                         rel_path_keyword="rel")
    def Mount(self, options, rel=None):
        b = self.block(rel)
        if b.get("mount_points"):
            raise dbus.exceptions.DBusException("already mounted",
                                                name="org.freedesktop.UDisks2.Error.AlreadyMounted")
        point = self.unmounted.get(b["device"])
        if point is None:
            raise dbus.exceptions.DBusException("no mount point known",
                                                name="org.freedesktop.UDisks2.Error.Failed")
        os.makedirs(point, exist_ok=True)
        extra = ["-o", b["mount_options"]] if b.get("mount_options") else []
        if b.get("type") == "exfat":
            command = ["mount.exfat-fuse"] + extra + [b["device"], point]
        else:
            command = ["mount", "-t", b.get("type", "auto")] + extra + [b["device"], point]
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            raise dbus.exceptions.DBusException(done.stderr.strip(),
                                                name="org.freedesktop.UDisks2.Error.Failed")
        b["mount_points"] = [point]
        print("Mount", b["device"], point, flush=True)
        return point


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    with open(sys.argv[2]) as f:
        described = json.load(f)
    manager = Manager(bus, described, sys.argv[2])
    blocks = Blocks(bus, manager)
    GLib.timeout_add(200, manager.reload)
    # The name last: a client that sees it finds the objects in place.
    name = dbus.service.BusName("org.freedesktop.UDisks2", bus)
    GLib.MainLoop().run()
    del manager, blocks, name


if __name__ == "__main__":
    main()
