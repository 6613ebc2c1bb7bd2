#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A slow, USB-like drive for tests: serves one image file as <mount>/disk.img through FUSE.

- Rate: reads and writes pass at capped rates (bytes per second, 0 = uncapped) on one serial
  timeline, like a stick that does one thing at a time. Each request books its slot on the
  timeline before touching the image and is answered when the slot ends, so the rate holds
  however the kernel splits or queues requests. Inside a sequential stream (a request starting
  where a recent one of the same direction ended) a gap of up to `slack_ms` (100) is taken for
  the host's own delay and caught up; any other gap is idle time and never banked, so a pass
  never starts with credit. The server runs at real-time priority; what remains is the caller's
  own scheduling. Measured on 2 busy cores (load 6-9): 20 x 1 MiB O_DIRECT passes at 20 MB/s
  write and 30 MB/s read repeat within 0.2% when the caller runs at nice -15; at normal priority
  one pass in a few loses up to 10% to the caller being starved of CPU.
- Direct I/O: the file is opened with direct_io, so every read and write of the loop device above
  reaches this server unmerged and uncached.
- Faults and rates are switched at run time through a JSON control file, re-read whenever it is
  replaced (write a temporary file, rename it over the control file):
    {"write_bps": 20e6, "read_bps": 30e6, "slack_ms": 100,
     "fast_write_bytes": 64e6, "fast_write_bps": 0,
     "faults": [{"kind": "read_eio" | "write_eio" | "drop_write",
                 "first_mib": 8, "last_mib": 9, "skip": 0, "count": -1},
                {"kind": "slow_read", "first_mib": 30, "last_mib": 33, "bps": 2e6}]}
  Keys left out keep their values; a new file resets every fault's counters.
- Cache then slow: the first `fast_write_bytes` written after a control file that sets it pass at
  `fast_write_bps` (0 = uncapped), the rest at `write_bps` - like a stick whose fast cache takes
  the start of a long write and then lets the flash's own speed show.

What skip and count count: transfers of the caller, per MiB. The kernel hands a 1 MiB O_DIRECT
transfer on the loop device to this server as several requests, queued in order: 128 KiB each
(max_write/max_read of this FUSE connection), with a short piece where the loop driver split the
transfer in two (e.g. 4 x 128K, 112K, 3 x 128K, 16K). When one piece fails, the kernel abandons
the rest of that half and sends at most a later piece of the other half. The server runs
single-threaded, so it sees the pieces in queue order, and it treats a request as part of the
previous request's transfer in the same MiB when it starts where that one ended or, after a
failure, anywhere further on in the MiB. Any other request - on a MiB boundary, after a jump
past a request that passed, or a step back - begins a new transfer. So a 1 MiB transfer counts
once and fails or passes as a whole, a 2 MiB transfer counts twice (once per MiB), and small
transfers count once each unless they continue one another. `skip` transfers touching the range
pass, then `count` fail (-1: all that follow).

Kinds: read_eio fails reads with EIO; write_eio fails writes with EIO (nothing stored);
slow_read answers reads inside the range at `bps` instead (a worn stretch of flash);
drop_write reports the write done but stores none of its bytes inside the range (bytes outside it
are stored).

Counterfeit capacity (--real-size less than --claimed-size): the drive announces the claimed size
and stores only the first real-size bytes, in an image of that size (sparse). Past the real size:
  wrap          addresses alias modulo the real size (any size, not only a power of two)
  drop_zeros    writes vanish; reads give zeros
  drop_garbage  writes vanish; reads give pseudo-random bytes fixed per 4 KiB block
--cache-bytes holds the last writes past the real size (4 KiB blocks, least recently written
leaves first) and answers reads from them, as many fakes do. --bad-mibs lists MiBs of the real
store that take no write (reads give what they held): an honest drive's bad blocks.

