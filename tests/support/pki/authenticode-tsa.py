#!/usr/bin/env python3
"""A loopback Authenticode (legacy) time-stamp server for tests.

Answers osslsigncode's "-t URL" requests: the request is base64 DER of a TimeStampRequest whose
content carries the signature value to stamp; the answer is base64 DER of a PKCS #7 SignedData
over that value, signed by the test TSA with a signingTime of STAMP_TIME (through faketime), which
osslsigncode stores as the signature's countersignature.

Usage: authenticode-tsa.py PKIDIR STAMP_TIME [CERTNAME]
Prints the port it listens on (127.0.0.1), then serves until its standard input closes.
"""
import base64
import http.server
import os
import subprocess
import sys
import tempfile
import threading

pki, stamp_time = sys.argv[1], sys.argv[2]
cert_name = sys.argv[3] if len(sys.argv) > 3 else "tsa"


def read_der(data, at):
    """Returns (tag, body start, body end) of the DER element at offset at."""
    tag = data[at]
    length = data[at + 1]
    start = at + 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[start:start + count], "big")
        start += count
    return tag, start, start + length


def last_octet_string(data, at=0, end=None):
    """The body of the last OCTET STRING inside the constructed DER at data[at:end]."""
    end = len(data) if end is None else end
    found = None
    while at < end:
        tag, start, stop = read_der(data, at)
        if tag == 0x04:
            found = data[start:stop]
        elif tag & 0x20:
            inner = last_octet_string(data, start, stop)
            if inner is not None:
                found = inner
        at = stop
    return found


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        request = base64.b64decode(body)
        value = last_octet_string(request)
        with tempfile.TemporaryDirectory() as work:
            blob = os.path.join(work, "value.bin")
            with open(blob, "wb") as f:
                f.write(value)
            signed = subprocess.run(
                ["faketime", "-f", "@" + stamp_time, "openssl", "cms", "-sign", "-binary",
                 "-nodetach", "-nosmimecap", "-md", "sha256", "-in", blob,
                 "-signer", os.path.join(pki, cert_name + ".pem"),
                 "-inkey", os.path.join(pki, cert_name + ".key"),
                 "-certfile", os.path.join(pki, "root.pem"), "-outform", "DER"],
                check=True, capture_output=True).stdout
        answer = base64.b64encode(signed)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
server.shutdown()
