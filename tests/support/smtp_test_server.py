#!/usr/bin/python3
"""SMTP server for the tests: aiosmtpd on a free loopback port, with AUTH, STARTTLS or implicit TLS on a
certificate made at start, and scripted faults. Run with /usr/bin/python3 (Debian's python3-aiosmtpd).

It prints one JSON object per line on stdout:
  {"event": "ready", "port": N, "ca": PATH}           once listening; PATH is the CA that signed the server
  {"event": "connect"}                                each new client connection
  {"event": "command", "verb": "AUTH"}                 each AUTH, STARTTLS or QUIT command received
  {"event": "disconnect"}                             each client connection that ended
  {"event": "message", ...}                            each message accepted, parsed by the email package
  {"event": "sync"}                                   answering a line "sync" on stdin
It ends when its standard input closes.

Faults (--fault STAGE:ACTION[:ADDRESS], repeatable): STAGE is ehlo, mail, rcpt or data (the reply after the
message's last line); ACTION a reply code
(550, 451, 421 ...), "drop" (close the connection) or "stall" (never answer). For rcpt an ADDRESS limits
the fault to that recipient, for mail to that sender; "--fault-once" makes each fault fire once only.
"--read-rate N" reads at most N bytes a second from each client, in small reads and with a small receive buffer,
as a slow server does: a client's last bytes wait in its own socket buffer for seconds before they are read.
"""

