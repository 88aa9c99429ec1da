#!/usr/bin/env python3
"""Conformance of the network built-ins, driven over 127.0.0.1 against qn_nethost.

Usage: test_conformance.py PATH_TO_QN_NETHOST
Standard library only. Every wait is bounded in count and in time.
"""
import base64
import hashlib
import json
import os
import select
import socket
import struct
import subprocess
import sys
import time
import unittest

HOST = "127.0.0.1"
WAIT = 10.0
GREETING = b"QN:Kestra-Connect\0"
ANSWER = struct.pack("<IIII", 0x4B53514E, 0x31525741, 16, 0)
REPLY = struct.pack("<III", 0x4B53514E, 0x31504C52, 12)
MAGIC = 0xDEADC0DE


def framed(payload):
    return struct.pack("<III", MAGIC, 12, len(payload)) + payload


def crc_register(data):
    # The check word: reflected 0xEDB88320, register from 0xFFFFFFFF, no final inversion.
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0xEDB88320 if crc & 1 else 0)
    return crc


def reliable(kind, sequence, body):
    rest = struct.pack("<B3xI", kind, sequence) + body
    return struct.pack("<I", crc_register(rest)) + rest


def ws_frame(opcode, payload, final=True, mask=b"\x12\x34\x56\x78"):
    head = bytes([(0x80 if final else 0) | opcode])
    n = len(payload)
    if n <= 125:
        head += bytes([0x80 | n])
    elif n < 65536:
        head += bytes([0x80 | 126]) + struct.pack(">H", n)
    else:
        head += bytes([0x80 | 127]) + struct.pack(">Q", n)
    return head + mask + bytes(c ^ mask[i % 4] for i, c in enumerate(payload))


def read_exact(sock, n):
    data = b""
    deadline = time.monotonic() + WAIT
    while len(data) < n and time.monotonic() < deadline:
        ready, _, _ = select.select([sock], [], [], 0.2)
        if ready:
            chunk = sock.recv(n - len(data))
            if not chunk:
                break
            data += chunk
    return data


class Host:
    """qn_nethost, its ports, and the JSON lines it prints."""

    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.buffer = b""
        self.ports = self.line()

    def line(self):
        # The host's debug console shares its output: only lines starting with "{" are ours.
        for _ in range(1000):
            text = self.raw_line()
            if text.startswith(b"{"):
                return json.loads(text)
        raise AssertionError("qn_nethost printed no JSON line")

    def raw_line(self):
        deadline = time.monotonic() + WAIT
        while b"\n" not in self.buffer and time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 0.2)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    break
                self.buffer += chunk
        if b"\n" not in self.buffer:
            raise AssertionError("qn_nethost printed nothing in time")
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line

    def event(self, accept=lambda e: True):
        for _ in range(200):
            e = self.line()
            if accept(e):
                return e
        raise AssertionError("no matching event")

    def command(self, text):
        self.process.stdin.write((text + "\n").encode())
        self.process.stdin.flush()

    def stop(self):
        """Ends the host; its exit code (1 when one of its calls reported an error)."""
        self.process.stdin.close()
        try:
            return self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None