If the process that started the server goes away without stopping it, the server unmounts what
was mounted over its drive, detaches the loop devices over its file, and ends.
"""

import argparse
import errno
import json
import os
import shutil
import stat
import subprocess
import sys
import random
import threading
import time
from collections import OrderedDict

from fusepy import FUSE, FuseOSError, Operations

MIB = 1 << 20
FILE = "disk.img"


class Pacer:
    """One serial timeline shared by reads and writes."""

    STREAMS = 8  # sequential streams remembered, so file-system metadata between does not count

    def __init__(self):
        self.free_at = 0.0
        self.slack = 0.100  # longest gap in a stream treated as the host's delay
        self.streams = []  # (is_write, offset) where recent requests ended
        self.last_gap = 0.0

    def reserve(self, is_write, offset, nbytes, rate):
        """Books the request's slot; returns when it ends (None: uncapped)."""
        continuing = (is_write, offset) in self.streams
        if continuing:
            self.streams.remove((is_write, offset))
        self.streams.append((is_write, offset + nbytes))
        del self.streams[:-self.STREAMS]
        if rate <= 0:
            return None
        now = time.monotonic()
        self.last_gap = now - self.free_at
        # In a stream (same direction, each request starting where an earlier one ended) a
        # short gap is the host being late - scheduling, the loop driver - not the drive
        # idling: catch it up, so a busy machine does not bend the rate. Anywhere else the gap
        # is idle time and never banked.
        if now <= self.free_at or (continuing and now - self.free_at <= self.slack):
            start = self.free_at
        else:
            start = now
        self.free_at = start + nbytes / rate
        return self.free_at

    @staticmethod
    def wait(until):
        if until is None:
            return
        delay = until - time.monotonic()
        if delay > 0:
            time.sleep(delay)


class Fault:
    def __init__(self, rule):
        self.kind = rule["kind"]
        if self.kind not in ("read_eio", "write_eio", "drop_write", "slow_read"):
            raise ValueError("unknown fault kind %r" % self.kind)
        self.lo = int(rule["first_mib"]) * MIB
        self.hi = (int(rule["last_mib"]) + 1) * MIB
        self.skip = int(rule.get("skip", 0))
        self.count = int(rule.get("count", -1))
        self.bps = float(rule.get("bps", 0))
        self.seen = 0
        self.runs = {}  # MiB -> its latest request: (start, end, whether it failed)

    def applies_to(self, is_write):
        return (self.kind not in ("read_eio", "slow_read")) == is_write

    def hits(self, offset, size):
        if offset + size <= self.lo or offset >= self.hi:
            return False
        key = max(offset, self.lo) // MIB
        run = self.runs.get(key)
        # (start, end, fails) of the previous request in this MiB. Once a piece fails the kernel
        # abandons the rest of that transfer, and a later part of it may still arrive: after a
        # failure, any step forward in the MiB belongs to the failed transfer.
        if run is not None and (offset == run[1] or (run[2] and offset > run[0])):
            fails = run[2]
        else:
            self.seen += 1
            fails = self.seen > self.skip and (
                self.count < 0 or self.seen <= self.skip + self.count)
        self.runs[key] = (offset, offset + size, fails)
        return fails


BLOCK = 4096


