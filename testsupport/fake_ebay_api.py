#!/usr/bin/env python3
"""A fake eBay XML API endpoint for the tests, on 127.0.0.1 with an ephemeral port, plain HTTP.

Usage: fake_ebay_api.py [--https CERT.pem KEY.pem]
Prints "PORT <n>" on its first line and serves until it is killed. With --https the endpoint speaks
TLS (1.0 and later, every cipher the ssl module still knows) with that certificate, and a second,
plain listener serves /requests: the first line is then "PORT <https port> PLAIN <plain port>".
Every POST is recorded. Paths:
  /api/search          GetSearchResults answer from a generated catalogue: the query decides the number
                       of hits ("kamera" 450, "leer" 0, any other 3; without words category 15230 450,
                       any other 0); PageNumber and EntriesPerPage page it
  /api/item            GetItem answer for the ItemID of the body (ids from /api/search; others get an
                       error answer with code 35 "item not found"); drop=<names> leaves those elements out
  /api/fixture/<name>  the file testsupport/data/api/<name>.xml as it stands
  /api/empty           status 200 without a body
  /api/status/<n>      status n with a short error page
  /api/hangup          the connection closed without an answer
  /api/stall           the start of an answer that never completes: over TLS the header of a record
                       and a few of its bytes, then silence until the connection is closed
  /requests            GET: the POSTs so far, each as "REQUEST <path>", one "H <name>: <value>" line per
                       header in the order sent, "X well-formed" or "X not well-formed: <reason>" (the
                       body read by an XML parser), "B <length>", the body bytes and a line feed
Every path takes delay_ms=<n> to answer late.
"""
import os
import re
import socket
import sys
import threading
import time
import urllib.parse
from xml.etree import ElementTree
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import fake_http
import peer_tls

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, 'data', 'api')
NS = 'urn:ebay:apis:eBLBaseComponents'

requests = []
lock = threading.Lock()


def hits_for(query, category):
    q = query.lower()
    if not q:
        return 450 if category == '15230' else 0
    if q.startswith('kamera'):
        return 450
    if q.startswith('leer'):
        return 0
    return 3


def xml_verdict(body):
    """Whether a request body is a well-formed XML document, by the expat parser."""
    try:
        ElementTree.fromstring(body)
        return 'well-formed'
    except ElementTree.ParseError as e:
        return 'not well-formed: %s' % e


def tag(body, name, default=''):
    m = re.search(r'<%s>(.*?)</%s>' % (name, name), body, re.S)
    return m.group(1) if m else default


def search_item(n):
    """Article n (0-based) of the catalogue."""
    item_id = str(300000000 + n)
    bids = n % 4
    fixed = n % 5 == 4
    parts = ['<SearchResultItem><Item>',
             '<ItemID>%s</ItemID>' % item_id,
             '<Title>Kamera %d</Title>' % (n + 1),
             '<Currency>EUR</Currency>',
             '<ListingDetails><ViewItemURL>http://cgi.ebay.com/ws/eBayISAPI.dll?ViewItem&amp;item=%s</ViewItemURL>'
             '<EndTime>2026-12-20T10:%02d:00.000Z</EndTime></ListingDetails>' % (item_id, n % 60),
             '<SellingStatus><CurrentPrice currencyID="EUR">%d.50</CurrentPrice><BidCount>%d</BidCount></SellingStatus>'
             % (n + 1, 0 if fixed else bids),
             '<ListingType>%s</ListingType>' % ('FixedPriceItem' if fixed else 'Chinese')]
    if n % 2 == 0:
        parts.append('<PictureDetails><GalleryURL>http://thumbs.ebaystatic.com/%s.jpg</GalleryURL></PictureDetails>'
                     % item_id)
    parts.append('</Item>')
    if n % 3 == 0:
        parts.append('<SearchResultValues>Picture</SearchResultValues>')
    parts.append('</SearchResultItem>')
    return ''.join(parts)


def search_answer(body):
    query = tag(body, 'Query')
    total = hits_for(query, tag(body, 'CategoryID'))
    per_page = int(tag(body, 'EntriesPerPage', '100') or 100)
    page = int(tag(body, 'PageNumber', '1') or 1)
    first = (page - 1) * per_page
    items = [search_item(n) for n in range(first, min(total, first + per_page))]
    pages = (total + per_page - 1) // per_page
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<GetSearchResultsResponse xmlns="%s">\n'
            '  <Ack>Success</Ack>\n  <SearchResultItemArray>%s</SearchResultItemArray>\n'
            '  <ItemsPerPage>%d</ItemsPerPage><PageNumber>%d</PageNumber>\n'
            '  <PaginationResult><TotalNumberOfPages>%d</TotalNumberOfPages>'
            '<TotalNumberOfEntries>%d</TotalNumberOfEntries></PaginationResult>\n'
            '</GetSearchResultsResponse>\n' % (NS, ''.join(items), per_page, page, pages, total))


