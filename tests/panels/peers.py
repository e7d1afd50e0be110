#!/usr/bin/python3
"""Loopback peers for the mail and DNS tests, around one test program.

Starts an SMTP server (aiosmtpd, AUTH LOGIN allowed without TLS) and a DNS
server (dnsmasq) on ephemeral loopback ports, runs the command given after
the options with their ports in its environment, and stops both when it
ends. The SMTP server appends one JSON line per event to a file that the
test reads: each connection and its close, each login attempt, and each
message as Python's email package decodes it. An event is one line: its
kind, then fields "name=value" separated by tabs, each value the hex of
its UTF-8 text (lists joined by commas first, booleans as 1 or 0).

Usage: peers.py COMMAND ARGS...
Environment given to the command:
  WK_SMTP_PORT      the SMTP server's port on 127.0.0.1
  WK_SMTP_USER, WK_SMTP_PASSWORD   the one login it accepts
  WK_DNS_PORT       the DNS server's port on 127.0.0.1
  WK_PEER_EVENTS    the event file, as a Windows path (Wine's Z: drive)
"""
import asyncio
import email
import email.policy
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

USER = "account"
PASSWORD = "loopback-only"

# The DNS server's records: a domain with two exchangers and no addresses
# for them, a domain whose exchanger is this computer, one with an address
# but no MX record, one whose preferred exchanger (on 127.0.0.2, where
# nothing listens) refuses the connection, and the odd ones below. Anything
# else under .test does not exist.
# dnsmasq answers with a name's records in the reverse order of its options,
# always in that order (no round robin).
DNS_RECORDS = [
    "--mx-host=two-mx.test,mx2.two-mx.test,20",
    "--mx-host=two-mx.test,mx1.two-mx.test,10",
    "--mx-host=relay.test,mx.relay.test,5",
    "--host-record=mx.relay.test,127.0.0.1",
    "--host-record=no-mx.test,127.0.0.1",
    "--mx-host=fallback.test,mx.relay.test,20",
    "--mx-host=fallback.test,dead.fallback.test,10",
    "--host-record=dead.fallback.test,127.0.0.2",
    # scripted.test: the preferred exchanger is 127.0.0.3, where a test puts
    # a scripted server of its own at the SMTP server's port; the next one
    # is this computer.
    "--mx-host=scripted.test,mx.relay.test,20",
    "--mx-host=scripted.test,mx.scripted.test,10",
    "--host-record=mx.scripted.test,127.0.0.3",
    # turns.test: one exchanger with two addresses, the first one dead.
    "--mx-host=turns.test,mx.turns.test,10",
    "--host-record=mx.turns.test,127.0.0.2",
    "--host-record=mx.turns.test,127.0.0.1",
    # nomail.test: the null MX, a domain that takes no mail.
    "--mx-host=nomail.test,.,0",
    # big.test: more exchangers than a UDP answer holds; only the last by
    # preference has an address (this computer).
    "--mx-host=big.test,mx.relay.test,40",
    *[f"--mx-host=big.test,exchanger-{n:02}.with-a-name-long-enough-to-fill-the-answer.big.test,{n}"
      for n in range(39, 0, -1)],
]


class EventLog:
    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8")
        self.lock = threading.Lock()

    def write(self, event, **fields):
        line = [event]
        for name, value in fields.items():
            if isinstance(value, bool):
                value = "1" if value else "0"
            elif isinstance(value, list):
                value = ",".join(value)
            elif value is None:
                value = ""
            line.append(name + "=" + str(value).encode("utf-8").hex())
        with self.lock:
            self.file.write("\t".join(line) + "\n")
            self.file.flush()


class RecordingSmtp(SMTP):
    """aiosmtpd's server, telling the log when a connection comes and goes."""

    def connection_made(self, transport):
        self.event_log.write(event="connect")
        super().connection_made(transport)

    def connection_lost(self, error):
        self.event_log.write(event="close")
        super().connection_lost(error)


