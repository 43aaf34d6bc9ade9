#!/usr/bin/env python3
"""A slow link on the loopback, for the benchmarks: forwards each TCP connection made to a port
of 127.0.0.1 to 127.0.0.1:TARGET, each direction at most RATE bit/s.

Usage: slow_link.py RATE TARGET
Prints the port it listens on (chosen by the kernel), then serves until killed."""
import socket
import sys
import threading
import time


def pump(source, sink, rate):
    # About 10 ms of the link per read, so that the pace is smooth.
    chunk = max(64, rate // 8 // 100)
    due = time.monotonic()
    try:
        while data := source.recv(chunk):
            sink.sendall(data)
            due = max(due, time.monotonic()) + len(data) * 8 / rate
            time.sleep(max(0.0, due - time.monotonic()))
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def main():
    rate, target = int(sys.argv[1]), int(sys.argv[2])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen()
    print(listener.getsockname()[1], flush=True)
    while True:
        near, _ = listener.accept()
        far = socket.create_connection(("127.0.0.1", target))
        for a, b in ((near, far), (far, near)):
            a.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=pump, args=(a, b, rate), daemon=True).start()


if __name__ == "__main__":
    main()
