#!/usr/bin/env python3
"""A stand-in for an Open VSX registry on 127.0.0.1, for `ovsx publish` of
the release's packages without the network: it takes every upload to
/api/-/publish, keeps it as OUT/<n>.vsix and answers as the registry
answers, with the namespace, name, version and platform read from the
package itself; /api/version and anything else is 404 (a registry that does
not report its size limit). Writes its port to PORT_FILE, then serves until
killed.
    openvsx-standin.py PORT_FILE OUT"""
import http.server
import io
import json
import os
import re
import sys
import zipfile

port_file, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)


class Registry(http.server.BaseHTTPRequestHandler):
    uploads = 0

    def answer(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() != "chunked":
            return self.rfile.read(int(self.headers.get("Content-Length", "0")))
        body = bytearray()
        while True:
            size = int(self.rfile.readline().split(b";")[0], 16)
            if size == 0:
                while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                return bytes(body)
            body += self.rfile.read(size)
            self.rfile.readline()

    def do_GET(self):
        self.answer(404, {"error": "not here"})

    def do_POST(self):
        if not self.path.startswith("/api/-/publish"):
            return self.answer(404, {"error": "not here"})
        body = self.read_body()
        Registry.uploads += 1
        with open(os.path.join(out, "%d.vsix" % Registry.uploads), "wb") as f:
            f.write(body)
        try:
            with zipfile.ZipFile(io.BytesIO(body)) as package:
                manifest = json.loads(package.read("extension/package.json"))
                vsix = package.read("extension.vsixmanifest").decode()
        except (zipfile.BadZipFile, KeyError, ValueError) as e:
            return self.answer(400, {"error": "not an extension package: %s" % e})
        target = re.search(r'TargetPlatform="([^"]+)"', vsix)
        self.answer(201, {"namespace": manifest.get("publisher"), "name": manifest.get("name"),
                          "version": manifest.get("version"),
                          "targetPlatform": target.group(1) if target else "universal"})

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Registry)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".tmp", port_file)
server.serve_forever()
