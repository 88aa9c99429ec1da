#!/usr/bin/env python3
"""A small debugger for the runner's debugger link.

Start the game with -debugger (127.0.0.1:6502) or -debugport N, then:

    tools/debug_client/debug_client.py --port 6502 status pause "frame 127" resume

Each command given on the command line (or, with none, each line read from standard input) is
sent in turn and its reply printed as one line of JSON. Commands:

    status                 paused flag, frame samples, memory, runtime messages, console output
    pause | resume | quit | restart
    step MODE              0 into, 1 over, 2 out
    frame FLAGS            the frame state (flags: 1 instances, 2 render states, 4 texture pages
                           and surfaces, 8 globals, 16 locals, 32 self, 64 call stack)
    waitpaused [FLAGS]     repeats "frame" until the game is held inside script code
    instances ID...        the instances' built-in state and variables
    ds KIND INDEX START    one page of a data structure (0 list, 1 map, 2 stack, 3 queue,
                           4 priority, 5 grid)
    setds KIND INDEX POS ROW VALUE   sets one element (a number, or a text in quotes)
    buffer INDEX PAGE      1024 bytes of a buffer
    arrays ADDRESS...      the elements of arrays (addresses as values of kind array show them)
    pixels ID [surface]    a texture page (or a surface) read back whole, its RGBA bytes in hex
    dump                   the game's code entries, objects, scripts, functions, rooms, timelines
    debugfile              the size of the debug-information file the game loaded
    bp ADDRESS [CONDITION-JSON] | bpclear ADDRESS
    bpline CODE LINE [CONDITION-JSON] | bplineclear CODE LINE
                           the same on the first instruction of a source line of the code entry
                           named CODE, found through the debug-information file
    watch JSON             a compiled expression: {"id", "source", "code" (hex), "variables"
                           [[name, kind, [offsets]]], "functions" [[name, [offsets]]],
                           "strings" [...], "fixups" [...]}
    pick                   the instance picked with the mouse while held
    batch0                 an empty batch

Payloads are little-endian; a value is its kind word and the payload its kind has.
"""

import json
import os
import shlex
import socket
import struct
import sys
import time

# The shared helper is imported from the source tree, which is left as it is: no bytecode cache.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import tool_args  # noqa: E402

MAGIC = 0xBE11C0DE
REQUEST_MARK = 44
GREETING = b"QN:Kestra-Connect\0"
ANSWER = struct.pack("<4I", 0x4B53514E, 0x31525741, 16, 0)
REPLY = struct.pack("<3I", 0x4B53514E, 0x31504C52, 12)

KIND_NAMES = {0: "real", 1: "string", 2: "array", 3: "ptr", 4: "vec3", 5: "undefined", 6: "object",
              7: "int32", 8: "vec4", 9: "vec44", 10: "int64", 11: "accessor", 12: "null", 13: "bool",
              14: "iterator", 15: "ref", 0xFFFFFF: "unset"}


# Whether the game places instances on layers (games of the newer data file do).
LAYERS = [True]


class LinkError(Exception):
    pass


