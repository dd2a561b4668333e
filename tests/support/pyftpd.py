"""A pyftpdlib server for vellomat's engine tests.

Binds 127.0.0.1 (::1 with --ipv6) on a port chosen by the system, prints "PORT <n>" once it
listens, and serves until it is terminated or its standard input closes (so
it never outlives a crashed test).

--refuse-quit answers QUIT with a 500 reply and leaves the closing to the
client.

--tls serves explicit FTPS (AUTH TLS) with the certificate and key of
--certfile and --keyfile and refuses to log in or move data in clear text.

--reply-delay MS holds every reply that long, as a distant server would;
with --threaded each session has a thread of its own, so the wait holds up
that session alone.
"""
import argparse
import logging
import os
import sys
import threading
import time

try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer, ThreadedFTPServer
except ImportError as error:
    print("ERROR %s" % error, flush=True)
    sys.exit(2)


def exit_when_parent_goes():
    sys.stdin.read()
    os._exit(0)


def refusing_quit(base):
    class RefusingQuitHandler(base):
        def ftp_QUIT(self, line):
            self.respond("500 QUIT not accepted here.")
    return RefusingQuitHandler


def late_replies(base, seconds):
    # A reply of several lines ends with respond(): one wait per reply.
    class LateHandler(base):
        def respond(self, resp, *args, **kwargs):
            time.sleep(seconds)
            super().respond(resp, *args, **kwargs)
    return LateHandler


def tls_handler(certfile, keyfile):
    try:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler  # need python3-openssl
    except ImportError as error:
        print("ERROR %s" % error, flush=True)
        sys.exit(2)

    class EarlyHandshakeDTPHandler(TLS_DTPHandler):
        """Lets the client start a data connection's TLS handshake before
        its transfer command, as curl does; pyftpdlib would take the early
        bytes for a disconnect and close the connection."""

        def readable(self):
            return self._ssl_accepting or super().readable()

    TLS_FTPHandler.dtp_handler = EarlyHandshakeDTPHandler
    TLS_FTPHandler.certfile = certfile
    TLS_FTPHandler.keyfile = keyfile
    TLS_FTPHandler.tls_control_required = True
    TLS_FTPHandler.tls_data_required = True
    return TLS_FTPHandler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--refuse-quit", action="store_true")
    parser.add_argument("--ipv6", action="store_true")
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--certfile")
    parser.add_argument("--keyfile")
    parser.add_argument("--max-cons", type=int, default=0,
                        help="more sessions at once are answered 421")
    parser.add_argument("--reply-delay", type=int, default=0, metavar="MS")
    parser.add_argument("--threaded", action="store_true")
    args = parser.parse_args()
    if args.tls and not (args.certfile and args.keyfile):
        parser.error("--tls needs --certfile and --keyfile")

    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT")
    handler = tls_handler(args.certfile, args.keyfile) if args.tls else FTPHandler
    if args.refuse_quit:
        handler = refusing_quit(handler)
    if args.reply_delay > 0:
        handler = late_replies(handler, args.reply_delay / 1000.0)
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0  # a failed login otherwise costs 3 s
    handler.permit_foreign_addresses = False
    server_class = ThreadedFTPServer if args.threaded else FTPServer
    server = server_class(("::1" if args.ipv6 else "127.0.0.1", 0), handler)
    # Counted per address, so the listener and data connections do not count.
    server.max_cons_per_ip = args.max_cons

    threading.Thread(target=exit_when_parent_goes, daemon=True).start()
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
