#!/usr/bin/python3
"""A webhook receiver of the tests' own, on loopback: it refuses the first N
requests with 503, takes the rest, and writes each request as one JSON line
(its number, Idempotency-Key, whether the signature matched the secret, the
status given and the body). Prints its port on the first line of stdout.

    webhook_receiver.py LOG REFUSE_FIRST [SECRET_FILE]
"""
import hashlib
import hmac
import http.server
import json
import sys
import threading

log_path, refuse_first = sys.argv[1], int(sys.argv[2])
secret = open(sys.argv[3], "rb").read().rstrip(b"\n") if len(sys.argv) > 3 else None
lock = threading.Lock()
count = 0


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global count
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        signature = self.headers.get("X-Quillan-Signature")
        signed = None
        if secret is not None:
            expected = "sha256=" + hmac.new(secret, body, hashlib.sha256).hexdigest()
            signed = signature is not None and hmac.compare_digest(signature, expected)
        with lock:
            count += 1
            status = 503 if count <= refuse_first else 200
            with open(log_path, "a") as log:
                log.write(json.dumps({"n": count, "key": self.headers.get("Idempotency-Key"),
                                      "signed": signed, "status": status,
                                      "body": body.decode("utf-8"), "path": self.path,
                                      "headers": dict(self.headers)}) + "\n")
        self.send_response(status)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok" if status == 200 else b"no")

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