class Reader:
    def __init__(self, data, at=0):
        self.data = data
        self.at = at

    def take(self, n):
        if self.at + n > len(self.data):
            raise LinkError("reply ends early (%d bytes, wanted %d at %d)" % (len(self.data), n, self.at))
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def s32(self):
        return struct.unpack("<i", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def f32(self):
        return struct.unpack("<f", self.take(4))[0]

    def f64(self):
        return struct.unpack("<d", self.take(8))[0]

    def text(self):
        n = self.u32()
        raw = self.take(n)
        return raw[:-1].decode("utf-8", "replace") if n else ""

    def value(self):
        word = self.u32()
        kind = word & 0xFFFFFF
        out = {"kind": KIND_NAMES.get(kind, kind)}
        if word & 0x0F000000:
            return out
        if kind in (0, 13):
            out["value"] = self.f64()
        elif kind == 1:
            out["value"] = self.text()
        elif kind in (2, 3, 10, 15):
            out["value"] = self.u64()
        elif kind == 6:
            out["address"] = self.u64()
            out["objectKind"] = self.s32()
        elif kind == 7:
            out["value"] = self.s32()
        return out

    def left(self):
        return len(self.data) - self.at


def text_bytes(s):
    raw = s.encode("utf-8")
    return struct.pack("<I", len(raw) + 1) + raw + b"\0"


class Link:
    def __init__(self, host, port, timeout, version2=True):
        self.version2 = version2
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.sock.settimeout(timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        greeting = self.exact(len(GREETING))
        if greeting != GREETING:
            raise LinkError("unexpected greeting %r" % greeting)
        self.sock.sendall(ANSWER)
        if self.exact(len(REPLY)) != REPLY:
            raise LinkError("login refused")

    def exact(self, n):
        out = b""
        while len(out) < n:
            piece = self.sock.recv(n - len(out))
            if not piece:
                raise LinkError("the game closed the link")
            out += piece
        return out

    def send(self, command, payload=b""):
        # The third word is not read by the game (its requests are told apart by their payloads);
        # the request's length goes there for a reader of the traffic.
        header = struct.pack("<4I", MAGIC, REQUEST_MARK, 16 + len(payload), command)
        self.sock.sendall(header + payload)

    def reply(self, command, with_id=True):
        head = self.exact(8)
        magic, length = struct.unpack("<2I", head)
        if magic != MAGIC or length < 8:
            raise LinkError("bad reply header %08x %d" % (magic, length))
        body = self.exact(length - 8)
        r = Reader(head + body, 8)
        if with_id:
            got = r.u32()
            if got != command:
                raise LinkError("reply to command %d while waiting for %d" % (got, command))
        return r

    def request(self, command, payload=b"", with_id=True):
        self.send(command, payload)
        return self.reply(command, with_id)


# ---- sections ----

def counted(r, item):
    return [item(r) for _ in range(r.u32())]


def variables(r):
    def one(r):
        vid = r.s32()
        name = r.text() if vid == -1 else None
        return {"id": vid, "name": name, "value": r.value()}
    return counted(r, one)


def object_variables(r):
    return counted(r, lambda r: {"id": r.s32(), "value": r.value()})


def self_like(r):
    v = r.u32()
    if v != 0xFFFFFFFF:
        return {"instance": v}
    return {"instance": -1, "value": r.value()}


def instance(r):
    f = {}
    f["id"], f["object_index"] = r.u32(), r.s32()
    for name in ("x", "y", "direction", "friction", "gravity", "gravity_direction", "hspeed", "vspeed",
                 "speed", "xprevious", "yprevious"):
        f[name] = r.f32()
    f["sprite_index"] = r.s32()
    f["image_alpha"], f["image_angle"] = r.f32(), r.f32()
    f["image_blend"] = r.u32()
    f["image_index"] = r.f32()
    f["image_number"] = r.u32()
    f["image_speed"], f["image_xscale"], f["image_yscale"] = r.f32(), r.f32(), r.f32()
    f["alarm"] = [r.s32() for _ in range(12)]
    f["path_index"] = r.s32()
    f["path_position"], f["path_positionprevious"] = r.f32(), r.f32()
    f["path_endaction"] = r.u32()
    f["path_scale"], f["path_speed"], f["path_orientation"] = r.f32(), r.f32(), r.f32()
    f["xstart"], f["ystart"] = r.f32(), r.f32()
    f["persistent"] = r.u32()
    f["depth"] = r.f32()
    f["visible"] = r.u32()
    f["mask_index"] = r.s32()
    f["solid"] = r.u32()
    f["bbox"] = [r.f32() for _ in range(4)]
    f["sprite_extents"] = [r.f32() for _ in range(4)]
    physics = [r.u32(), r.u32()] + [r.f32() for _ in range(8)] + [r.u32(), r.f32(), r.f32(), r.u32(),
                                                                 r.u32(), r.f32(), r.f32(), r.u32()]
    f["physics"] = physics
    f["timeline_index"] = r.s32()
    f["timeline_running"] = r.u32()
    f["timeline_speed"], f["timeline_position"] = r.f32(), r.f32()
    f["timeline_loop"] = r.u32()
    if LAYERS[0]:
        f["layer"] = r.f32()
    f["sequence_instance"] = r.value()
    f["variables"] = variables(r)
    return f


def call_stack(r):
    args = [r.value() for _ in range(r.u32())]
    def entry(r):
        return {"code": r.u64(), "pc": r.u32(), "self": self_like(r), "other": self_like(r),
                "arguments": [r.value() for _ in range(r.u32())], "locals": object_variables(r)}
    return {"arguments": args, "frames": counted(r, entry)}


def running_sections(r, out):
    out["globals"] = counted(r, lambda r: {"id": r.s32(), "value": r.value()})
    out["dsCounts"] = [r.u32() for _ in range(6)]
    out["instances"] = counted(r, lambda r: {"id": r.u32(), "object_index": r.s32()})


def frame_state(r, flags):
    out = {"paused": r.u32()}
    if not out["paused"]:
        running_sections(r, out)
        return out
    out["memory"], out["poolBytes"] = r.u32(), r.u64()
    code = r.u64()
    if code == 0xFFFFFFFFFFFFFFFF:
        out["frame"] = None
    else:
        frame = {"code": code, "pc": r.u32(), "self": self_like(r), "other": self_like(r),
                 "locals": object_variables(r)}
        if r.u32():
            frame["instance"] = instance(r)
        frame["callStack"] = call_stack(r) if flags & 64 else r.u32()
        out["frame"] = frame
    out["globals"] = counted(r, lambda r: {"id": r.s32(), "value": r.value()})
    out["output"] = r.text()
    out["dsCounts"] = [r.u32() for _ in range(6)]
    out["instances"] = counted(r, lambda r: {"id": r.u32(), "object_index": r.s32()})
    out["renderStates"] = [r.u32() for _ in range(r.u32())]
    out["texturePages"] = [r.s32() for _ in range(r.u32())]
    out["surfaces"] = [(r.s32(), r.s32()) for _ in range(r.u32())]
    out["errorText"] = r.text()
    return out


def status(r, version2):
    out = {"paused": r.u32(), "echo": r.u32()}
    if version2:
        out["samples"] = [r.f32() for _ in range(r.u32())]
        out["fps"] = r.s32()
    else:
        out["averageFps"] = r.s32()
    out["memory"], out["poolBytes"] = r.u32(), r.u64()
    if version2:
        messages = [(r.u16(), r.text()) for _ in range(r.u16())]
        out["messageCount"] = len(messages)
        out["messages"] = messages
    out["output"] = r.text()
    out["profilerBytes"] = r.left()
    return out


def ds_page(r, kind):
    first = r.u32()
    if first == 0xFFFFFFFF:
        return None
    if kind == 5:
        width, height, columns = first, r.u32(), r.u32()
        return {"width": width, "height": height, "columns": columns,
                "cells": [r.value() for _ in range(columns * height)]}
    total, sent = first, r.u32()
    if kind == 1:
        items = [{"key": r.value(), "value": r.value()} for _ in range(sent)]
    elif kind == 4:
        items = [{"value": r.value(), "priority": r.f64()} for _ in range(sent)]
    else:
        items = [r.value() for _ in range(sent)]
    return {"total": total, "count": sent, "items": items}


def game_data(r):
    out = {}
    tag, out["version"], out["os"] = r.u32(), r.u32(), r.u32()
    r.u32()
    out["code"] = counted(r, lambda r: {"index": r.u32(), "name": r.text()})
    r.u32()
    def obj(r):
        o = {"index": r.u32(), "flags": r.u32(), "sprite": r.s32(), "mask": r.s32(), "depth": r.s32(),
             "parent": r.s32(), "name": r.text(), "events": []}
        for kind in range(15):
            for _ in range(r.u32()):
                o["events"].append({"kind": kind, "subKind": r.u32(), "code": r.s32(), "address": r.u64(),
                                    "name": r.text()})
        return o
    out["objects"] = counted(r, obj)
    r.u32()
    def script(r):
        index = r.u32()
        s = {"code": -1}
        if index != 0xFFFFFFFF:
            s = {"code": index, "address": r.u64(), "start": r.u64()}
        s["name"] = r.text()
        return s
    out["scripts"] = counted(r, script)
    r.u32()
    out["builtins"] = r.u32()
    for _ in range(out["builtins"]):
        r.text()
    out["scriptNames"] = counted(r, lambda r: {"id": r.s32(), "name": r.text()})
    r.u32()
    def room(r):
        o = {"name": r.text()}
        code = r.u32()
        o["creationCode"] = -1 if code == 0xFFFFFFFF else code
        if code != 0xFFFFFFFF:
            o["address"] = r.u64()
        o["instanceCode"] = counted(r, lambda r: {"code": r.u32(), "address": r.u64(), "name": r.text(),
                                                   "id": r.u32()})
        return o
    out["rooms"] = counted(r, room)
    out["timelineTag"] = r.u32()
    def timeline(r):
        name = r.text()
        moments = [{"time": r.u32(), "code": r.s32(), "address": r.u64()} for _ in range(r.u32())]
        return {"name": name, "moments": moments}
    out["timelines"] = counted(r, timeline)
    return out


def debug_file_lines(data):
    """Per code index of the debug-information file: (offset, position) pairs and the source."""
    r = Reader(data)
    if len(data) < 8 or r.take(4) != b"FORM":
        return {}
    r.u32()
    chunks = {}
    while r.left() >= 8:
        tag, length = r.take(4), r.u32()
        chunks[tag] = Reader(data, r.at)
        r.take(length)
    out = {}
    if b"DBGI" in chunks:
        c = chunks[b"DBGI"]
        numbers = [c.s32() for _ in range(c.u32())]
        offsets = [c.u32() for _ in range(c.u32())]
        for index, number in enumerate(numbers):
            if 0 <= number < len(offsets) and offsets[number]:
                rec = Reader(data, offsets[number])
                words = [rec.s32() for _ in range(rec.u32())]
                out[index] = {"pairs": list(zip(words[0::2], words[1::2])), "source": ""}
    if b"SCPT" in chunks:
        c = chunks[b"SCPT"]
        for index, at in enumerate([c.u32() for _ in range(c.u32())]):
            if at and index in out:
                out[index]["source"] = data[at:data.index(b"\0", at)].decode("utf-8", "replace")
    return out


def line_address(link, code_name, line):
    """The byte-code address of the first instruction on a source line of a code entry."""
    dump = game_data(link.request(2))
    index = next((c["index"] for c in dump["code"] if c["name"] == code_name), None)
    block = next((e["address"] for o in dump["objects"] for e in o["events"] if e["name"] == code_name), None)
    if block is None:
        block = next((s.get("address") for s in dump["scripts"] if s["code"] == index), None)
    r = link.request(21, with_id=False)
    lines = debug_file_lines(r.take(r.left())).get(index)
    if index is None or block is None or lines is None:
        raise LinkError("no line information for " + code_name)
    for offset, position in lines["pairs"]:
        if lines["source"][:position].count("\n") + 1 == line:
            return block + offset
    raise LinkError("%s has no instruction on line %d" % (code_name, line))


def expression_bytes(spec):
    code = bytes.fromhex(spec.get("code", ""))
    out = text_bytes(spec.get("source", "")) + struct.pack("<I", len(code)) + code
    out += struct.pack("<I", len(spec.get("variables", [])))
    for name, kind, offsets in spec.get("variables", []):
        out += text_bytes(name) + struct.pack("<I", len(offsets))
        for offset in offsets:
            out += struct.pack("<iI", kind, offset)
    out += struct.pack("<I", len(spec.get("functions", [])))
    for name, offsets in spec.get("functions", []):
        out += text_bytes(name) + struct.pack("<I", len(offsets)) + b"".join(struct.pack("<I", o) for o in offsets)
    out += struct.pack("<I", len(spec.get("strings", [])))
    for s in spec.get("strings", []):
        out += text_bytes(s)
    out += struct.pack("<I", len(spec.get("fixups", []))) + b"".join(struct.pack("<I", o) for o in spec.get("fixups", []))
    return out


def number(text):
    return int(text, 0)


def run(link, words, deadline_seconds):
    name, args = words[0], words[1:]
    if name == "status":
        return status(link.request(1, struct.pack("<Ii", 77, 0)), link.version2)
    if name in ("pause", "resume", "quit", "restart"):
        link.send({"pause": 3, "resume": 4, "quit": 20, "restart": 14}[name])
        return {"sent": name}
    if name == "step":
        link.send(6, struct.pack("<i", number(args[0])))
        return {"sent": "step", "mode": number(args[0])}
    if name == "frame":
        flags = number(args[0]) if args else 0
        return frame_state(link.request(11, struct.pack("<i", flags)), flags)
    if name == "waitpaused":
        flags = number(args[0]) if args else 0
        end = time.monotonic() + deadline_seconds
        while time.monotonic() < end:
            state = frame_state(link.request(11, struct.pack("<i", flags)), flags)
            if state["paused"] and state.get("frame"):
                return state
        raise LinkError("the game did not stop in script code")
    if name == "instances":
        ids = [number(a) for a in args]
        r = link.request(7, struct.pack("<I", len(ids)) + b"".join(struct.pack("<i", i) for i in ids))
        out = []
        for _ in range(r.u32()):
            iid, found = r.s32(), r.u32()
            out.append({"id": iid, "found": found, "instance": instance(r) if found else None})
        return {"instances": out}
    if name == "ds":
        kind, index, start = (number(a) for a in args[:3])
        r = link.request(13, struct.pack("<IIIi", 1, kind, index, start))
        r.u32()
        head = {"kind": r.u32(), "index": r.u32(), "start": r.u32()}
        head["page"] = ds_page(r, kind)
        return head
    if name == "setds":
        kind, index, pos, row = (number(a) for a in args[:4])
        value = args[4]
        if value.startswith('"'):
            payload = struct.pack("<IIIII", kind, index, pos, row, 1) + text_bytes(json.loads(value))
        else:
            payload = struct.pack("<IIIII", kind, index, pos, row, 0) + struct.pack("<d", float(value))
        return {"set": link.request(17, payload).u32()}
    if name == "buffer":
        index, page = number(args[0]), number(args[1])
        r = link.request(16, struct.pack("<iiI", 1, index, page))
        r.u32()
        out = {"index": r.u32()}
        size = r.u32()
        if size == 0xFFFFFFFF:
            out["missing"] = True
            return out
        out.update(size=size, type=r.u32(), alignment=r.u32(), position=r.u32(), start=r.u32())
        count = r.u32()
        out["bytes"] = r.take(count).hex()
        return out
    if name == "arrays":
        addresses = [number(a) for a in args]
        r = link.request(12, struct.pack("<I", len(addresses)) +
                         b"".join(struct.pack("<Qi", a, 0) for a in addresses))
        out = []
        for _ in range(r.u32()):
            address, length, _, count = r.u64(), r.u32(), r.u32(), r.u32()
            out.append({"address": address, "length": length, "values": [r.value() for _ in range(count)]})
        return {"arrays": out}
    if name == "pixels":
        is_texture = 0 if len(args) > 1 and args[1] == "surface" else 1
        r = link.request(18, struct.pack("<iII", 1, number(args[0]), is_texture))
        r.u32()
        first = r.s32()
        if first == -1:
            return {"missing": True}
        out = {"page" if is_texture else "texture": first}
        second = r.s32()
        if not is_texture:
            out["surface"] = second
        out.update(width=r.u32(), height=r.u32())
        out["bytes"] = r.take(r.u32()).hex()
        return out
    if name == "dump":
        return game_data(link.request(2))
    if name == "debugfile":
        r = link.request(21, with_id=False)
        return {"bytes": r.left()}
    if name in ("bp", "bpclear", "bpline", "bplineclear"):
        if name.startswith("bpline"):
            address = line_address(link, args[0], number(args[1]))
            args = [str(address)] + args[2:]
            name = "bp" if name == "bpline" else "bpclear"
        address = number(args[0])
        condition = expression_bytes(json.loads(" ".join(args[1:]))) if len(args) > 1 else b""
        payload = struct.pack("<IQI", 1, address, 1 if name == "bp" else 0)
        if link.version2:
            payload += struct.pack("<I", len(condition)) + condition
        link.send(9, payload)
        return {"sent": name, "address": address}
    if name == "watch":
        spec = json.loads(" ".join(args))
        payload = struct.pack("<II", 1, spec.get("id", 0)) + expression_bytes(spec)
        r = link.request(10, payload)
        r.u32()
        return {"watch": r.u32(), "value": r.value()}
    if name == "pick":
        return {"picked": link.request(15).s32()}
    if name == "batch0":
        r = link.request(19, struct.pack("<i", 0))
        return {"count": r.u32(), "length": len(r.data)}
    raise LinkError("unknown command " + name)


def main():
    parser = tool_args.parser(__doc__)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=6502)
    parser.add_argument("--timeout", type=float, default=20.0, help="seconds to wait for any reply")
    parser.add_argument("--v1", action="store_true", help="the game's data file is of the older kind")
    parser.add_argument("commands", nargs="*")
    options = parser.parse_args()
    try:
        LAYERS[0] = not options.v1
        link = Link(options.host, options.port, options.timeout, not options.v1)
        print(json.dumps({"connected": True}), flush=True)
        lines = options.commands if options.commands else (line.strip() for line in sys.stdin)
        for line in lines:
            command = line.split(None, 1)[0] if line.strip() else ""
            if not command:
                continue
            # A JSON argument keeps its quotes: only the words before it are split.
            if command == "watch":
                words = line.split(None, 1)
            elif command == "bp":
                words = line.split(None, 2)
            elif command == "bpline":
                words = line.split(None, 3)
            else:
                words = shlex.split(line)
            print(json.dumps(run(link, words, options.timeout)), flush=True)
    except (OSError, LinkError, ValueError, IndexError, struct.error) as e:
        print(json.dumps({"error": str(e)}), flush=True)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