def item_answer(body):
    item_id = tag(body, 'ItemID')
    n = int(item_id) - 300000000 if item_id.isdigit() else -1
    if n < 0 or n >= 450:
        return ('<?xml version="1.0" encoding="UTF-8"?><GetItemResponse xmlns="%s"><Ack>Failure</Ack><Errors>'
                '<ShortMessage>Item not found.</ShortMessage><LongMessage>The item %s was not found.</LongMessage>'
                '<ErrorCode>35</ErrorCode><Code>35</Code><SeverityCode>1</SeverityCode>'
                '<ErrorClassification>RequestError</ErrorClassification></Errors></GetItemResponse>'
                % (NS, item_id))
    return ('<?xml version="1.0" encoding="UTF-8"?><GetItemResponse xmlns="%s"><Ack>Success</Ack><Item>'
            '<Country>DE</Country><Currency>EUR</Currency><ItemID>%s</ItemID>'
            '<ListingDetails><EndTime>2026-12-24T12:00:00.000Z</EndTime></ListingDetails>'
            '<ListingType>Chinese</ListingType><Location>Berlin</Location>'
            '<PrimaryCategory><CategoryID>15230</CategoryID></PrimaryCategory><Quantity>1</Quantity>'
            '<Seller><FeedbackScore>%d</FeedbackScore><RegistrationDate>2001-02-03T04:05:06.000Z</RegistrationDate>'
            '<UserID>verkaeufer%d</UserID><FeedbackRatingStar>Red</FeedbackRatingStar></Seller>'
            '<SellingStatus><BidCount>%d</BidCount><CurrentPrice currencyID="EUR">%d.75</CurrentPrice>'
            '<MinimumToBid currencyID="EUR">%d.25</MinimumToBid></SellingStatus>'
            '<ShippingDetails><ShippingServiceOptions><ShippingServiceCost currencyID="EUR">4.90</ShippingServiceCost>'
            '</ShippingServiceOptions></ShippingDetails><ShipToLocations>DE</ShipToLocations>'
            '<Title>Kamera %d aktualisiert</Title></Item></GetItemResponse>'
            % (NS, item_id, 100 + n, n, 5 + n % 4, n + 2, n + 3, n + 1))


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def answer(self, status, text, content_type='text/xml; charset=utf-8'):
        data = text.encode('utf-8')
        self.send_response(status)
        self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(data)))
        self.send_header('Connection', 'close')
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def do_GET(self):
        if self.path != '/requests':
            self.answer(404, 'not found', 'text/plain')
            return
        out = []
        with lock:
            for path, headers, body in requests:
                out.append(('REQUEST %s\n' % path).encode('utf-8'))
                for name, value in headers:
                    out.append(('H %s: %s\n' % (name, value)).encode('utf-8'))
                out.append(('X %s\n' % xml_verdict(body)).encode('utf-8'))
                out.append(('B %d\n' % len(body)).encode('utf-8'))
                out.append(body + b'\n')
        data = b''.join(out)
        self.send_response(200)
        self.send_header('Content-Type', 'text/plain; charset=utf-8')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        length = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(length) if length > 0 else b''
        with lock:
            requests.append((self.path, list(self.headers.raw_items()), body))
        url = urllib.parse.urlsplit(self.path)
        params = urllib.parse.parse_qs(url.query)
        if 'delay_ms' in params:
            time.sleep(int(params['delay_ms'][0]) / 1000.0)
        path = url.path
        text = body.decode('utf-8', 'replace')
        if path == '/api/search':
            self.answer(200, search_answer(text))
        elif path == '/api/item':
            answer = item_answer(text)
            # An answer without some of its elements: drop=EndTime,CurrentPrice
            for name in ','.join(params.get('drop', [])).split(','):
                if name:
                    answer = re.sub(r'<%s\b[^>]*>[^<]*</%s>' % (name, name), '', answer)
            self.answer(200, answer)
        elif path.startswith('/api/fixture/'):
            name = os.path.basename(path[len('/api/fixture/'):])
            try:
                data = open(os.path.join(FIXTURES, name + '.xml'), 'rb').read()
            except OSError:
                self.answer(404, 'no fixture', 'text/plain')
                return
            self.send_response(200)
            self.send_header('Content-Type', 'text/xml')
            self.send_header('Content-Length', str(len(data)))
            self.send_header('Connection', 'close')
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True
        elif path == '/api/empty':
            self.answer(200, '')
        elif path.startswith('/api/status/'):
            self.answer(int(path.rsplit('/', 1)[1]), '<html><body>Fehler</body></html>', 'text/html')
        elif path == '/api/stall':
            # Past the TLS layer, straight onto the socket: a record cut short.
            socket.socket.sendall(self.connection, b'\x17\x03\x01\x00\x40' + b'\x00' * 10)
            self.connection.settimeout(30)
            try:
                socket.socket.recv(self.connection, 1)
            except OSError:
                pass
            self.close_connection = True
        elif path == '/api/hangup':
            self.close_connection = True
            self.connection.shutdown(2)
        else:
            self.answer(404, 'not found', 'text/plain')


class TLSServer(ThreadingHTTPServer):
    """Wraps each accepted connection; the handshake runs in the connection's own thread."""
    context = None

    def get_request(self):
        sock, address = super().get_request()
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # clients that give up during the handshake are part of the tests


def main():
    if len(sys.argv) < 4 or sys.argv[1] != '--https':
        fake_http.serve(Handler)
        return
    fake_http.end_with_parent()
    TLSServer.context = peer_tls.server_context(sys.argv[2], sys.argv[3])
    server = TLSServer(('127.0.0.1', 0), Handler)
    server.daemon_threads = True
    plain = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    plain.daemon_threads = True
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    print('PORT %d PLAIN %d' % (server.server_address[1], plain.server_address[1]), flush=True)
    server.serve_forever()


if __name__ == '__main__':
    main()
