#!/usr/bin/python3
"""An aiosmtpd mail sink for the mail tests, on a free loopback port.

  smtp_sink.py DIR PORTFILE

Every mail it takes is written as DIR/NNNN.eml (the bytes as received, dots
undone by the server) and DIR/NNNN.json (sender and recipients in the order
of the RCPT TO commands). The recipient nobody@example.org is refused with
550, and a mail whose text holds REFUSE-ME with 554 after its data.
"""
import asyncio
import json
import os
import sys

from aiosmtpd.smtp import SMTP

out, portfile = sys.argv[1], sys.argv[2]


class Sink:
    count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address == "nobody@example.org":
            return "550 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if b"REFUSE-ME" in envelope.original_content:
            return "554 Transaction failed"
        Sink.count += 1
        base = os.path.join(out, "%04d" % Sink.count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos}, f)
        return "250 Message accepted for delivery"


async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(Sink(), decode_data=False), "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    with open(portfile + ".tmp", "w") as f:
        f.write("%d\n" % port)
    os.rename(portfile + ".tmp", portfile)
    await asyncio.Event().wait()

asyncio.run(main())
