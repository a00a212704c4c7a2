#!/usr/bin/env python3
"""A small web server on the loopback interface for the update-check tests.

Serves the files of a folder. Leading path parts steer the answer:
  /holdN/...      wait N seconds before answering
  /status404/...  answer with that status (any three digits) and the file
  /stream/...     send the file without a length, ending with the connection
A file whose name ends in ".redirect" answers 302 with its text as Location.
Every request's path is appended to the log file before it is answered.
Prints the port it listens on as the first line of its output.
"""

import argparse
import http.server
import os
import re
import ssl
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_GET(self):
            with log_lock, open(args.log, "a") as log:
                log.write(self.path + "\n")
            parts = [p for p in self.path.split("?")[0].split("/") if p]
            status = 200
            stream = False
            while len(parts) > 1:
                hold = re.fullmatch(r"hold(\d+)", parts[0])
                code = re.fullmatch(r"status(\d{3})", parts[0])
                if hold:
                    time.sleep(int(hold.group(1)))
                elif code:
                    status = int(code.group(1))
                elif parts[0] == "stream":
                    stream = True
                else:
                    break
                parts = parts[1:]
            path = os.path.join(args.root, *parts) if parts else ""
            if not parts or not os.path.isfile(path):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                body = f.read()
            if path.endswith(".redirect"):
                self.send_response(302)
                self.send_header("Location", body.decode().strip())
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            if stream:
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass  # clients that refuse the certificate end here

    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        # The handshake runs on the request's own thread, so a client that
        # stalls or refuses it holds up nobody else.
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
