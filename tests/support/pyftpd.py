"""A pyftpdlib server for vellomat's engine tests.

Binds 127.0.0.1 on a port chosen by the system, prints "PORT <n>" once it
listens, and serves until it is terminated or its standard input closes (so
it never outlives a crashed test).

--refuse-quit answers QUIT with a 500 reply and leaves the closing to the
client.
"""
import argparse
import logging
import os
import sys
import threading

try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
except ImportError as error:
    print("ERROR %s" % error, flush=True)
    sys.exit(2)


def exit_when_parent_goes():
    sys.stdin.read()
    os._exit(0)


class RefusingQuitHandler(FTPHandler):
    def ftp_QUIT(self, line):
        self.respond("500 QUIT not accepted here.")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--refuse-quit", action="store_true")
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT")
    handler = RefusingQuitHandler if args.refuse_quit else FTPHandler
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0  # a failed login otherwise costs 3 s
    handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", 0), handler)

    threading.Thread(target=exit_when_parent_goes, daemon=True).start()
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
