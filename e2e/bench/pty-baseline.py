"""The same work without the browser: `cat` of a file read from a bare pseudo-terminal as fast
as it comes, and a shell's echo of single keys written to a bare pseudo-terminal.

    python3 pty-baseline.py cat FILE          -> {"bytes": ..., "seconds": ...}
    python3 pty-baseline.py echo KEYS         -> {"echo_ms": [...]}
"""

import json
import os
import pty
import select
import sys
import time


def read_all(fd):
    total = 0
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:  # the other side hung up
            break
        if not data:
            break
        total += len(data)
    return total


def cat(path):
    started = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp("cat", ["cat", path])
    total = read_all(fd)
    seconds = time.perf_counter() - started
    os.waitpid(pid, 0)
    return {"bytes": total, "seconds": seconds}


def read_until(fd, wanted, buffer=b""):
    while wanted not in buffer:
        ready, _, _ = select.select([fd], [], [], 10)
        if not ready:
            raise TimeoutError(f"no {wanted!r} from the shell")
        buffer += os.read(fd, 4096)
    return buffer[buffer.index(wanted) + len(wanted):]


def echo(keys):
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["PS1"] = "$ "
        os.execvp("bash", ["bash", "--norc", "--noprofile", "-i"])
    rest = read_until(fd, b"$ ")
    samples = []
    for key in keys.encode():
        started = time.perf_counter()
        os.write(fd, bytes([key]))
        rest = read_until(fd, bytes([key]), rest)
        samples.append((time.perf_counter() - started) * 1000)
    os.write(fd, b"\x15exit\r")
    read_all(fd)
    os.waitpid(pid, 0)
    return {"echo_ms": samples}


if __name__ == "__main__":
    mode, argument = sys.argv[1], sys.argv[2]
    print(json.dumps(cat(argument) if mode == "cat" else echo(argument)))
