#!/usr/bin/env python3
"""A stand-in for the release service on a free loopback port, for the
updater's tests: serves the files of one folder; a path under /slow/ is
answered only after 30 s. Prints its port on the first line of standard
output, then "GET <path>" for every request."""
import functools
import http.server
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        print("GET " + self.path, flush=True)
        if self.path.startswith("/slow/"):
            time.sleep(30)
        super().do_GET()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
