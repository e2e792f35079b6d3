#!/usr/bin/python3
"""A real SMTP server of the tests' own on loopback (aiosmtpd): each message
it takes is written as one JSON line (envelope sender, recipients, the
message's text). Prints its port on the first line of stdout.

    smtp_receiver.py LOG PORT
"""
import json
import sys
import threading

from aiosmtpd.controller import Controller

log_path, port = sys.argv[1], int(sys.argv[2])


class Handler:
    async def handle_DATA(self, server, session, envelope):
        with open(log_path, "a") as log:
            log.write(json.dumps({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                                  "data": envelope.content.decode("utf-8")}) + "\n")
        return "250 Message accepted for delivery"


controller = Controller(Handler(), hostname="127.0.0.1", port=port)
controller.start()
print(port, flush=True)
threading.Event().wait()
