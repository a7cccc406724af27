#!/usr/bin/env python3
"""A read of standard input that fails midway (status-and-caret.sh): zbcheck
reads from a socket whose other end is reset after the findings were
sent; prints its exit code and its error line.
    read-midway.py ZBCHECK [ARGS...]"""
import socket, subprocess, sys, time
a, b = socket.socketpair()
b.sendall(b"x")  # left unread by a: closing a resets b
p = subprocess.Popen(sys.argv[1:] + ["--format=gcc", "-"], stdin=b.fileno(),
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
b.close()
a.sendall(b'func window.new Title = "x"\nfunc Console\n' * 100)
time.sleep(1)  # read and checked before the failure
a.close()
out, err = p.communicate()
print(p.returncode, err.decode(errors="replace").strip())
