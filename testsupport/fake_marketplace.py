#!/usr/bin/env python3
"""A fake marketplace for the tests: result pages, detail pages and price-comparison answers from a catalogue.

Started by a test on 127.0.0.1 with an ephemeral port; prints "PORT <n>" on its first line and serves until
it is killed. Paths (the test parameter file testsupport/data/TestSearchRegExpressions.xml points at them):
  /ebay/search  eBay-like result page, Windows-1252; kw, count, offset (0-based), cat, maxbids
  /ebay/item    eBay-like detail page, Windows-1252; id
  /std/search   result page of a standard marketplace, UTF-8; q, count, page (1-based), maxbids
  /std/item     detail page of the standard marketplace, UTF-8; id
  /pc           price-comparison answer, UTF-8; q, min, max
  /requests     the paths requested so far, one a line (this path itself is not recorded)
Every path takes delay_ms to answer late. The item paths take answer=garbage (random bytes) or answer=error
(an error page), both with status 200, and drop: the article's own page without the lines of the cells of
those classes (comma-separated), as a changed layout would serve it. The result pages take hits: the hit count they report instead of
the number of articles found (a marketplace that reports more than it serves). Unknown paths and article ids
answer 404.
"""
import json
import os
import random
import sys
import threading
import time
import urllib.parse
from datetime import datetime, timedelta
from zoneinfo import ZoneInfo
from http.server import BaseHTTPRequestHandler

import fake_http

HERE = os.path.dirname(os.path.abspath(__file__))
# The marketplaces write their times in their own zone, whatever zone the machine running the tests is in.
MARKET_ZONE = ZoneInfo('Europe/Berlin')

MONTHS = ['Jan', 'Feb', 'Mär', 'Apr', 'Mai', 'Jun', 'Jul', 'Aug', 'Sep', 'Okt', 'Nov', 'Dez']


def load_catalogue(path):
    data = json.load(open(path, encoding='utf-8'))
    articles = []
    for a in data['articles']:
        if 'series' in a:
            for k in range(a['count']):
                b = dict(a)
                b.pop('series')
                b['id'] = str(a['first'] + k)
                b['title'] = '%s %d' % (a['series'], k + 1)
                b['bids'] = k % 4
                b['gallery'] = k % 2 == 0
                articles.append(b)
        else:
            articles.append(a)
    return articles, data['offers']


def de_count(n):
    whole = str(n)
    groups = []
    while len(whole) > 3:
        groups.insert(0, whole[-3:])
        whole = whole[:-3]
    groups.insert(0, whole)
    return '.'.join(groups)


def de_number(v):
    whole, frac = ('%.2f' % v).split('.')
    return de_count(int(whole)) + ',' + frac


def html_text(s):
    return s.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;').replace('"', '&quot;')


def relative(minutes, units):
    d, rest = divmod(minutes, 1440)
    h, m = divmod(rest, 60)
    parts = []
    if d:
        parts.append('%d%s' % (d, units[0]))
    if d or h:
        parts.append('%02d%s' % (h, units[1]))
    parts.append('%02d%s' % (m, units[2]))
    return ' '.join(parts)


def market_now():
    """The marketplace's wall-clock time now."""
    return datetime.now(MARKET_ZONE).replace(tzinfo=None)


def ebay_stamp(t):
    """An eBay end time: the marketplace's wall-clock time with its zone's German name."""
    summer = t.replace(tzinfo=MARKET_ZONE).dst() not in (None, timedelta(0))
    return '%02d.%s.%04d %s %s' % (t.day, MONTHS[t.month - 1], t.year, t.strftime('%H:%M:%S'), 'MESZ' if summer else 'MEZ')


def ebay_end(a):
    e = a['end']
    if e.get('never'):
        return 'Gültig bis auf Widerruf'
    if 'at' in e:
        return ebay_stamp(datetime.strptime(e['at'], '%Y-%m-%d %H:%M:%S'))
    return relative(e['in_minutes'], ('T', 'Std', 'Min'))