class Recorder:
    def __init__(self, event_log):
        self.event_log = event_log

    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        body = message.get_body(preferencelist=("plain",))
        self.event_log.write(
            event="message",
            mail_from=envelope.mail_from,
            rcpt_tos=envelope.rcpt_tos,
            helo=session.host_name,
            logged_in=bool(session.authenticated),
            subject=str(message["subject"]),
            sender=str(message["from"]),
            to=str(message["to"]),
            content_type=message.get_content_type(),
            charset=message.get_content_charset(),
            transfer_encoding=message["content-transfer-encoding"],
            has_date=message["date"] is not None,
            has_message_id=message["message-id"] is not None,
            body=body.get_content() if body is not None else None,
        )
        return "250 OK"


def start_smtp(event_log):
    def authenticate(server, session, envelope, mechanism, auth_data):
        login = password = None
        if isinstance(auth_data, LoginPassword):
            login = auth_data.login.decode("utf-8", "replace")
            password = auth_data.password.decode("utf-8", "replace")
        success = login == USER and password == PASSWORD
        event_log.write(event="auth", mechanism=mechanism, login=login, success=success)
        return AuthResult(success=success, handled=False)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    loop = asyncio.new_event_loop()
    recorder = Recorder(event_log)

    def make_server():
        server = RecordingSmtp(recorder, hostname="peer.test", authenticator=authenticate,
                               auth_require_tls=False, auth_required=False)
        server.event_log = event_log
        return server

    loop.run_until_complete(loop.create_server(make_server, sock=listener))
    threading.Thread(target=loop.run_forever, daemon=True).start()
    return listener.getsockname()[1]


def free_udp_port():
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def dns_answers(port):
    """True once the server answers a query for a name it holds."""
    query = bytes.fromhex("abcd01000001000000000000") + b"\x0ano-mx\x04test\x00" + b"\x00\x01\x00\x01"
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.settimeout(0.3)
        try:
            probe.sendto(query, ("127.0.0.1", port))
            return probe.recv(512)[:2] == b"\xab\xcd"
        except OSError:
            return False


def start_dns(work):
    """dnsmasq on a free port; a port taken in between is tried again."""
    dnsmasq = shutil.which("dnsmasq") or "/usr/sbin/dnsmasq"
    for _ in range(10):
        port = free_udp_port()
        process = subprocess.Popen(
            [dnsmasq, "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts", "--no-poll",
             "--bind-interfaces", "--listen-address=127.0.0.1", f"--port={port}", "--local=/test/",
             f"--pid-file={work}/dnsmasq.pid", "--user=" + os.environ.get("USER", "root"), "--no-round-robin",
             *DNS_RECORDS],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and process.poll() is None:
            if dns_answers(port):
                return process, port
            time.sleep(0.05)
        if process.poll() is None:
            process.kill()
        process.wait()
    raise SystemExit("peers.py: dnsmasq did not start: " + process.stderr.read().decode(errors="replace"))


def main():
    # aiosmtpd 1.4 warns about its own use of a field that it keeps for old handlers.
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    command = sys.argv[1:]
    if not command:
        raise SystemExit(__doc__)
    work = tempfile.mkdtemp(prefix="wk-peers-")
    dns = None
    try:
        events = os.path.join(work, "events.jsonl")
        smtp_port = start_smtp(EventLog(events))
        dns, dns_port = start_dns(work)
        environment = dict(os.environ,
                           WK_SMTP_PORT=str(smtp_port), WK_SMTP_USER=USER, WK_SMTP_PASSWORD=PASSWORD,
                           WK_DNS_PORT=str(dns_port), WK_PEER_EVENTS="Z:" + events.replace("/", "\\"))
        return subprocess.call(command, env=environment)
    finally:
        if dns is not None:
            dns.terminate()
            dns.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
