#!/usr/bin/env python3
"""A WebSocket echo server on 127.0.0.1 for the client tests (standard library only).

Usage: ws_echo_server.py [certfile keyfile]
Prints the port it listens on, then serves up to 16 clients, each on a thread of its own: each message comes back
as it was sent (text stays text). A message "close" is answered with a close frame (status 1000);
a message "frame-split" comes back as three fragments with a ping between them. The server stops
by itself after 60 seconds so a failed test never leaves it behind.
"""
import base64
import os
import hashlib
import socket
import ssl
import struct
import sys
import threading

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def frame(opcode, payload, final=True):
    head = bytes([(0x80 if final else 0) | opcode])
    n = len(payload)
    if n <= 125:
        head += bytes([n])
    elif n < 65536:
        head += bytes([126]) + struct.pack(">H", n)
    else:
        head += bytes([127]) + struct.pack(">Q", n)
    return head + payload


def read_frame(conn):
    b0, b1 = read_exact(conn, 2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack(">H", read_exact(conn, 2))[0]
    elif n == 127:
        n = struct.unpack(">Q", read_exact(conn, 8))[0]
    if not b1 & 0x80:
        raise ValueError("client frames must be masked")
    key = read_exact(conn, 4)
    body = bytes(c ^ key[i % 4] for i, c in enumerate(read_exact(conn, n)))
    return b0 & 0x80, b0 & 0x0F, body


def serve(conn):
    request = b""
    while b"\r\n\r\n" not in request and len(request) < 65536:
        chunk = conn.recv(4096)
        if not chunk:
            return
        request += chunk
    key = ""
    for line in request.decode("latin-1").split("\r\n"):
        if line.lower().startswith("sec-websocket-key:"):
            key = line.split(":", 1)[1].strip()
    accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
    conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: %s\r\n\r\n" % accept).encode())
    message, message_op = b"", 1
    for _ in range(10000):
        final, opcode, body = read_frame(conn)
        if opcode == 8:
            conn.sendall(frame(8, body[:2]))
            return
        if opcode in (9, 10):
            continue
        if opcode != 0:
            message, message_op = b"", opcode
        message += body
        if not final:
            continue
        if message == b"close":
            conn.sendall(frame(8, struct.pack(">H", 1000)))
            return
        if message == b"frame-split":
            conn.sendall(frame(1, b"frame", False) + frame(9, b"p") + frame(0, b"-", False) + frame(0, b"split"))
            continue
        conn.sendall(frame(message_op, message))


def main():
    context = None
    if len(sys.argv) == 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[1], sys.argv[2])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    listener.settimeout(60)
    print(listener.getsockname()[1], flush=True)
    stop = threading.Timer(60, lambda: os._exit(0))
    stop.daemon = True
    stop.start()
    for _ in range(16):
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        conn.settimeout(30)
        threading.Thread(target=handle, args=(conn, context), daemon=True).start()


def handle(conn, context):
    try:
        if context is not None:
            conn = context.wrap_socket(conn, server_side=True)
        serve(conn)
    except (OSError, ValueError, ConnectionError, ssl.SSLError):
        pass
    finally:
        conn.close()


if __name__ == "__main__":
    main()
