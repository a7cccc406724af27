#!/usr/bin/env python3
"""An RFC 3161 timestamp server for the release tests, on 127.0.0.1 only:
each POSTed query is answered by `openssl ts -reply` with the test
authority's time-stamping certificate.

    timestamp-server.py KEY_DIR WORK_DIR SECONDS

Listens on a free port, writes it to WORK_DIR/port once it listens, answers
until SECONDS have passed, and counts the replies in WORK_DIR/replies."""
import http.server, os, subprocess, sys, tempfile, time

key, work, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
config = os.path.join(work, "tsa.cnf")
with open(config, "w") as f:
    f.write(f"""[tsa]
default_tsa = test_tsa
[test_tsa]
serial = {work}/serial
signer_cert = {key}/tsa.pem
signer_key = {key}/tsa.key
certs = {key}/ca.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_chain = no
ess_cert_id_alg = sha256
""")
with open(os.path.join(work, "serial"), "w") as f:
    f.write("01\n")
replies = 0


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global replies
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory(dir=work) as tmp:
            with open(os.path.join(tmp, "query"), "wb") as f:
                f.write(query)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", config,
                                   "-queryfile", os.path.join(tmp, "query"),
                                   "-out", os.path.join(tmp, "reply")],
                                  capture_output=True)
            if made.returncode != 0:
                sys.stderr.write(made.stderr.decode(errors="replace"))
                self.send_error(500)
                return
            with open(os.path.join(tmp, "reply"), "rb") as f:
                reply = f.read()
        replies += 1
        with open(os.path.join(work, "replies"), "w") as f:
            f.write(f"{replies}\n")
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
server.timeout = 1
with open(os.path.join(work, "port.new"), "w") as f:
    f.write(f"{server.server_address[1]}\n")
os.rename(os.path.join(work, "port.new"), os.path.join(work, "port"))
end = time.monotonic() + seconds
while time.monotonic() < end:
    server.handle_request()
