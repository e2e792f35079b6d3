#!/usr/bin/python3
"""A real SMTP server of the tests' own on loopback (aiosmtpd): each message
it takes is written as one JSON line (envelope sender, recipients, whether
it came over TLS, the message's text). Prints its port on the first line of
stdout.

    smtp_receiver.py LOG PORT [starttls|tls CERT KEY]

starttls: STARTTLS is offered and required before a message; tls: TLS from
the first byte (smtps).
"""
import json
import ssl
import sys
import threading

from aiosmtpd.controller import Controller

log_path, port = sys.argv[1], int(sys.argv[2])
mode = sys.argv[3] if len(sys.argv) > 3 else "plain"


class Handler:
    async def handle_DATA(self, server, session, envelope):
        with open(log_path, "a") as log:
            log.write(json.dumps({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                                  "tls": session.ssl is not None or mode == "tls",
                                  "data": envelope.content.decode("utf-8")}) + "\n")
        return "250 Message accepted for delivery"


options = {}
if mode != "plain":
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(sys.argv[4], sys.argv[5])
    if mode == "starttls":
        options = {"tls_context": context, "require_starttls": True}
    else:
        # The controller's own readiness check connects through TLS too.
        options = {"ssl_context": context, "server_hostname": "127.0.0.1"}
controller = Controller(Handler(), hostname="127.0.0.1", port=port, **options)
controller.start()
print(port, flush=True)
threading.Event().wait()