class FakeStore:
    """What a counterfeit drive does with addresses past its real size."""

    def __init__(self, fd, real, kind, cache_bytes, cache_path, bad_mibs, seed):
        self.fd, self.real, self.kind, self.seed = fd, real, kind, seed
        self.bad = set(bad_mibs)
        self.slots = cache_bytes // BLOCK
        self.cache = OrderedDict()  # block number -> slot in the cache file
        self.cache_fd = None
        if self.slots:
            self.cache_fd = os.open(cache_path, os.O_RDWR | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC,
                                    0o600)

    def _garbage(self, block):
        return random.Random((self.seed << 40) ^ block).randbytes(BLOCK)

    def _stored_block(self, block):
        """A block past the real size as the flash answers it, without the cache."""
        pos = block * BLOCK
        if self.kind == "wrap":
            return os.pread(self.fd, BLOCK, pos % self.real)
        if self.kind == "drop_garbage":
            return self._garbage(block)
        return bytes(BLOCK)

    def _block(self, block):
        slot = self.cache.get(block)
        if slot is not None:
            return os.pread(self.cache_fd, BLOCK, slot * BLOCK)
        return self._stored_block(block)

    def read(self, offset, size):
        out = bytearray()
        end = offset + size
        pos = offset
        while pos < end:
            if pos < self.real:
                n = min(end, self.real) - pos
                out += os.pread(self.fd, n, pos)
            else:
                block = pos // BLOCK
                n = min(end, (block + 1) * BLOCK) - pos
                start = pos - block * BLOCK
                out += self._block(block)[start:start + n]
            pos += n
        return bytes(out)

    def write(self, data, offset):
        end = offset + len(data)
        pos = offset
        while pos < end:
            if pos < self.real:
                n = min(end, self.real) - pos
                self._write_real(data[pos - offset:pos - offset + n], pos)
            else:
                block = pos // BLOCK
                n = min(end, (block + 1) * BLOCK) - pos
                piece = data[pos - offset:pos - offset + n]
                start = pos - block * BLOCK
                if self.kind == "wrap":
                    os.pwrite(self.fd, piece, pos % self.real)
                if self.slots:
                    whole = piece if n == BLOCK else (
                        self._block(block)[:start] + piece + self._block(block)[start + n:])
                    slot = self.cache.pop(block, None)
                    if slot is None:
                        if len(self.cache) >= self.slots:
                            _, slot = self.cache.popitem(last=False)
                        else:
                            slot = len(self.cache)
                    self.cache[block] = slot
                    os.pwrite(self.cache_fd, whole, slot * BLOCK)
            pos += n

    def _write_real(self, data, offset):
        # Bad MiBs keep what they held.
        pos, end = offset, offset + len(data)
        while pos < end:
            n = min(end, (pos // MIB + 1) * MIB) - pos
            if pos // MIB not in self.bad:
                os.pwrite(self.fd, data[pos - offset:pos - offset + n], pos)
            pos += n


class SlowDrive(Operations):
    def __init__(self, image, control, log, fake=None):
        self.fd = os.open(image, os.O_RDWR | os.O_CLOEXEC)
        self.size = os.fstat(self.fd).st_size
        self.store = None
        if fake is not None:
            self.size = fake["claimed"]
            self.store = FakeStore(self.fd, os.fstat(self.fd).st_size, fake["kind"],
                                   fake["cache_bytes"], fake["cache_path"], fake["bad_mibs"],
                                   fake["seed"])
        self.control = control
        self.control_id = None
        self.write_bps = 0.0
        self.read_bps = 0.0
        self.faults = []
        self.fast_left = 0
        self.fast_bps = 0.0
        self.pacer = Pacer()
        self.log = open(log, "a", buffering=1) if log else None
        self.now = time.time()

    # -- control -----------------------------------------------------------------------------

    def refresh(self):
        try:
            st = os.stat(self.control)
        except FileNotFoundError:
            return
        ident = (st.st_ino, st.st_mtime_ns, st.st_size)
        if ident == self.control_id:
            return
        self.control_id = ident
        try:
            with open(self.control) as f:
                control = json.load(f)
            self.write_bps = float(control.get("write_bps", self.write_bps))
            self.read_bps = float(control.get("read_bps", self.read_bps))
            self.pacer.slack = float(control.get("slack_ms", self.pacer.slack * 1e3)) / 1e3
            self.faults = [Fault(s) for s in control.get("faults", [])]
            self.fast_left = int(float(control.get("fast_write_bytes", self.fast_left)))
            self.fast_bps = float(control.get("fast_write_bps", self.fast_bps))
        except (ValueError, KeyError, TypeError, OSError) as e:
            print("slow drive: bad control file: %s" % e, file=sys.stderr, flush=True)

    def faults_for(self, is_write, offset, size):
        """Every fault of this direction that this request falls under (counts it)."""
        return [f.kind for f in self.faults
                if f.kind != "slow_read" and f.applies_to(is_write) and f.hits(offset, size)]

    # -- the file ----------------------------------------------------------------------------

    def getattr(self, path, fh=None):
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, st_size=0,
                        st_atime=self.now, st_mtime=self.now, st_ctime=self.now)
        if path == "/" + FILE:
            return dict(st_mode=stat.S_IFREG | 0o600, st_nlink=1, st_size=self.size,
                        st_blocks=(self.size + 511) // 512,
                        st_atime=self.now, st_mtime=self.now, st_ctime=self.now)
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", FILE]

    def open(self, path, flags):
        if path != "/" + FILE:
            raise FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        self.refresh()
        size = max(0, min(size, self.size - offset))
        slow = [f for f in self.faults if f.kind == "slow_read" and f.bps > 0
                and f.hits(offset, size)]
        until = self.pacer.reserve(False, offset, size,
                                   min([f.bps for f in slow]) if slow else self.read_bps)
        kinds = self.faults_for(False, offset, size)
        if self.log:
            self.log.write("R %d %d %.6f %s\n"
                           % (offset, size, self.pacer.last_gap, ",".join(kinds)))
        if "read_eio" in kinds:
            data = b""
        elif self.store is not None:
            data = self.store.read(offset, size)
        else:
            data = os.pread(self.fd, size, offset)
        self.pacer.wait(until)
        if "read_eio" in kinds:
            raise FuseOSError(errno.EIO)
        return data

    def write(self, path, data, offset, fh):
        self.refresh()
        size = len(data)
        if offset + size > self.size:
            raise FuseOSError(errno.ENOSPC)
        rate = self.write_bps
        if self.fast_left > 0:
            self.fast_left -= size
            rate = self.fast_bps
        until = self.pacer.reserve(True, offset, size, rate)
        kinds = self.faults_for(True, offset, size)
        if self.log:
            self.log.write("W %d %d %.6f %s\n"
                           % (offset, size, self.pacer.last_gap, ",".join(kinds)))
        if "write_eio" in kinds:
            self.pacer.wait(until)
            raise FuseOSError(errno.EIO)
        if self.store is not None:
            self.store.write(data, offset)  # the fault rules' drop_write does not apply here
        elif "drop_write" in kinds:
            # Store only what lies outside every dropping range.
            keep = [(offset, offset + size)]
            for f in self.faults:
                if f.kind != "drop_write":
                    continue
                cut = []
                for a, b in keep:
                    if b <= f.lo or a >= f.hi:
                        cut.append((a, b))
                        continue
                    if a < f.lo:
                        cut.append((a, f.lo))
                    if b > f.hi:
                        cut.append((f.hi, b))
                keep = cut
            for a, b in keep:
                os.pwrite(self.fd, data[a - offset:b - offset], a)
        else:
            os.pwrite(self.fd, data, offset)
        self.pacer.wait(until)
        return size

    def truncate(self, path, length, fh=None):
        if length != self.size:
            raise FuseOSError(errno.EPERM)
        return 0

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        return 0  # a throwaway image: durability on the host does not matter

    def release(self, path, fh):
        return 0

    def statfs(self, path):
        return dict(f_bsize=4096, f_frsize=4096, f_blocks=self.size // 4096, f_bfree=0,
                    f_bavail=0, f_files=1, f_ffree=0, f_namemax=255)


def undo_orphaned(mount, served):
    """The starter is gone: undo what lies on top of this drive so the host stays clean."""
    def run(*cmd):
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    devs = subprocess.run(["losetup", "-n", "-O", "NAME", "-j", served],
                          capture_output=True, text=True).stdout.split()
    with open("/proc/self/mounts") as f:
        for line in f:
            source, point = line.split()[:2]
            if source in devs:
                run("umount", "-l", point.replace("\\040", " "))
    for dev in devs:
        run("losetup", "-d", dev)
    for _ in range(50):
        if not subprocess.run(["losetup", "-j", served], capture_output=True,
                              text=True).stdout.strip():
            break
        time.sleep(0.1)
    run("fusermount3", "-u", "-z", mount)


def watch_parent(parent, mount, served):
    while True:
        time.sleep(0.5)
        if os.getppid() != parent:
            undo_orphaned(mount, served)
            return


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--image", required=True)
    ap.add_argument("--mount", required=True)
    ap.add_argument("--control", required=True)
    ap.add_argument("--log-requests", default="")
    ap.add_argument("--parent", type=int, default=0)
    ap.add_argument("--claimed-size", type=int, default=0,
                    help="announced size in bytes; the image holds the real store")
    ap.add_argument("--kind", default="wrap",
                    choices=["honest", "wrap", "drop_zeros", "drop_garbage"])
    ap.add_argument("--cache-bytes", type=int, default=0)
    ap.add_argument("--bad-mibs", default="", help="comma-separated MiBs that take no write")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    fake = None
    if a.claimed_size > 0 or a.bad_mibs:
        fake = {"claimed": a.claimed_size or os.path.getsize(a.image), "kind": a.kind,
                "cache_bytes": a.cache_bytes, "seed": a.seed,
                "cache_path": os.path.join(os.path.dirname(os.path.abspath(a.image)), "cache.img"),
                "bad_mibs": [int(m) for m in a.bad_mibs.split(",") if m]}
    try:
        # The rate is only as steady as this process is prompt: on a busy machine a sleeping
        # server woken late loses time the pacer cannot give back. It sleeps almost always, so
        # real-time priority costs the machine nothing.
        os.sched_setscheduler(0, os.SCHED_RR, os.sched_param(5))
    except (OSError, AttributeError):
        pass
    ops = SlowDrive(a.image, a.control, a.log_requests, fake)
    ops.refresh()
    if a.parent > 0:
        threading.Thread(target=watch_parent, daemon=True,
                         args=(a.parent, a.mount, os.path.join(a.mount, FILE))).start()
    # Single-threaded on purpose: requests are served in the order the kernel queued them,
    # which the rate's timeline and the faults' transfer counting rely on.
    FUSE(ops, a.mount, foreground=True, nothreads=True, direct_io=True, big_writes=True,
         max_write=MIB, max_read=MIB, fsname="korvane-slow", subtype="korvane")
    if a.parent > 0 and os.getppid() != a.parent:
        drive_dir = os.path.dirname(os.path.abspath(a.image))
        with open("/proc/self/mounts") as f:
            busy = any(line.split()[1].startswith(drive_dir + "/") for line in f)
        if not busy:
            shutil.rmtree(drive_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