def std_end(a):
    e = a['end']
    if e.get('never'):
        return 'unbefristet'
    if 'at' in e:
        t = datetime.strptime(e['at'], '%Y-%m-%d %H:%M:%S')
        return t.strftime('%d.%m.%Y %H:%M:%S')
    d, rest = divmod(e['in_minutes'], 1440)
    h, m = divmod(rest, 60)
    return 'noch ' + ' '.join(p for p in (('%d Tage' % d) if d else '', ('%d Std.' % h) if h else '', '%d Min.' % m) if p)


def matches(a, q):
    words = [w for w in q.lower().replace('*', '').split() if not w.startswith('-')]
    return all(w in a['title'].lower() for w in words)


def select(articles, q, params):
    found = [a for a in articles if matches(a, q)]
    if params.get('cat'):
        found = [a for a in found if str(a['category']) == params['cat']]
    if params.get('maxbids'):
        found = [a for a in found if a.get('bids', 0) <= int(params['maxbids'])]
    return found


def ebay_row(a):
    link = 'http://cgi.ebay.de/Artikel_W0QQitemZ%sQQcmdZViewItem' % a['id']
    gal = ('<a href="%s"><img src="http://thumbs.ebaystatic.com/pict/%s8080_1.jpg" class="gal" alt="Galeriebild"></a>' % (link, a['id'])
           if a.get('gallery') else '')
    binc = ''
    if a.get('buynow') is not None:
        binc = '<img src="http://pics.ebaystatic.com/aw/pics/de/icon/iconBuyItNow_27x16.gif" class="sofort" alt="Sofort-Kaufen"> EUR %s' % de_number(a['buynow'])
    bids = str(a['bids']) if a.get('bids') else '-'
    return ('<tr class="single" itemid="%s">\n<td class="pic">%s</td>\n'
            '<td class="ttl"><a href="%s" class="vip">%s</a>\n'
            '<div class="cat">in <a href="http://listings.ebay.de/_W0QQsacatZ%d">Kategorie</a></div>\n'
            '<img src="http://pics.ebaystatic.com/aw/pics/de/icon/iconPic_16x16.gif" alt="Bild vorhanden"></td>\n'
            '<td class="bids">%s</td>\n<td class="prc">EUR %s</td>\n<td class="bin">%s</td>\n<td class="time">%s</td>\n</tr>\n'
            % (a['id'], gal, link, html_text(a['title']), a['category'], bids, de_number(a['price']), binc, ebay_end(a)))


def ebay_results(found, rows, hits=None):
    out = ['<html>\n<head><meta http-equiv="Content-Type" content="text/html; charset=ISO-8859-1"><title>Suche | eBay</title></head>\n<body>\n',
           '<h1 class="count"><span class="countClass">%s</span> Artikel gefunden</h1>\n' % de_count(len(found) if hits is None else hits)]
    if rows:
        out.append('<!-- ResultSetItems -->\n<table class="rs">\n')
        out.extend(ebay_row(a) for a in rows)
        out.append('</table>\n<!-- /ResultSetItems -->\n')
    out.append('</body>\n</html>\n')
    return ''.join(out)


