#!/usr/bin/env python3
"""A stand-in for the release service on a free loopback port, for the
updater's tests: serves the files of one folder; a path under /slow/ is
answered only after 30 s. A file with a NAME.cut-once beside it is answered
once as a server that closes halfway does: HTTP/1.0 with no Content-Length
(the body ends where the connection does) and half its bytes; the mark is
then gone. A file with a NAME.close-at beside it, holding a count of bytes,
is answered so every time with its first that many bytes (all of them when
it has fewer): a way that cuts every answer at one size. Prints its port on
the first line of standard output, then "GET <path>" for every request."""
import functools
import http.server
import os
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        print("GET " + self.path, flush=True)
        if self.path.startswith("/slow/"):
            time.sleep(30)
        path = self.translate_path(self.path)
        try:
            with open(path + ".close-at") as f:
                end = int(f.read())
        except OSError:
            try:
                os.remove(path + ".cut-once")
            except OSError:
                super().do_GET()
                return
            end = None
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        self.end_headers()
        self.wfile.write(data[: len(data) // 2 if end is None else end])
        self.close_connection = True

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
