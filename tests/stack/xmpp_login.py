#!/usr/bin/env python3
"""Minimal XMPP client for the prosody smoke test (standard library only).

    xmpp_login.py PORT DOMAIN USER PASSWORD CAFILE|plain

Connects to 127.0.0.1:PORT, upgrades with STARTTLS checking the server against CAFILE (or stays
plain), logs in with SASL PLAIN, binds a resource and asks the "conference." host what it is.
Prints one line per step reached: "tls", "authenticated", "bound", "muc", then "contact <jid>
<subscription>" for each roster item; or "failure: <why>" and exits 1.
"""

import base64
import re
import socket
import ssl
import sys
import time

DEADLINE = time.monotonic() + 10


class Stream:
    def __init__(self, sock):
        self.sock = sock
        self.buffer = ""

    def send(self, text):
        self.sock.sendall(text.encode())

    def expect(self, pattern):
        """Reads until `pattern` matches; returns the match and drops what came before its end."""
        while True:
            match = re.search(pattern, self.buffer, re.S)
            if match:
                self.buffer = self.buffer[match.end():]
                return match
            left = DEADLINE - time.monotonic()
            if left <= 0:
                fail("no %r in %r" % (pattern, self.buffer[-500:]))
            self.sock.settimeout(left)
            data = self.sock.recv(65536)
            if not data:
                fail("connection closed, last: %r" % self.buffer[-500:])
            self.buffer += data.decode("utf-8", "replace")

    def open(self, domain):
        self.buffer = ""
        self.send("<?xml version='1.0'?><stream:stream to='%s' xmlns='jabber:client' "
                  "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>" % domain)
        return self.expect(r"<stream:features.*?</stream:features>").group(0)


def fail(why):
    print("failure: " + why, flush=True)
    sys.exit(1)


def main():
    port, domain, user, password, cafile = sys.argv[1:6]
    sock = socket.create_connection(("127.0.0.1", int(port)), timeout=10)
    stream = Stream(sock)
    features = stream.open(domain)
    if cafile != "plain":
        if "urn:ietf:params:xml:ns:xmpp-tls" not in features:
            fail("no starttls offered: " + features)
        stream.send("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>")
        stream.expect(r"<proceed[^>]*/>")
        context = ssl.create_default_context(cafile=cafile)
        stream.sock = context.wrap_socket(sock, server_hostname=domain)
        print("tls", flush=True)
        features = stream.open(domain)
    if "<mechanism>PLAIN</mechanism>" not in features:
        fail("PLAIN not offered: " + features)
    token = base64.b64encode(("\0%s\0%s" % (user, password)).encode()).decode()
    stream.send("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>%s</auth>" % token)
    result = stream.expect(r"<success[^>]*(/>|>.*?</success>)|<failure.*?</failure>").group(0)
    if not result.startswith("<success"):
        fail("login refused: " + result)
    print("authenticated", flush=True)
    stream.open(domain)
    stream.send("<iq type='set' id='b'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
                "<resource>smoke</resource></bind></iq>")
    stream.expect(r"<jid>%s@%s/smoke</jid>" % (re.escape(user), re.escape(domain)))
    print("bound", flush=True)
    stream.send("<iq type='get' id='d' to='conference.%s'>"
                "<query xmlns='http://jabber.org/protocol/disco#info'/></iq>" % domain)
    stream.expect(r"<identity[^>]*category=['\"]conference['\"]")
    print("muc", flush=True)
    stream.send("<iq type='get' id='r'><query xmlns='jabber:iq:roster'/></iq>")
    roster = stream.expect(r"<iq[^>]*id=['\"]r['\"][^>]*(/>|>.*?</iq>)").group(0)
    for item in re.finditer(r"<item\b[^>]*>", roster):
        jid = re.search(r"jid=['\"]([^'\"]*)", item.group(0))
        subscription = re.search(r"subscription=['\"]([^'\"]*)", item.group(0))
        print("contact %s %s" % (jid.group(1) if jid else "?", subscription.group(1) if subscription else "none"),
              flush=True)


if __name__ == "__main__":
    main()
