#!/usr/bin/env python3
"""A loopback web console for the desktop tests.

Listens on 127.0.0.1 at a free port and prints "port N" once it does; then
one line per request it answers: "GET /path user=U" (U: the Basic user name
that was accepted, "-" when none) and, for a posted form,
"POST /path username=U password=P".

  --tls CERT KEY   serve HTTPS with that certificate
  --basic U:P      every page asks for HTTP Basic sign-in with U and P
  --form           a console whose pages sit behind a login form
  --launch LINK    the console's page shows a link (named "Open the host")
                   to LINK with the console's own address added as its
                   webconsole parameter, as a gateway's console links a host

Its pages answer the console probe with hidden name-value lines; the page a
user sees is one solid colour per state: green (#00c000) once in, and on the
login form a red user-name field, a blue password field and a black submit
button, each a wide block, one under the other.
"""
import argparse
import base64
import html
import http.server
import ssl
import sys
import urllib.parse

PROBE = '<div hidden>\nkorviconsole=yes\nconsoleversion=10\n</div>'
IN_PAGE = ('<html><body style="margin:0;background:#00c000">' + PROBE +
           '<a id="out" href="/console/logoff" style="display:block;height:200px;background:#e0e000"></a>'
           '</body></html>')
BLOCK = 'display:block;box-sizing:border-box;width:100%;height:120px;border:0;margin:0;font-size:40px;'
LOGIN_PAGE = ('<html><body style="margin:0;background:#ffffff">' + PROBE +
              '<form method="post" action="/console/login">'
              '<input id="username" name="username" style="' + BLOCK + 'background:#ff0000;color:#ffffff">'
              '<input id="password" name="password" type="password" style="' + BLOCK +
              'background:#0000ff;color:#ffffff">'
              '<button type="submit" style="' + BLOCK + 'background:#000000"></button>'
              '</form></body></html>')


LAUNCH_NAME = 'Open the host'


def launch_block(link, console):
    href = link + '&webconsole=' + urllib.parse.quote(console, safe='')
    return ('<a id="launch" href="%s" style="display:block;height:120px;font-size:40px;background:#0000e0;'
            'color:#ffffff">%s</a>' % (html.escape(href, quote=True), LAUNCH_NAME))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--tls', nargs=2, metavar=('CERT', 'KEY'))
    parser.add_argument('--basic')
    parser.add_argument('--form', action='store_true')
    parser.add_argument('--launch')
    parser.add_argument('--console-version', type=int, default=10)
    args = parser.parse_args()
    in_page = IN_PAGE

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *unused):
            pass

        def signed_in_user(self):
            if not args.basic:
                return '-'
            expected = 'Basic ' + base64.b64encode(args.basic.encode()).decode()
            if self.headers.get('Authorization') == expected:
                return args.basic.split(':', 1)[0]
            return None

        def reply(self, status, body=b'', headers=()):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def html(self, page):
            self.reply(200, page.encode(), [('Content-Type', 'text/html')])

        def do_GET(self):
            user = self.signed_in_user()
            print('GET %s user=%s' % (self.path, user or '-'), flush=True)
            if user is None:
                return self.reply(401, b'sign in', [('WWW-Authenticate', 'Basic realm="console"')])
            path = urllib.parse.urlsplit(self.path).path
            if not args.form:
                return self.html(in_page)
            if path == '/console/login':
                return self.html(LOGIN_PAGE)
            if path == '/console/in':
                return self.html(in_page)
            self.reply(302, headers=[('Location', '/console/login')])

        def do_POST(self):
            length = min(int(self.headers.get('Content-Length') or 0), 65536)
            fields = urllib.parse.parse_qs(self.rfile.read(length).decode(errors='replace'))
            print('POST %s username=%s password=%s' % (
                self.path, fields.get('username', [''])[0], fields.get('password', [''])[0]), flush=True)
            self.reply(303, headers=[('Location', '/console/in')])

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    if args.launch:
        console = '%s://127.0.0.1:%d/' % ('https' if args.tls else 'http', server.server_address[1])
        in_page = IN_PAGE.replace('<a id="out"', launch_block(args.launch, console) + '<a id="out"', 1)
    in_page = in_page.replace('consoleversion=10', 'consoleversion=%d' % args.console_version, 1)
    print('port %d' % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    sys.exit(main())
