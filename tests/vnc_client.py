#!/usr/bin/env python3
"""A small VNC (RFB) client for the run-sim.sh --vnc test; it reads no screen contents.

  vnc_client.py version PORT          prints the server's protocol version line
  vnc_client.py click PORT X Y        clicks the left button at X, Y (screen pixels)
  vnc_client.py listeners PORT        prints the addresses this machine listens on at PORT
"""
import socket
import struct
import sys
import time


def recv_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError("the server closed the connection")
        data += chunk
    return data


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=20)
    return sock, recv_exactly(sock, 12)


def click(port, x, y):
    sock, _ = connect(port)
    sock.sendall(b"RFB 003.008\n")
    count = recv_exactly(sock, 1)[0]
    if count == 0:
        raise RuntimeError("the server refused the connection")
    if 1 not in recv_exactly(sock, count):  # security type None
        raise RuntimeError("the server wants a password")
    sock.sendall(b"\x01")
    if struct.unpack(">I", recv_exactly(sock, 4))[0] != 0:
        raise RuntimeError("the server refused the security type")
    sock.sendall(b"\x01")  # ClientInit: share the desktop
    recv_exactly(sock, 20)  # ServerInit: size and pixel format
    recv_exactly(sock, struct.unpack(">I", recv_exactly(sock, 4))[0])  # the desktop's name
    for mask in (0, 1, 0):  # move there, press, release: PointerEvent messages
        sock.sendall(struct.pack(">BBHH", 5, mask, x, y))
        time.sleep(0.05)
    sock.close()


def listeners(port):
    """Local addresses in the LISTEN state on `port`, from /proc/net/tcp and tcp6."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            local, state = row.split()[1], row.split()[3]
            address, hexport = local.split(":")
            if state == "0A" and int(hexport, 16) == port:
                found.append(address)
    return found


def main():
    command, port = sys.argv[1], int(sys.argv[2])
    if command == "version":
        sock, version = connect(port)
        sock.close()
        sys.stdout.write(version.decode("ascii", "replace"))
    elif command == "click":
        click(port, int(sys.argv[3]), int(sys.argv[4]))
    elif command == "listeners":
        print("\n".join(listeners(port)))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