def ebay_detail(a):
    rows = []
    if a.get('bids') or a.get('buynow') is None:
        rows.append('<tr class="price"><th>Aktuelles Gebot:</th><td><span class="bid">EUR %s</span></td></tr>' % de_number(a['price']))
    if a.get('buynow') is not None:
        rows.append('<tr class="binrow"><th>Sofort-Kaufen-Preis:</th><td><span class="binprice">EUR %s</span> '
                    '<a class="binBtn" href="http://offer.ebay.de/bin/%s">Sofort-Kaufen</a></td></tr>' % (de_number(a['buynow']), a['id']))
    e = a['end']
    if e.get('never'):
        end = 'Gültig bis auf Widerruf'
    else:
        t = datetime.strptime(e['at'], '%Y-%m-%d %H:%M:%S') if 'at' in e else market_now() + timedelta(minutes=e['in_minutes'])
        end = ebay_stamp(t)
    rows.append('<tr class="endtime"><th>Angebotsende:</th><td>%s</td></tr>' % end)
    rows.append('<tr class="bids"><th>Gebote:</th><td><a href="http://offer.ebay.de/bids/%s">%d</a> Gebote</td></tr>' % (a['id'], a.get('bids', 0)))
    rows.append('<tr class="location"><th>Artikelstandort:</th><td>%s</td></tr>' % html_text(a['location']))
    rows.append('<tr class="itemid"><th>Artikelnummer:</th><td>%s</td></tr>' % a['id'])
    ship = ('EUR %s' % de_number(a['shipping'])) if a.get('shipping') is not None else 'Siehe Artikelbeschreibung'
    gallery = ''
    if a.get('gallery'):
        gallery = ('<div id="gallery">\n<img id="mainImg" src="http://i1.ebayimg.com/%s_1.JPG" alt="Bild 1">\n'
                   '<a class="thumb" href="http://i1.ebayimg.com/%s_2.JPG" title="Bild 2"><img src="t.jpg"></a>\n'
                   '</div><!-- /gallery -->\n' % (a['id'], a['id']))
    return ('<html>\n<head><title>%s | eBay</title></head>\n<body>\n<h1 class="vi-title">%s</h1>\n'
            '<div id="itemInfo">\n<table class="vi-info">\n%s\n</table>\n<div class="seller">\n'
            '<a class="mbg" href="http://myworld.ebay.de/%s">%s</a> (<a href="http://feedback.ebay.de/%s">123</a>)\n'
            '<div><span class="pos">99,5%%</span> positive Bewertungen</div>\n'
            '<div>Mitglied seit <span class="since">15.03.2005</span></div>\n'
            '<a class="ask" href="http://contact.ebay.de/%s/frage">Frage an den Verkäufer</a>\n</div>\n<!-- /itemInfo -->\n</div>\n'
            '<div id="shipping">\n<table>\n<tr class="shipcost"><th>Versandkosten:</th><td>%s</td></tr>\n'
            '<tr class="shipto"><th>Versand nach:</th><td>Deutschland</td></tr>\n</table>\n</div>\n'
            '<div id="stars"><img class="star" src="star.gif" alt="Bewertungsstern 4,5"></div>\n%s</body>\n</html>\n'
            % (html_text(a['title']), html_text(a['title']), '\n'.join(rows), a['seller'], a['seller'], a['seller'], a['seller'], ship, gallery))


def std_item(a):
    v = ('<img class="vorschau" src="http://bilder.example/%s/klein.jpg" alt="">' % a['id']) if a.get('gallery') else ''
    f = ('<span class="festpreis">Festpreis %s €</span>\n' % de_number(a['buynow'])) if a.get('buynow') is not None else ''
    bids = str(a['bids']) if a.get('bids') else '-'
    return ('<li class="angebot" data-id="%s" data-rubrik="%d">\n%s<h3><a href="/std/item?id=%s">%s</a></h3>\n'
            '<span class="gebote">%s Gebote</span> <span class="preis">%s €</span>\n%s<span class="ende">%s</span>\n</li>\n'
            % (a['id'], a['category'], v, a['id'], html_text(a['title']), bids, de_number(a['price']), f, std_end(a)))


def std_results(found, rows, hits=None):
    return ('<!DOCTYPE html>\n<html lang="de">\n<head><meta charset="utf-8"><title>Suche – Testmarkt</title></head>\n<body>\n'
            '<p class="treffer">Treffer: <b>%s</b></p>\n<ul class="ergebnisse">\n%s</ul>\n</body>\n</html>\n'
            % (de_count(len(found) if hits is None else hits), ''.join(std_item(a) for a in rows)))


def std_detail(a):
    ship = ('<tr><th>Versand</th><td class="versand">%s €</td></tr>\n' % de_number(a['shipping'])) if a.get('shipping') is not None else ''
    fest = ('<tr><th>Festpreis</th><td class="festpreis">%s €</td></tr>\n' % de_number(a['buynow'])) if a.get('buynow') is not None else ''
    end = std_end(a) if 'at' in a['end'] or a['end'].get('never') else \
        (market_now() + timedelta(minutes=a['end']['in_minutes'])).strftime('%d.%m.%Y %H:%M:%S')
    return ('<!DOCTYPE html>\n<html lang="de">\n<head><meta charset="utf-8"><title>%s</title></head>\n<body>\n'
            '<h1 class="titel">%s</h1>\n<section class="angebot">\n<table>\n'
            '<tr><th>Angebotsnummer</th><td class="nummer">%s</td></tr>\n<tr><th>Gebot</th><td class="gebot">%s €</td></tr>\n%s'
            '<tr><th>Ende</th><td class="ende">%s</td></tr>\n<tr><th>Gebote</th><td class="anzahl">%d</td></tr>\n'
            '<tr><th>Ort</th><td class="ort">%s</td></tr>\n</table>\n'
            '<p>Anbieter: <span class="anbieter">%s</span> (<span class="punkte">50</span> Punkte, <span class="quote">98,0 %%</span> positiv)</p>\n'
            '</section>\n<table class="versandinfo">\n%s<tr><th>Versand nach</th><td class="versandziel">Deutschland</td></tr>\n</table>\n'
            '</body>\n</html>\n'
            % (html_text(a['title']), html_text(a['title']), a['id'], de_number(a['price']), fest, end, a.get('bids', 0),
               html_text(a['location']), a['seller'], ship))


