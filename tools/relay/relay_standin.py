#!/usr/bin/env python3
"""A stand-in for the rollback relay server, for tests on this machine only.

Listens on 127.0.0.1 (never another address) and prints its port on the first line of standard
output. Clients that ask for a room are numbered from 0 in the order they ask and told the room
size; a client past the room's size is turned away as a full game. Peer datagrams (anything without
the relay tag) are passed to the player their queue byte names, with the first byte replaced by the
sender's number so the receiver knows whose they are. Chat and preferences go to the other players,
a start request starts the game for everyone. What the server sends it numbers and repeats until
acknowledged; what clients send reliably it acknowledges.

    relay_standin.py [--port N] [--room-size N] [--reject-reason N]
"""
import os
import select
import socket
import struct
import sys
import time

# The shared helper is imported from the source tree, which is left as it is: no bytecode cache.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import tool_args  # noqa: E402

TAG = b"kwzrelay"
VERSION = bytes([1, 7, 0])
REQUEST_INFO, REJECTED, RESPONSE_INFO, PING, PONG, ACK = 1, 2, 3, 4, 5, 6
START_REQUEST, START_GAME, END_GAME, CHECKSUM, CHAT, PREFS = 7, 8, 9, 10, 11, 12
RESEND_SECONDS = 0.2


def message(kind, message_id, payload=b""):
    return TAG + VERSION + bytes([kind]) + struct.pack("<I", message_id) + payload


class Client:
    def __init__(self, address, player):
        self.address = address
        self.player = player
        self.next_ordered = 0  # start-game and preferences share one sequence
        self.next_chat = 0


class Relay:
    def __init__(self, sock, room_size, reject_reason):
        self.sock = sock
        self.room_size = room_size
        self.reject_reason = reject_reason
        self.clients = {}
        self.next_id = 0
        self.unacked = {}  # id -> (address, datagram, last sent)

    def send_reliable(self, address, kind, payload):
        datagram = message(kind, self.next_id, payload)
        self.unacked[self.next_id] = (address, datagram, time.monotonic())
        self.next_id += 1
        self.sock.sendto(datagram, address)

    def resend(self):
        now = time.monotonic()
        for key, (address, datagram, sent) in list(self.unacked.items()):
            if now - sent >= RESEND_SECONDS:
                self.sock.sendto(datagram, address)
                self.unacked[key] = (address, datagram, now)

    def on_relay(self, data, address):
        if len(data) < 16 or data[8:11] != VERSION:
            return
        kind = data[11]
        (message_id,) = struct.unpack_from("<I", data, 12)
        payload = data[16:]
        if kind == ACK and len(payload) == 4:
            self.unacked.pop(struct.unpack("<I", payload)[0], None)
            return
        if kind == PING and len(payload) == 8:
            self.sock.sendto(message(PONG, 0, payload), address)
            return
        if kind not in (REQUEST_INFO, START_REQUEST, CHECKSUM, CHAT, PREFS):
            return
        self.sock.sendto(message(ACK, 0, struct.pack("<I", message_id)), address)
        if kind == REQUEST_INFO:
            self.on_request(address)
            return
        sender = self.clients.get(address)
        if sender is None:
            return
        if kind == START_REQUEST and len(payload) == 8:
            (peers,) = struct.unpack_from("<I", payload)
            for client in self.clients.values():
                self.send_reliable(client.address, START_GAME, struct.pack("<II", peers, client.next_ordered))
                client.next_ordered += 1
        elif kind == CHAT and len(payload) == 140:
            (_, destination, _) = struct.unpack_from("<III", payload)
            for client in self.clients.values():
                if client is sender or destination not in (client.player, 0xFFFFFFFF):
                    continue
                body = struct.pack("<III", sender.player, destination, client.next_chat) + payload[12:]
                client.next_chat += 1
                self.send_reliable(client.address, CHAT, body)
        elif kind == PREFS and len(payload) >= 12:
            (_, _, length) = struct.unpack_from("<III", payload)
            for client in self.clients.values():
                if client is sender:
                    continue
                body = struct.pack("<III", sender.player, client.next_ordered, length) + payload[12:]
                client.next_ordered += 1
                self.send_reliable(client.address, PREFS, body)

    def on_request(self, address):
        if self.reject_reason >= 0:
            self.send_reliable(address, REJECTED, bytes([self.reject_reason]) + b"turned away".ljust(256, b"\0"))
            return
        client = self.clients.get(address)
        if client is None:
            if len(self.clients) >= self.room_size:
                self.send_reliable(address, REJECTED, bytes([0]) + b"the room is full".ljust(256, b"\0"))
                return
            client = Client(address, len(self.clients))
            self.clients[address] = client
        self.send_reliable(address, RESPONSE_INFO, bytes([self.room_size, client.player]))

    def on_peer(self, data, address):
        sender = self.clients.get(address)
        if sender is None or len(data) < 12:
            return
        for client in self.clients.values():
            if client.player == data[4] and client is not sender:
                self.sock.sendto(bytes([sender.player]) + data[1:], client.address)


def main():
    parser = tool_args.parser(__doc__)
    parser.add_argument("--port", type=int, default=0, help="the port to listen on (0: any free port)")
    parser.add_argument("--room-size", type=int, default=2, help="players in the room")
    parser.add_argument("--reject-reason", type=int, default=-1,
                        help="turn every client away with this reason (-1: none)")
    options = parser.parse_args()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", options.port))
    print(sock.getsockname()[1], flush=True)
    relay = Relay(sock, options.room_size, options.reject_reason)
    while True:
        readable, _, _ = select.select([sock], [], [], RESEND_SECONDS)
        if readable:
            data, address = sock.recvfrom(2048)
            if data.startswith(TAG):
                relay.on_relay(data, address)
            else:
                relay.on_peer(data, address)
        relay.resend()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