class Conformance(unittest.TestCase):
    path = None

    def setUp(self):
        self.host = Host(self.path)
        self.ports = self.host.ports

    def tearDown(self):
        self.assertEqual(self.host.stop(), 0, "qn_nethost ended with an error report or did not end")

    def tcp(self, role):
        sock = socket.create_connection((HOST, self.ports[role]), timeout=WAIT)
        self.addCleanup(sock.close)
        return sock

    def test_raw_server_connect_data_disconnect(self):
        sock = self.tcp("raw")
        connect = self.host.event()
        self.assertEqual(sorted(connect), ["id", "ip", "other_port", "port", "socket", "type"])
        self.assertEqual((connect["type"], connect["ip"], connect["port"]), (1, HOST, self.ports["raw"]))
        self.assertEqual(connect["other_port"], sock.getsockname()[1])
        sock.sendall(b"hello")
        data = self.host.event()
        self.assertEqual(sorted(data), ["buffer", "id", "ip", "payload", "port", "size", "type"])
        self.assertEqual((data["type"], data["id"], data["size"]), (3, connect["socket"], 5))
        self.assertEqual(bytes.fromhex(data["payload"]), b"hello")
        self.assertEqual(read_exact(sock, 5), b"hello")
        sock.close()
        gone = self.host.event()
        self.assertEqual((gone["type"], gone["socket"]), (2, connect["socket"]))

    def test_framed_greeting_answer_reply_refusal_and_splitting(self):
        bad = self.tcp("framed")
        self.assertEqual(read_exact(bad, 18), GREETING)
        bad.sendall(b"x" * 16)
        self.assertEqual(read_exact(bad, 1), b"", "a wrong answer is let go without a reply")
        good = self.tcp("framed")
        self.assertEqual(read_exact(good, 18), GREETING)
        good.sendall(ANSWER)
        self.assertEqual(read_exact(good, 12), REPLY)
        self.assertEqual(self.host.event()["type"], 1)
        extra = self.tcp("framed")
        self.assertEqual(read_exact(extra, 6), b"QN:BYE")
        # Two packets in one write; one packet in two writes.
        good.sendall(framed(b"first") + framed(b"second"))
        self.assertEqual(bytes.fromhex(self.host.event()["payload"]), b"first")
        self.assertEqual(bytes.fromhex(self.host.event()["payload"]), b"second")
        packet = framed(b"halves")
        good.sendall(packet[:7])
        time.sleep(0.05)  # lets the host read the first half on its own
        good.sendall(packet[7:])
        self.assertEqual(bytes.fromhex(self.host.event()["payload"]), b"halves")
        # The echoes come back framed, in order.
        self.assertEqual(read_exact(good, len(framed(b"first") + framed(b"second") + packet)),
                         framed(b"first") + framed(b"second") + packet)

    def test_network_connect_and_connect_async(self):
        listener = socket.socket()
        listener.bind((HOST, 0))
        listener.listen(4)
        listener.settimeout(WAIT)
        self.addCleanup(listener.close)
        port = listener.getsockname()[1]
        self.host.command("connect_async %d" % port)
        result = self.host.event(lambda e: e.get("command") == "connect_async")
        self.assertEqual(result["result"], result["socket"])
        peer, _ = listener.accept()
        self.addCleanup(peer.close)
        peer.sendall(GREETING)
        self.assertEqual(read_exact(peer, 16)[:12], ANSWER[:12])
        peer.sendall(REPLY)
        done = self.host.event(lambda e: e.get("type") == 4)
        self.assertEqual(sorted(done), ["id", "ip", "port", "socket", "succeeded", "type"])
        self.assertEqual((done["succeeded"], done["socket"], done["port"]), (1, result["socket"], port))
        self.host.command("send %d framed-out" % result["socket"])
        self.assertEqual(read_exact(peer, 22), framed(b"framed-out"))
        # A greeting that differs in its last byte fails the async connect.
        self.host.command("connect_async %d" % port)
        self.host.event(lambda e: e.get("command") == "connect_async")
        second, _ = listener.accept()
        self.addCleanup(second.close)
        second.sendall(GREETING[:-1] + b"!")
        self.assertEqual(self.host.event(lambda e: e.get("type") == 4)["succeeded"], 0)

    def test_udp_raw_and_framed(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sock.close)
        sock.sendto(b"datagram", (HOST, self.ports["udp"]))
        e = self.host.event()
        self.assertEqual((bytes.fromhex(e["payload"]), e["ip"], e["port"]), (b"datagram", HOST, sock.getsockname()[1]))
        sock.sendto(framed(b"inner"), (HOST, self.ports["udp"]))
        self.assertEqual(bytes.fromhex(self.host.event()["payload"]), b"inner")

    def test_reliable_udp_acks_and_drops_duplicates(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.settimeout(WAIT)
        self.addCleanup(sock.close)
        target = (HOST, self.ports["rudp"])
        datagram = reliable(1, 41, b"once")
        sock.sendto(datagram, target)
        sock.sendto(datagram, target)
        broken = bytearray(reliable(1, 42, b"bent"))
        broken[-1] ^= 1
        sock.sendto(bytes(broken), target)
        sock.sendto(reliable(1, 43, b"twice"), target)
        self.assertEqual(bytes.fromhex(self.host.event()["payload"]), b"once")
        self.assertEqual(bytes.fromhex(self.host.event()["payload"]), b"twice")
        # The acknowledgement comes within the acknowledgement interval and names both numbers.
        ack, _ = sock.recvfrom(2048)
        self.assertEqual(ack[4], 2)
        self.assertEqual(struct.unpack("<I", ack[:4])[0], crc_register(ack[4:]))
        numbers = struct.unpack("<%dI" % ((len(ack) - 12) // 4), ack[12:])
        self.assertEqual(sorted(numbers), [41, 43])

    def test_websocket_upgrade_frames_ping_close(self):
        sock = self.tcp("ws")
        sock.sendall(b"GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
        response = b""
        for _ in range(1000):
            if b"\r\n\r\n" in response:
                break
            response += read_exact(sock, 1)
        self.assertIn(b"Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n", response)
        accept = base64.b64encode(hashlib.sha1(b"dGhlIHNhbXBsZSBub25jZQ==258EAFA5-E914-47DA-95CA-C5AB0DC85B11")
                                  .digest())
        self.assertIn(accept, response)
        self.assertEqual(self.host.event()["type"], 1)
        sock.sendall(ws_frame(1, b"Hel", final=False) + ws_frame(9, b"pp") + ws_frame(0, b"lo"))
        self.assertEqual(read_exact(sock, 4), b"\x8a\x02pp")
        data = self.host.event()
        self.assertEqual((bytes.fromhex(data["payload"]), data["message_type"]), (b"Hello", 2))
        # The echo is one unmasked text frame.
        self.assertEqual(read_exact(sock, 7), b"\x81\x05Hello")
        sock.sendall(ws_frame(2, b"\x00\x01"))
        self.assertEqual(self.host.event()["message_type"], 1)
        self.assertEqual(read_exact(sock, 4), b"\x82\x02\x00\x01")
        sock.sendall(ws_frame(8, struct.pack(">H", 1000)))
        sock.close()
        self.assertEqual(self.host.event()["type"], 2)

    def test_hostile_peers_end_in_a_closed_socket(self):
        sock = self.tcp("raw")
        self.host.event()
        sock.sendall(struct.pack("<III", MAGIC, 12, 0x7FFFFFFF))
        self.assertEqual(read_exact(sock, 1), b"", "an oversized header closes the connection")
        bad = self.tcp("ws")
        bad.sendall(b"POST / HTTP/1.1\r\n\r\n")
        self.assertEqual(read_exact(bad, 1), b"", "a request that is not an upgrade is let go")


if __name__ == "__main__":
    Conformance.path = sys.argv.pop(1)
    unittest.main(verbosity=2)