def without_cells(page, classes):
    """The page in a changed layout: every line holding a cell of one of the classes is gone."""
    marks = ['class="%s"' % c for c in classes if c]
    return ''.join(line for line in page.splitlines(True) if not any(m in line for m in marks))


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'

    def log_message(self, *args):
        pass

    def reply(self, status, body, charset):
        self.reply_bytes(status, body.encode(charset), charset)

    def reply_bytes(self, status, data, charset='utf-8'):
        self.send_response(status)
        self.send_header('Content-Type', 'text/html; charset=%s' % charset)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        params = {k: v[-1] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        if url.path == '/requests':
            with self.server.lock:
                body = ''.join(p + '\n' for p in self.server.requests)
            return self.reply(200, body, 'utf-8')
        with self.server.lock:
            self.server.requests.append(self.path)
        if params.get('delay_ms'):
            time.sleep(int(params['delay_ms']) / 1000.0)
        articles, offers = self.server.catalogue
        by_id = {a['id']: a for a in articles}
        count = int(params.get('count') or 50)
        hits = int(params['hits']) if params.get('hits') else None
        if url.path == '/ebay/search':
            found = select(articles, params.get('kw', ''), params)
            offset = int(params.get('offset') or 0)
            return self.reply(200, ebay_results(found, found[offset:offset + count], hits), 'cp1252')
        if url.path == '/std/search':
            found = select(articles, params.get('q', ''), params)
            page = max(int(params.get('page') or 1), 1)
            return self.reply(200, std_results(found, found[(page - 1) * count:page * count], hits), 'utf-8')
        if url.path in ('/ebay/item', '/std/item') and params.get('answer') == 'garbage':
            return self.reply_bytes(200, random.Random(params.get('id', '')).randbytes(4096))
        if url.path in ('/ebay/item', '/std/item') and params.get('answer') == 'error':
            return self.reply(200, '<html><head><title>Fehler</title></head><body>Bitte später</body></html>', 'utf-8')
        if url.path in ('/ebay/item', '/std/item'):
            a = by_id.get(params.get('id', ''))
            if a is None:
                return self.reply(404, '<html><head><title>Fehler</title></head><body>Unbekannt</body></html>', 'utf-8')
            page = ebay_detail(a) if url.path == '/ebay/item' else std_detail(a)
            if params.get('drop'):
                page = without_cells(page, params['drop'].split(','))
            return self.reply(200, page, 'cp1252' if url.path == '/ebay/item' else 'utf-8')
        if url.path == '/pc':
            q = params.get('q', '').lower()
            lo = float((params.get('min') or '0').replace(',', '.'))
            hi = float((params.get('max') or '0').replace(',', '.')) or float('inf')
            lines = ['%s|%s|%s|%s|%s|%s' % (o['description'], de_number(o['price']), o['shipping'], o['date'], o['dealer'], o['link'])
                     for o in offers
                     if all(w in o['description'].lower() for w in q.split()) and lo <= o['price'] <= hi]
            return self.reply(200, '|||'.join(lines), 'utf-8')
        return self.reply(404, '<html><head><title>Fehler</title></head><body>Nicht gefunden</body></html>', 'utf-8')


def main():
    catalogue = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, 'data', 'catalogue.json')
    fake_http.serve(Handler, catalogue=load_catalogue(catalogue), requests=[], lock=threading.Lock())


if __name__ == '__main__':
    main()
