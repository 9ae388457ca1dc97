#!/usr/bin/env python3
"""Stand-in for the releases service, on 127.0.0.1 only.

    releases_service.py [--port N] [--https CERT KEY] [--owner NAME] [--releases FILE] [--files DIR]

Prints the port it listens on as its first line (ask for port 0 to get a free one).

  GET /repos/OWNER/varnhollow/releases?per_page=10   the text of FILE, read anew at each request,
                                                     with every "{base}" replaced by this server's
                                                     address (scheme://127.0.0.1:port)
  GET /files/NAME        the bytes of DIR/NAME
  GET /short/NAME        the same less its last byte      GET /long/NAME     one byte more
  GET /corrupt/NAME      the same with its first byte changed
  GET /drip/NAME         the same, one byte every 0.2 s   GET /stall/NAME    headers, then nothing
                         (once the headers are out, the empty file DIR/NAME.stalled says so)
  GET /cut/NAME          the whole length announced, half of the bytes sent, then the connection closed
  GET /slow/NAME         the same, 16 KiB every 0.1 s
  GET /huge              zeros without end (no length)    GET /status/CODE   that status, short body
  GET /redirect/N/PATH   N relative redirects, then /PATH
  GET /redirect-to?url=U a redirect to the address U

Every request must carry the launcher's user agent and Accept header, or it gets 400; the releases
list also checks its path and query. Anything else is 404.
"""
import argparse
import os
import socketserver
import ssl
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, HTTPServer

USER_AGENT = "Varnhollow-Launcher"
ACCEPT = "application/vnd.github+json"


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    tls = None  # an SSLContext when serving HTTPS

    def finish_request(self, request, client_address):
        # The TLS handshake runs in the request's own thread, so a stuck client blocks no other.
        if self.tls is not None:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass  # clients that hang up mid-body are part of the tests


class Handler(BaseHTTPRequestHandler):
    server_version = "ReleasesStandIn/1"

    def log_message(self, fmt, *args):
        pass

    def base(self):
        scheme = "https" if self.server.tls is not None else "http"
        return "%s://127.0.0.1:%d" % (scheme, self.server.server_address[1])

    def send_bytes(self, code, body, length=None, ctype="application/octet-stream"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, where):
        self.send_response(302)
        self.send_header("Location", where)
        self.send_header("Content-Length", "8")
        self.end_headers()
        self.wfile.write(b"redirect")

    def file_bytes(self, name):
        if not name or "/" in name or "\\" in name or name.startswith("."):
            return None
        path = os.path.join(self.server.files_dir, name)
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def do_GET(self):
        if self.headers.get("User-Agent") != USER_AGENT or self.headers.get("Accept") != ACCEPT:
            self.send_bytes(400, b"bad headers\n", ctype="text/plain")
            return
        url = urllib.parse.urlsplit(self.path)
        path, query = url.path, url.query
        parts = path.strip("/").split("/")

        if path == "/repos/%s/varnhollow/releases" % self.server.owner:
            if query != "per_page=10":
                self.send_bytes(400, b"bad query\n", ctype="text/plain")
                return
            try:
                with open(self.server.releases_file, "rb") as f:
                    text = f.read()
            except OSError:
                self.send_bytes(500, b"no releases file\n", ctype="text/plain")
                return
            self.send_bytes(200, text.replace(b"{base}", self.base().encode()), ctype="application/json")
            return

        if parts[0] == "redirect" and len(parts) >= 3 and parts[1].isdigit():
            n = int(parts[1])
            rest = "/".join(parts[2:])
            self.redirect("/redirect/%d/%s" % (n - 1, rest) if n > 1 else "/" + rest)
            return
        if path == "/redirect-to":
            target = urllib.parse.parse_qs(query).get("url", [""])[0]
            self.redirect(target)
            return
        if parts[0] == "status" and len(parts) == 2 and parts[1].isdigit():
            self.send_bytes(int(parts[1]), b"status page\n", ctype="text/plain")
            return
        if path == "/huge":
            self.send_response(200)
            self.end_headers()
            chunk = b"\0" * 65536
            try:
                for _ in range(4096):  # at most 256 MiB
                    self.wfile.write(chunk)
            except OSError:
                pass
            return

        if len(parts) == 2:
            kind, name = parts
            data = self.file_bytes(name)
            if data is None:
                self.send_bytes(404, b"not found\n", ctype="text/plain")
                return
            if kind == "files":
                self.send_bytes(200, data)
                return
            if kind == "short":
                self.send_bytes(200, data[:-1])
                return
            if kind == "long":
                self.send_bytes(200, data + b"x")
                return
            if kind == "cut":
                self.send_bytes(200, data[:len(data) // 2], length=len(data))
                self.close_connection = True
                return
            if kind == "corrupt":
                self.send_bytes(200, bytes([data[0] ^ 0xFF]) + data[1:] if data else b"")
                return
            if kind == "slow":
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                try:
                    for i in range(0, len(data), 16384):
                        self.wfile.write(data[i:i + 16384])
                        self.wfile.flush()
                        time.sleep(0.1)
                except OSError:
                    pass
                return
            if kind in ("drip", "stall"):
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.flush()
                if kind == "stall":
                    try:
                        with open(os.path.join(self.server.files_dir, name + ".stalled"), "wb"):
                            pass
                    except OSError:
                        pass  # a folder that cannot be written only misses the sign
                try:
                    if kind == "stall":
                        time.sleep(600)
                    for i in range(len(data)):
                        self.wfile.write(data[i:i + 1])
                        self.wfile.flush()
                        time.sleep(0.2)
                except OSError:
                    pass
                return
        self.send_bytes(404, b"not found\n", ctype="text/plain")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--https", nargs=2, metavar=("CERT", "KEY"))
    ap.add_argument("--owner", default="varnhollow-port")
    ap.add_argument("--releases", default=os.devnull)
    ap.add_argument("--files", default=".")
    args = ap.parse_args()

    server = Server(("127.0.0.1", args.port), Handler)
    server.owner = args.owner
    server.releases_file = args.releases
    server.files_dir = args.files
    if args.https:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.https[0], args.https[1])
        server.tls = ctx
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