import argparse
import asyncio
import base64
import datetime
import email
import email.policy
import ipaddress
import json
import logging
import os
import shutil
import socket
import ssl
import sys
import tempfile
import time
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def emit(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def make_certificates(folder, signed_by_ca):
    """A CA and a server certificate for 127.0.0.1, ::1 and localhost. Unless signed_by_ca, the server
    certificate is signed by a second CA whose certificate is not handed to the client."""
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    now = datetime.datetime.utcnow()

    def name(text):
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])

    def ca(text):
        key = ec.generate_private_key(ec.SECP256R1())
        cert = (x509.CertificateBuilder().subject_name(name(text)).issuer_name(name(text))
                .public_key(key.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
                .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                             content_commitment=False, key_encipherment=False,
                                             data_encipherment=False, key_agreement=False, encipher_only=False,
                                             decipher_only=False), critical=True)
                .sign(key, hashes.SHA256()))
        return key, cert

    trusted_key, trusted_cert = ca("Velmora Test CA")
    signer_key, signer_cert = (trusted_key, trusted_cert) if signed_by_ca else ca("Unknown CA")
    key = ec.generate_private_key(ec.SECP256R1())
    alt = x509.SubjectAlternativeName([x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
                                       x509.IPAddress(ipaddress.ip_address("::1"))])
    cert = (x509.CertificateBuilder().subject_name(name("localhost")).issuer_name(signer_cert.subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(alt, critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(signer_key, hashes.SHA256()))
    pem = serialization.Encoding.PEM
    paths = {n: os.path.join(folder, n) for n in ("ca.pem", "server.pem", "server.key")}
    with open(paths["ca.pem"], "wb") as f:
        f.write(trusted_cert.public_bytes(pem))
    with open(paths["server.pem"], "wb") as f:
        f.write(cert.public_bytes(pem))
    with open(paths["server.key"], "wb") as f:
        f.write(key.private_bytes(pem, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(paths["server.pem"], paths["server.key"])
    return context, paths["ca.pem"]


def parse(raw):
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    body = msg.get_body(preferencelist=("plain",))
    attachments = [{"filename": part.get_filename(), "content_type": part.get_content_type(),
                    "data": base64.b64encode(part.get_payload(decode=True)).decode()}
                   for part in msg.iter_attachments()]
    return {
        "date": str(msg["Date"] or ""),
        "date_parsed": msg["Date"].datetime.isoformat() if msg["Date"] and msg["Date"].datetime else "",
        "message_id": str(msg["Message-ID"] or ""),
        "from": str(msg["From"] or ""),
        "from_name": msg["From"].addresses[0].display_name if msg["From"] and msg["From"].addresses else "",
        "from_address": msg["From"].addresses[0].addr_spec if msg["From"] and msg["From"].addresses else "",
        "to": str(msg["To"] or ""),
        "cc": str(msg["Cc"] or ""),
        "has_bcc": "Bcc" in msg,
        "subject": str(msg["Subject"] or ""),
        "body": body.get_content() if body is not None else "",
        "attachments": attachments,
        "defects": [type(d).__name__ for d in msg.defects],
        "header_names": list(msg.keys()),
    }


class Faults:
    def __init__(self, faults, once):
        self.rules = []
        for fault in faults:
            stage, action, *address = fault.split(":", 2)
            self.rules.append({"stage": stage, "action": action, "address": address[0] if address else None})
        self.once = once

    def take(self, stage, address=None):
        for rule in self.rules:
            if rule["stage"] == stage and (rule["address"] is None or rule["address"] == address):
                if self.once:
                    self.rules.remove(rule)
                return rule["action"]
        return None


class Handler:
    def __init__(self, faults):
        self.faults = faults

    async def fault(self, server, stage, address=None):
        action = self.faults.take(stage, address)
        if action is None:
            return None
        if action == "drop":
            server.transport.close()
            return "421 closing"
        if action == "stall":
            await asyncio.sleep(3600)
        return action + " scripted failure at " + stage

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        reply = await self.fault(server, "ehlo")
        if reply:
            return [reply]
        session.host_name = hostname
        return responses

    async def handle_MAIL(self, server, session, envelope, address, options):
        reply = await self.fault(server, "mail", address)
        if reply:
            return reply
        envelope.mail_from = address
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        reply = await self.fault(server, "rcpt", address)
        if reply:
            return reply
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        reply = await self.fault(server, "data")
        if reply:
            return reply
        record = {"event": "message", "mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                  "raw": base64.b64encode(envelope.original_content).decode()}
        record.update(parse(envelope.original_content))
        emit(record)
        return "250 Message accepted"


class TestSMTP(SMTP):
    read_rate = 0

    def connection_made(self, transport):
        # Called again with the TLS transport after STARTTLS: that is the same connection.
        if not getattr(self, "seen", False):
            self.seen = True
            emit({"event": "connect"})
            if self.read_rate:
                transport.max_size = 4096
        super().connection_made(transport)

    def connection_lost(self, error):
        emit({"event": "disconnect"})
        super().connection_lost(error)

    def data_received(self, data):
        super().data_received(data)
        # The whole server waits: it serves one client at a time in these tests, and the kernel's buffers fill.
        if self.read_rate:
            time.sleep(len(data) / self.read_rate)

    async def smtp_QUIT(self, arg):
        emit({"event": "command", "verb": "QUIT"})
        return await super().smtp_QUIT(arg)

    async def smtp_AUTH(self, arg):
        emit({"event": "command", "verb": "AUTH"})
        return await super().smtp_AUTH(arg)

    async def smtp_STARTTLS(self, arg):
        emit({"event": "command", "verb": "STARTTLS"})
        return await super().smtp_STARTTLS(arg)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--auth", help="USER:PASSWORD the server requires")
    parser.add_argument("--tls", choices=["none", "starttls", "implicit"], default="none")
    parser.add_argument("--untrusted-cert", action="store_true", help="a certificate the CA did not sign")
    parser.add_argument("--fault", action="append", default=[])
    parser.add_argument("--fault-once", action="store_true")
    parser.add_argument("--quiet", action="store_true", help="report messages without parsing them")
    parser.add_argument("--smtputf8", action="store_true", help="offer SMTPUTF8")
    parser.add_argument("--read-rate", type=int, default=0, help="bytes a second read from each client")
    args = parser.parse_args()
    warnings.filterwarnings("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)

    folder = tempfile.mkdtemp(prefix="velmora-smtp-")
    context, ca_path = (None, "")
    if args.tls != "none":
        context, ca_path = make_certificates(folder, not args.untrusted_cert)

    authenticator = None
    if args.auth:
        user, password = args.auth.split(":", 1)

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user \
                and auth_data.password.decode() == password
            return AuthResult(success=ok, handled=False)

    TestSMTP.read_rate = args.read_rate
    faults = Faults(args.fault, args.fault_once)
    handler = Handler(faults)
    quiet = args.quiet

    if quiet:
        async def handle_DATA(server, session, envelope):
            emit({"event": "message", "rcpt_tos": envelope.rcpt_tos})
            return "250 Message accepted"
        handler.handle_DATA = handle_DATA

    def factory():
        return TestSMTP(handler, hostname="velmora.test", authenticator=authenticator, auth_required=bool(args.auth),
                        auth_require_tls=False, tls_context=context if args.tls == "starttls" else None,
                        require_starttls=False, enable_SMTPUTF8=args.smtputf8)

    async def serve():
        loop = asyncio.get_running_loop()
        listener = socket.socket(socket.AF_INET6 if ":" in args.host else socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if args.read_rate:
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
        listener.bind((args.host, 0))
        server = await loop.create_server(factory, sock=listener, ssl=context if args.tls == "implicit" else None)
        emit({"event": "ready", "port": server.sockets[0].getsockname()[1], "ca": ca_path})
        # "sync" on stdin is answered by a sync event: everything the server saw before it is printed by then.
        while True:
            line = await loop.run_in_executor(None, sys.stdin.buffer.readline)
            if not line:
                break
            if line.strip() == b"sync":
                emit({"event": "sync"})
        server.close()

    asyncio.run(serve())
    shutil.rmtree(folder, ignore_errors=True)
    os._exit(0)


if __name__ == "__main__":
    main()
