#!/usr/bin/env python3
"""The project's update server, for tests and the demo.

Listens on loopback and answers the installer's fixed update query with an XML reply
that announces the package (its MD5 and an absolute URL on the fake update host), then
serves the package itself. Requests may come in proxy form (absolute URL, as libcurl
sends them when http_proxy points here) or in origin form.

The first line on stdout is the port the server listens on. Every request line and
header is appended to the log file. Switches reproduce the faults of a real network.
"""

import argparse
import hashlib
import html
import os
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

QUERY_PATH = "/upgrade.php"
QUERY_STRING = "ver=1.0.1.00000&key=quebrint&type=5&uid="
CHUNK = 64 * 1024


# Markup that a byte-level check and an XML parser can read differently, each hiding deep
# nesting (20000 levels, within a 64 KiB reply) from a check that reads it the other way.
# Each is placed just before the reply's "</root>"; "top-level-end-tag" after it.
_DEEP = b"<a>" * 20000
HOSTILE_FORMS = {
    "processing-instruction": b"<?x>" + _DEEP + b"?>",
    "quoted-declaration": b'<!DOCTYPE x ">' + _DEEP + b'">',
    "unknown-markup": b"< '>" + _DEEP + b"'>",
    "top-level-end-tag": b'</ ">' + _DEEP + b'">',
    "utf8-lead-byte": b"\xc2<!--" + _DEEP + b"-->",  # the reply's declaration makes it UTF-8
    "character-reference": b"&#x<!--x41;" + _DEEP + b"-->",
    "attribute-flood": b"<b" + b"".join(b" a%d=''" % i for i in range(6000)) + b"/>",
}


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, default=0, help="port to listen on (0: any free port)")
    p.add_argument("--bind", default="127.0.0.1", help="address to listen on (loopback)")
    p.add_argument("--package", required=True, help="file served as the package")
    p.add_argument("--log", default=None, help="file that receives every request line and header")
    p.add_argument("--update-host", default="update.tavlohot.example", help="host named in the package URL")
    p.add_argument("--package-path", default="/packages/TavloHotSetup.exe", help="path of the package URL")
    p.add_argument("--reply-status", type=int, default=200,
                   help="status of the query's answer; other than 200 sends an HTML error page")
    p.add_argument("--package-status", type=int, default=200,
                   help="status of the package's answer; other than 200 sends an HTML error page")
    p.add_argument("--raw-reply", default=None, help="file whose bytes are sent as the query's body")
    p.add_argument("--wrong-digest", action="store_true", help="announce a digest that is not the package's")
    p.add_argument("--upper-digest", action="store_true", help="announce the digest in upper case")
    p.add_argument("--digest-length", choices=["short", "long"], default=None,
                   help="announce the digest one hex digit short (31) or long (33)")
    p.add_argument("--reply-filler", type=int, default=None,
                   help="follow the usable reply with N bytes of filler (an oversized reply)")
    p.add_argument("--reply-nesting", type=int, default=None,
                   help="follow the usable reply with N nested elements (a deeply nested reply)")
    p.add_argument("--reply-form", choices=sorted(HOSTILE_FORMS), default=None,
                   help="put markup that hides 20000 nested elements from a careless check into the usable reply")
    p.add_argument("--endless-reply", action="store_true",
                   help="follow the usable reply with filler that never ends (no Content-Length)")
    p.add_argument("--fault-on", choices=["query", "package"], default="package",
                   help="which answer the following faults apply to")
    p.add_argument("--no-content-length", action="store_true",
                   help="send no Content-Length; the body ends when the connection closes")
    p.add_argument("--drop-after", type=int, default=None, help="close the connection after N body bytes")
    p.add_argument("--stall-after", type=int, default=None,
                   help="after N body bytes, send nothing more and keep the connection open")
    p.add_argument("--rate", type=int, default=None, help="limit the body to N bytes per second")
    return p.parse_args(argv)


