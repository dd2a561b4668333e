"""A small FTP server that misbehaves on purpose, for vellomat's tests.

    hostile_ftpd.py --home DIR --log FILE [--ipv6] SCENARIO

Binds 127.0.0.1 (::1 with --ipv6) on a port chosen by the system, prints "PORT <n>" once it
listens and serves an FTP dialog on every connection from the home folder:
USER, PASS (anything logs in), TYPE, PASV, PORT, RETR, STOR, CWD, PWD, MKD,
DELE, NOOP, QUIT, ABOR, SIZE, SITE, and on IPv6 also EPSV and EPRT; the
scenarios that interrupt downloads also MDTM and REST. Every command line it receives is appended
to the log file, as hex of its bytes without the line end, before it is
answered, so a test can tell exactly what arrived. The server exits when its
standard input closes, so it never outlives the test that started it.

A scenario is a Session subclass that changes one behaviour; SCENARIOS maps
its name to it. To add one, write a class and add a line to the table.
"""
import argparse
import os
import socket
import struct
import sys
import threading
import time

DATA_TIMEOUT = 20  # seconds a data connection is waited for
ANNOUNCED = 200000  # bytes the short-transfer scenarios announce
SENT = 100000  # bytes they send


def pattern(size):
    """Deterministic content for files the scenarios make up."""
    block = bytes(range(256))
    return (block * (size // 256 + 1))[:size]


def reset(sock):
    """Close with a reset instead of a FIN."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


class ClientGone(Exception):
    pass


class Session:
    """A correct, minimal server dialog; scenarios override single steps."""

    greeting = "220 Hostile test server ready."

    def __init__(self, control, home, log, extended):
        self.control = control
        self.extended = extended  # EPSV and EPRT are understood
        self.home = home
        self.log = log
        self.cwd = "/"
        self.passive_listener = None
        self.active_address = None
        self.pending = b""

    # -- control connection -------------------------------------------------

    def send(self, data):
        self.control.sendall(data)

    def reply(self, *lines):
        self.send("".join(line + "\r\n" for line in lines).encode("utf-8"))

    def read_command(self):
        while b"\n" not in self.pending:
            chunk = self.control.recv(65536)
            if not chunk:
                if self.pending:
                    line, self.pending = self.pending, b""
                    return line
                raise ClientGone()
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        if line.endswith(b"\r"):
            line = line[:-1]
        return line

    def run(self):
        try:
            self.reply(self.greeting)
            while True:
                line = self.read_command()
                self.log(line)
                text = line.decode("utf-8", "replace")
                verb, _, argument = text.partition(" ")
                handler = self.handler(verb.upper())
                if handler is None:
                    self.reply("500 Unknown command.")
                elif handler(argument) == "quit":
                    break
        except (ClientGone, OSError):
            pass
        finally:
            self.control.close()

    def handler(self, verb):
        if verb in ("EPSV", "EPRT") and not self.extended:
            return None
        return getattr(self, "cmd_" + verb, None)

    # -- files ---------------------------------------------------------------

    def local_path(self, name):
        base = name if name.startswith("/") else os.path.join(self.cwd, name)
        relative = os.path.normpath("/" + base).lstrip("/")
        return os.path.join(self.home, relative)

    # -- data connections ----------------------------------------------------

    def open_data(self):
        if self.passive_listener is not None:
            listener, self.passive_listener = self.passive_listener, None
            listener.settimeout(DATA_TIMEOUT)
            try:
                data, _ = listener.accept()
            finally:
                listener.close()
            return data
        return socket.create_connection(self.active_address, timeout=DATA_TIMEOUT)

    def send_data(self, data, content):
        """Sends content; False when the client closed the connection first."""
        try:
            data.sendall(content)
            return True
        except OSError:
            return False

    # -- commands ------------------------------------------------------------

    def cmd_USER(self, argument):
        self.reply("331 Password required.")

    def cmd_PASS(self, argument):
        self.reply("230 Logged in.")

    def cmd_TYPE(self, argument):
        self.reply("200 Type set to %s." % argument)

    def cmd_NOOP(self, argument):
        self.reply("200 NOOP ok.")

    def cmd_PWD(self, argument):
        self.reply('257 "%s" is the current directory.' % self.cwd)

    def cmd_CWD(self, argument):
        target = os.path.normpath(os.path.join(self.cwd, argument))
        if os.path.isdir(self.local_path(target)):
            self.cwd = target
            self.reply("250 Directory changed.")
        else:
            self.reply("550 %s: No such directory." % argument)

    def cmd_MKD(self, argument):
        try:
            os.mkdir(self.local_path(argument))
            self.reply('257 "%s" created.' % argument)
        except OSError as error:
            self.reply("550 %s: %s." % (argument, error.strerror))

    def cmd_DELE(self, argument):
        try:
            os.remove(self.local_path(argument))
            self.reply("250 File deleted.")
        except OSError as error:
            self.reply("550-%s: %s." % (argument, error.strerror), "550 Nothing was deleted.")

    def cmd_SIZE(self, argument):
        try:
            self.reply("213 %d" % os.path.getsize(self.local_path(argument)))
        except OSError as error:
            self.reply("550 %s: %s." % (argument, error.strerror))

    def cmd_SITE(self, argument):
        self.reply("200 SITE ok.")

    def cmd_ABOR(self, argument):
        self.reply("225 ABOR ok.")

    def cmd_QUIT(self, argument):
        self.reply("221 Goodbye.")
        return "quit"

    def cmd_PASV(self, argument):
        self.reply_pasv(self.listen_passive())

    def listen_passive(self):
        """Listens beside the control connection; returns the port."""
        listener = socket.socket(self.control.family)
        listener.bind((self.control.getsockname()[0], 0))
        listener.listen(1)
        self.passive_listener = listener
        return listener.getsockname()[1]

    def reply_pasv(self, port):
        self.reply("227 Entering Passive Mode (127,0,0,1,%d,%d)." % (port >> 8, port & 255))

    def cmd_PORT(self, argument):
        fields = [int(field) for field in argument.split(",")]
        self.active_address = (".".join(map(str, fields[:4])), fields[4] * 256 + fields[5])
        self.reply("200 PORT command successful.")

    def cmd_EPSV(self, argument):
        self.reply("229 Entering Extended Passive Mode (|||%d|)" % self.listen_passive())

    def cmd_EPRT(self, argument):
        # |family|address|port|, the delimiter being the first character
        fields = argument[1:].split(argument[:1]) if argument else []
        if len(fields) < 3 or fields[0] not in ("1", "2") or not fields[2].isdigit():
            self.reply("501 Bad EPRT argument.")
            return
        self.active_address = (fields[1], int(fields[2]))
        self.reply("200 EPRT command successful.")

    def cmd_RETR(self, argument):
        try:
            with open(self.local_path(argument), "rb") as source:
                content = source.read()
        except OSError as error:
            self.reply("550 %s: %s." % (argument, error.strerror))
            return
        self.retr(argument, content)

    def retr(self, name, content):
        self.reply("150 Opening BINARY mode data connection for %s (%d bytes)." % (name, len(content)))
        data = self.open_data()
        whole = self.send_data(data, content)
        data.close()
        self.reply("226 Transfer complete." if whole else "426 Connection closed; transfer aborted.")

    def cmd_STOR(self, argument):
        self.reply("150 Ok to send data.")
        content, whole = self.receive_data()
        with open(self.local_path(argument), "wb") as target:
            target.write(content)
        self.reply("226 Transfer complete." if whole else "426 Connection reset; transfer aborted.")

    def receive_data(self):
        """What an upload sent, and whether it ended without a reset."""
        data = self.open_data()
        received = []
        while True:
            try:
                chunk = data.recv(65536)
            except OSError:
                chunk = None
            if not chunk:
                break
            received.append(chunk)
        data.close()
        return b"".join(received), chunk is not None


class ResetAfterPart(Session):
    """Announces 200000 bytes, sends 100000, resets the data connection, says 226."""

    def retr(self, name, content):
        self.reply("150 Opening BINARY mode data connection for %s (%d bytes)." % (name, ANNOUNCED))
        data = self.open_data()
        self.send_data(data, pattern(SENT))
        time.sleep(0.2)  # the part arrives before the reset
        reset(data)
        self.reply("226 Transfer complete.")


class ShortThen226(Session):
    """Announces 200000 bytes, sends 100000, closes normally, says 226."""

    def retr(self, name, content):
        self.reply("150 Opening BINARY mode data connection for %s (%d bytes)." % (name, ANNOUNCED))
        data = self.open_data()
        self.send_data(data, pattern(SENT))
        data.close()
        self.reply("226 Transfer complete.")


class Reply426AfterData(Session):
    """Sends the whole file, then says the transfer failed."""

    def retr(self, name, content):
        self.reply("150 Opening BINARY mode data connection for %s (%d bytes)." % (name, len(content)))
        data = self.open_data()
        self.send_data(data, content)
        data.close()
        self.reply("426 Connection closed; transfer aborted.")


class BareCodeClose(Session):
    """Multi-line replies closed by a bare code, or a code and no space."""

    def cmd_CWD(self, argument):
        self.reply("250-First line", "250")

    def cmd_MKD(self, argument):
        self.reply("257-Created it", '257"%s" is there.' % argument)


class LateFinalReply(Session):
    """The final reply of a transfer comes a while after its data ended."""

    def retr(self, name, content):
        self.reply("150 Opening BINARY mode data connection for %s (%d bytes)." % (name, len(content)))
        data = self.open_data()
        whole = self.send_data(data, content)
        data.close()
        time.sleep(1.5)
        self.reply("226 Transfer complete." if whole else "426 Connection closed; transfer aborted.")


class ThirdPartyActive(Session):
    """In active mode someone at 127.0.0.2 reaches the client's data port first."""

    intruder_content = b"not the file you asked for\n"

    def cmd_PORT(self, argument):
        Session.cmd_PORT(self, argument)
        intruder = socket.socket()
        intruder.bind(("127.0.0.2", 0))
        try:
            intruder.connect(self.active_address)
            intruder.sendall(self.intruder_content)
        except OSError:
            pass
        finally:
            intruder.close()


class CodelessReply(Session):
    """Answers NOOP with a line that has no reply code."""

    def cmd_NOOP(self, argument):
        self.reply("hello")


class DripFeed(Session):
    """Every reply goes out one byte at a time."""

    def send(self, data):
        for i in range(len(data)):
            self.control.sendall(data[i:i + 1])
            time.sleep(0.002)


class ResetControl(Session):
    """Resets the control connection instead of answering NOOP."""

    def cmd_NOOP(self, argument):
        reset(self.control)
        raise ClientGone()


class PreliminaryReply(Session):
    """SITE is answered 150 first; the reply that counts follows."""

    def cmd_SITE(self, argument):
        self.reply("150 Working on it.")
        time.sleep(0.2)
        if argument.upper().startswith("FAIL"):
            self.reply("550 It did not work.")
        else:
            self.reply("200 Done.")


class PasvField300(Session):
    def reply_pasv(self, port):
        self.reply("227 Entering Passive Mode (127,0,0,1,300,%d)." % (port & 255))


class PasvPort0(Session):
    def reply_pasv(self, port):
        self.reply("227 Entering Passive Mode (127,0,0,1,0,0).")


class TypeRefused(Session):
    def cmd_TYPE(self, argument):
        self.reply("504 Type not implemented.")


class NoTls(Session):
    """Refuses AUTH; everything else works in clear text."""

    def cmd_AUTH(self, argument):
        self.reply("502 Command not implemented")


class EpsvRefused(Session):
    """Refuses EPSV even on IPv6; PASV and PORT work."""

    def handler(self, verb):
        if verb == "EPSV":
            return lambda argument: self.reply("500 EPSV not understood")
        return Session.handler(self, verb)


class Restartable(Session):
    """Also MDTM and REST, for the scenarios that interrupt a download."""

    restart = 0
    lock = threading.Lock()
    count = 0  # of whatever the scenario counts, for all sessions

    @classmethod
    def first_times(cls, times):
        """True for the first `times` calls, across sessions."""
        with cls.lock:
            cls.count += 1
            return cls.count <= times

    def cmd_MDTM(self, argument):
        try:
            stamp = time.gmtime(os.path.getmtime(self.local_path(argument)))
        except OSError as error:
            self.reply("550 %s: %s." % (argument, error.strerror))
            return
        self.reply(time.strftime("213 %Y%m%d%H%M%S", stamp))

    def cmd_REST(self, argument):
        if not argument.isdigit():
            self.reply("501 Bad REST argument.")
            return
        self.restart = int(argument)
        self.reply("350 Restarting at %d." % self.restart)

    def cmd_RETR(self, argument):
        self.restart, offset = 0, self.restart
        try:
            with open(self.local_path(argument), "rb") as source:
                content = source.read()[offset:]
        except OSError as error:
            self.reply("550 %s: %s." % (argument, error.strerror))
            return
        self.retr(argument, content)


class RefuseFirstTwo(Restartable):
    """Answers the first two connections 421 and closes them."""

    def run(self):
        if self.first_times(2):
            self.reply("421 Too many connections, try again later.")
            self.control.close()
            return
        super().run()


class DropAt40Once(Restartable):
    """The first download stops after 40 % of its data, with 426; later ones
    are whole."""

    def retr(self, name, content):
        if not self.first_times(1):
            return super().retr(name, content)
        self.reply("150 Opening BINARY mode data connection for %s (%d bytes)." % (name, len(content)))
        data = self.open_data()
        self.send_data(data, content[: len(content) * 40 // 100])
        data.close()
        self.reply("426 Connection closed; transfer aborted.")


class DropAt40OnceNoRest(DropAt40Once):
    """As drop-at-40-once, but REST is refused."""

    def cmd_REST(self, argument):
        self.reply("502 REST not implemented.")


class StallAt40Once(Restartable):
    """The first download sends 40 % of its data, then nothing more until
    the client closes the data connection; later ones are whole."""

    def retr(self, name, content):
        if not self.first_times(1):
            return super().retr(name, content)
        self.reply("150 Opening BINARY mode data connection for %s (%d bytes)." % (name, len(content)))
        data = self.open_data()
        self.send_data(data, content[: len(content) * 40 // 100])
        data.settimeout(DATA_TIMEOUT)
        try:
            while data.recv(65536):
                pass
        except OSError:
            pass
        data.close()
        self.reply("426 Connection closed; transfer aborted.")


class Busy450Once(Restartable):
    """The first transfer command is answered 450; later ones work."""

    def retr(self, name, content):
        if self.first_times(1):
            self.reply("450 File busy, try again later.")
            return
        super().retr(name, content)

    def cmd_STOR(self, argument):
        if self.first_times(1):
            self.reply("450 File busy, try again later.")
            return
        super().cmd_STOR(argument)


class UploadCutAt40Once(Restartable):
    """FEAT names REST STREAM. The first upload keeps 40 % of what arrived
    and is answered 426; an upload after REST writes from that offset."""

    def cmd_FEAT(self, argument):
        self.reply("211-Features:", " REST STREAM", " SIZE", "211 End")

    def cmd_STOR(self, argument):
        self.restart, offset = 0, self.restart
        self.reply("150 Ok to send data.")
        content, _ = self.receive_data()
        cut = self.first_times(1)
        with open(self.local_path(argument), "r+b" if offset else "wb") as target:
            target.seek(offset)
            target.truncate()
            target.write(content[: len(content) * 40 // 100] if cut else content)
        self.reply("426 Connection closed; transfer aborted." if cut else "226 Transfer complete.")


class ListingFromFile(Session):
    """Any listing (MLSD, NLST, LIST) is the bytes of ".listing" in the home
    folder, whatever was asked; PWD answers "257 " and the bytes of ".pwd"
    when that file exists. FEAT names MLST: wildcard lines list with MLSD."""

    features = ("211-Features:", " MLST type*;size*;", " SIZE", "211 End")

    def cmd_FEAT(self, argument):
        self.reply(*self.features)

    def listing(self, argument):
        try:
            with open(os.path.join(self.home, ".listing"), "rb") as source:
                content = source.read()
        except OSError as error:
            self.reply("550 %s." % error.strerror)
            return
        self.reply("150 Here comes the listing.")
        data = self.open_data()
        self.send_data(data, content)
        data.close()
        self.reply("226 Listing sent.")

    cmd_MLSD = cmd_NLST = cmd_LIST = listing

    def cmd_PWD(self, argument):
        try:
            with open(os.path.join(self.home, ".pwd"), "rb") as source:
                self.send(b"257 " + source.read() + b"\r\n")
        except OSError:
            Session.cmd_PWD(self, argument)


class ListingFromFileNlst(ListingFromFile):
    """As listing-from-file, but FEAT names no MLST: wildcard lines use NLST."""

    features = ("211-Features:", " SIZE", "211 End")
class SiteEcho(Session):
    """Answers "SITE ECHO <line>" with <line> itself, whatever it is."""

    def cmd_SITE(self, argument):
        verb, _, line = argument.partition(" ")
        if verb.upper() == "ECHO":
            self.reply(line)
        else:
            Session.cmd_SITE(self, argument)


class UnreadUpload(Session):
    """STOR is answered 150 and its data connection taken (with a small
    receive buffer) but never read; no final reply follows."""

    def listen_passive(self):
        listener = socket.socket(self.control.family)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        listener.bind((self.control.getsockname()[0], 0))
        listener.listen(1)
        self.passive_listener = listener
        return listener.getsockname()[1]

    def open_data(self):
        if self.passive_listener is not None:
            return Session.open_data(self)
        data = socket.socket(self.control.family)
        data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        data.settimeout(DATA_TIMEOUT)
        data.connect(self.active_address)
        return data

    def cmd_STOR(self, argument):
        self.reply("150 Ok to send data.")
        self.unread = self.open_data()


class EndlessData(Restartable):
    """RETR announces the file's size, sends the file and then more data
    without end, until the client closes the data connection."""

    def retr(self, name, content):
        self.reply("150 Opening BINARY mode data connection for %s (%d bytes)." % (name, len(content)))
        data = self.open_data()
        whole = self.send_data(data, content)
        block = pattern(65536)
        while whole and self.send_data(data, block):
            pass
        data.close()
        self.reply("426 Connection closed; transfer aborted.")


class EndlessDataNoSize(EndlessData):
    """As endless-data, but SIZE is refused: only the 150 reply tells."""

    def cmd_SIZE(self, argument):
        self.reply("550 SIZE not allowed here.")


class ShortAfterSize(Session):
    """SIZE says 2000000 bytes; RETR announces no size, sends 1000000 and
    says 226."""

    def cmd_SIZE(self, argument):
        self.reply("213 2000000")

    def retr(self, name, content):
        self.reply("150 Opening BINARY mode data connection for %s." % name)
        data = self.open_data()
        self.send_data(data, pattern(1000000))
        data.close()
        self.reply("226 Transfer complete.")


class ShortNoSize(ShortThen226):
    """As short-then-226, but SIZE is refused: only the 150 reply tells."""

    def cmd_SIZE(self, argument):
        self.reply("550 SIZE not allowed here.")


class TlsData(Restartable):
    """Explicit FTPS (AUTH TLS, PBSZ, PROT P) with the certificate and key
    tls-cert.pem and tls-key.pem of the home folder, which the test puts
    there. Subclasses choose whether SIZE is answered, how much of a file
    RETR sends and whether data connections end with close_notify."""

    answers_size = True
    share = 1.0
    close_notify = True

    def tls_context(self):
        import ssl

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(self.home, "tls-cert.pem"), os.path.join(self.home, "tls-key.pem"))
        return context

    def cmd_AUTH(self, argument):
        self.reply("234 AUTH TLS ok.")
        self.context = self.tls_context()
        self.control = self.context.wrap_socket(self.control, server_side=True)

    def cmd_PBSZ(self, argument):
        self.reply("200 PBSZ=0")

    def cmd_PROT(self, argument):
        self.reply("200 PROT now Private.")

    def cmd_SIZE(self, argument):
        if self.answers_size:
            Restartable.cmd_SIZE(self, argument)
        else:
            self.reply("550 SIZE not allowed here.")

    def send_secure(self, content):
        data = self.context.wrap_socket(self.open_data(), server_side=True)
        try:
            data.sendall(content)
            if self.close_notify:
                data = data.unwrap()
        except OSError:
            pass
        data.close()

    def retr(self, name, content):
        self.reply("150 Opening BINARY mode data connection for %s." % name)
        self.send_secure(content[: int(len(content) * self.share)])
        self.reply("226 Transfer complete.")

    def cmd_LIST(self, argument):
        self.reply("150 Here comes the listing.")
        names = sorted(os.listdir(self.local_path(self.cwd)))
        self.send_secure("".join("-rw-r--r-- 1 ftp ftp 1 Jan 01 00:00 %s\r\n" % n for n in names).encode())
        self.reply("226 Listing sent.")


class TlsCut(TlsData):
    """SIZE refused; RETR sends half the file, data connections end without
    close_notify."""

    answers_size = False
    share = 0.5
    close_notify = False


class TlsNoCloseSized(TlsData):
    """SIZE answered; RETR sends the whole file, data connections end
    without close_notify."""

    close_notify = False


class TlsClean(TlsData):
    """SIZE refused; RETR sends the whole file, data connections end with
    close_notify."""

    answers_size = False


class EndlessReply(Session):
    """Answers HELP with a multi-line reply that never ends."""

    def cmd_HELP(self, argument):
        self.reply("214-The following commands are recognized.")
        block = "".join(" USER PASS TYPE PASV PORT RETR STOR %06d\r\n" % i for i in range(1000)).encode()
        while True:
            self.send(block)


class EndlessListings(Session):
    """FEAT names MLST. MLSD and LIST send lines without end, NLST one line
    without end, "MLSD blank" 300 MiB of empty lines; each until the client
    closes the data connection."""

    def cmd_FEAT(self, argument):
        self.reply("211-Features:", " MLST type*;size*;", " SIZE", "211 End")

    def endless(self, make_block, blocks=None):
        self.reply("150 Here comes the listing.")
        data = self.open_data()
        sent = 0
        while (blocks is None or sent < blocks) and self.send_data(data, make_block(sent)):
            sent += 1
        data.close()
        self.reply("226 Listing sent." if blocks is not None and sent == blocks else "426 Listing aborted.")

    def cmd_MLSD(self, argument):
        if argument == "blank":
            # Empty lines are kept by nobody: only a bound on bytes ends this.
            self.endless(lambda n: b"\n" * (1 << 20), blocks=300)
            return
        self.endless(lambda n: "".join("type=file;size=1048576;modify=20260101000000;perm=adfrw; f%08d.bin\r\n"
                                       % (n * 1000 + i) for i in range(1000)).encode())

    def cmd_LIST(self, argument):
        self.endless(lambda n: "".join("-rw-r--r-- 1 ftp ftp 1 Jan 01 00:00 f%08d.bin\r\n" % (n * 1000 + i)
                                       for i in range(1000)).encode())

    def cmd_NLST(self, argument):
        self.endless(lambda n: b"x" * 65536)


SCENARIOS = {
    "plain": Session,
    "reset-after-part": ResetAfterPart,
    "short-then-226": ShortThen226,
    "426-after-data": Reply426AfterData,
    "bare-code-close": BareCodeClose,
    "late-final-reply": LateFinalReply,
    "third-party-active": ThirdPartyActive,
    "codeless-reply": CodelessReply,
    "drip-feed": DripFeed,
    "reset-control": ResetControl,
    "preliminary-reply": PreliminaryReply,
    "pasv-field-300": PasvField300,
    "pasv-port-0": PasvPort0,
    "type-refused": TypeRefused,
    "no-tls": NoTls,
    "epsv-refused": EpsvRefused,
    "refuse-first-two": RefuseFirstTwo,
    "drop-at-40-once": DropAt40Once,
    "450-once": Busy450Once,
    "stall-at-40-once": StallAt40Once,
    "drop-at-40-once-no-rest": DropAt40OnceNoRest,
    "upload-cut-at-40-once": UploadCutAt40Once,
    "listing-from-file": ListingFromFile,
    "listing-from-file-nlst": ListingFromFileNlst,
    "site-echo": SiteEcho,
    "unread-upload": UnreadUpload,
    "endless-data": EndlessData,
    "endless-data-no-size": EndlessDataNoSize,
    "short-after-size": ShortAfterSize,
    "short-no-size": ShortNoSize,
    "tls-cut": TlsCut,
    "tls-no-close-sized": TlsNoCloseSized,
    "tls-clean": TlsClean,
    "endless-reply": EndlessReply,
    "endless-listings": EndlessListings,
}


def exit_when_parent_goes():
    sys.stdin.read()
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ipv6", action="store_true")
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()

    lock = threading.Lock()

    def log(line):
        with lock, open(args.log, "a") as record:
            record.write(line.hex() + "\n")

    listener = socket.socket(socket.AF_INET6 if args.ipv6 else socket.AF_INET)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("::1" if args.ipv6 else "127.0.0.1", 0))
    listener.listen(8)
    threading.Thread(target=exit_when_parent_goes, daemon=True).start()
    print("PORT %d" % listener.getsockname()[1], flush=True)
    session_class = SCENARIOS[args.scenario]
    while True:
        control, _ = listener.accept()
        session = session_class(control, args.home, log, extended=args.ipv6)
        threading.Thread(target=session.run, daemon=True).start()


if __name__ == "__main__":
    main()