def file_md5(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                break
            h.update(block)
    return h.hexdigest()


def error_page(status):
    text = "%d %s" % (status, html.escape(BaseHTTPRequestHandler.responses.get(status, ("Error",))[0]))
    return ("<!DOCTYPE html>\n<html><head><title>%s</title></head>\n"
            "<body><h1>%s</h1><p>The requested URL was not found on this server.</p></body></html>\n"
            % (text, text)).encode()


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, options):
        self.options = options
        self.stopping = threading.Event()
        self.log_lock = threading.Lock()
        self.package_size = os.path.getsize(options.package)
        digest = file_md5(options.package)
        if options.wrong_digest:
            digest = "%032x" % ((int(digest, 16) + 1) % (1 << 128))
        if options.upper_digest:
            digest = digest.upper()
        if options.digest_length == "short":
            digest = digest[:-1]
        elif options.digest_length == "long":
            digest += "0"
        self.digest = digest
        self.package_url = "http://%s%s" % (options.update_host, options.package_path)
        super().__init__(address, Handler)

    def reply_body(self):
        o = self.options
        if o.raw_reply is not None:
            with open(o.raw_reply, "rb") as f:
                return f.read()
        url = html.escape(self.package_url, quote=False)
        body = ('<?xml version="1.0" encoding="utf-8"?>\n'
                "<root><Product><NewVer>"
                "<MD5>%s</MD5><Path>%s</Path>"
                "</NewVer></Product></root>\n" % (self.digest, url)).encode()
        if o.reply_form == "top-level-end-tag":
            body += HOSTILE_FORMS[o.reply_form]
        elif o.reply_form is not None:
            body = body.replace(b"</root>", HOSTILE_FORMS[o.reply_form] + b"</root>")
        if o.reply_filler is not None:
            body += b" " * o.reply_filler
        if o.reply_nesting is not None:
            body += b"<n>" * o.reply_nesting + b"</n>" * o.reply_nesting
        return body

    def write_log(self, text):
        if self.options.log is None:
            return
        with self.log_lock, open(self.options.log, "a", encoding="utf-8", errors="replace") as f:
            f.write(text)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuorvaneUpdateServer/1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.server.write_log(self.requestline + "\n" + str(self.headers) + "\n")
        target = urllib.parse.urlsplit(self.path)
        path, query = target.path, target.query
        o = self.server.options
        if path == QUERY_PATH and query == QUERY_STRING:
            self.answer_query()
        elif path == o.package_path and query == "":
            self.answer_package()
        else:
            self.send_body(404, error_page(404), "text/html", faults=False)

    def faults_for(self, which):
        return self.server.options.fault_on == which

    def answer_query(self):
        o = self.server.options
        if o.reply_status != 200:
            self.send_body(o.reply_status, error_page(o.reply_status), "text/html", self.faults_for("query"))
        elif o.endless_reply:
            self.send_endless(self.server.reply_body())
        else:
            self.send_body(200, self.server.reply_body(), "text/xml", self.faults_for("query"))

    def answer_package(self):
        o = self.server.options
        if o.package_status != 200:
            self.send_body(o.package_status, error_page(o.package_status), "text/html", self.faults_for("package"))
            return
        with open(o.package, "rb") as f:
            self.send_stream(200, f, self.server.package_size, "application/octet-stream", self.faults_for("package"))

    def send_endless(self, head):
        """`head`, then filler until the client hangs up or the server stops."""
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Connection", "close")
        self.close_connection = True
        self.end_headers()
        filler = b" " * CHUNK
        try:
            self.wfile.write(head)
            while not self.server.stopping.is_set():
                self.wfile.write(filler)
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass

    def send_body(self, status, body, content_type, faults):
        class Bytes:
            def __init__(self, data):
                self.data, self.at = data, 0

            def read(self, n):
                part = self.data[self.at:self.at + n]
                self.at += len(part)
                return part

            def fileno(self):
                raise OSError("not a file")
        self.send_stream(status, Bytes(body), len(body), content_type, faults)

    def send_stream(self, status, source, size, content_type, faults):
        o = self.server.options
        close_delimited = faults and o.no_content_length
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if close_delimited:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()

        limit = None
        if faults and o.drop_after is not None:
            limit = o.drop_after
        if faults and o.stall_after is not None:
            limit = o.stall_after if limit is None else min(limit, o.stall_after)
        rate = o.rate if faults else None

        if limit is None and rate is None and hasattr(source, "fileno"):
            try:
                self.connection.sendfile(source)
                self.finish_body(close_delimited)
                return
            except (OSError, ValueError):
                pass  # not a real file: fall through to plain writes
        sent = 0
        started = time.monotonic()
        try:
            while limit is None or sent < limit:
                want = CHUNK if limit is None else min(CHUNK, limit - sent)
                if rate is not None:
                    want = min(want, max(1, rate // 20))
                block = source.read(want)
                if not block:
                    break
                self.wfile.write(block)
                sent += len(block)
                if rate is not None:
                    due = started + sent / rate
                    pause = due - time.monotonic()
                    if pause > 0:
                        time.sleep(pause)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
            return
        if limit is not None and sent >= limit:
            if faults and o.stall_after is not None and (o.drop_after is None or o.stall_after <= o.drop_after):
                # Stalled: hold the connection open until the client gives up or the server stops.
                self.connection.settimeout(0.2)
                while not self.server.stopping.is_set():
                    try:
                        if self.connection.recv(1, socket.MSG_PEEK) == b"":
                            break
                        time.sleep(0.2)
                    except socket.timeout:
                        continue
                    except OSError:
                        break
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        self.finish_body(close_delimited)

    def finish_body(self, close_delimited):
        if close_delimited:
            self.close_connection = True
            try:
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_WR)
            except OSError:
                pass


def main(argv):
    options = parse_args(argv)
    server = Server((options.bind, options.port), options)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        server.stopping.set()
        server.server_close()


if __name__ == "__main__":
    main(sys.argv[1:])
