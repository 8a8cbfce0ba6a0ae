#!/usr/bin/env python3
"""Runs the shipped marketplace expressions over the fixture pages with Python's re module.

An independent engine: a pattern that only our own regular-expression layer accepts, or that matches
differently there, shows up when the parser tests compare this output with their own walk.

Usage: check_expressions.py PARAMETER_XML FIXTURE_DIR MANIFEST
Prints one line per extraction: id, file, place, name, value (tab-separated, value with \\ \t \n escaped).
Exits 1 when a pattern does not compile, a marketplace has no fixture, or a pattern matches on no page.
"""
import re
import sys
import xml.etree.ElementTree as ET

SEARCH_NAMES = ['ArticleNumber', 'CategoryNumber', 'FullKey', 'Description', 'Picture', 'Gallery', 'BidCount',
                'Price', 'Currency', 'BuyNow', 'BuyNowPrice', 'Link', 'TimeString']
TIME_NAMES = ['Hour', 'Min', 'Sek', 'Day']
DETAIL_PAGE_NAMES = ['ShippingAmount', 'ShippingCurrency', 'ShippingTo', 'Description', 'Stars', 'ItemBlock']
DETAIL_ITEM_NAMES = ['ArticleNumber', 'PriceAmount', 'PriceCurrency', 'EndDate', 'Bids', 'Region', 'FeedBack',
                     'PositiveFeedB', 'MemberSince', 'Question', 'SellerName', 'BuyNow', 'BuyNowAmount']

QUANT = re.compile(r'\{\d+(,\d*)?\}')


def lazy_everywhere(pattern):
    """The pattern as it behaves with every quantifier lazy (the engine's "g" switched off)."""
    out = []
    i = 0
    n = len(pattern)
    in_class = False
    while i < n:
        c = pattern[i]
        if c == '\\':
            out.append(pattern[i:i + 2])
            i += 2
            continue
        if in_class:
            out.append(c)
            if c == ']':
                in_class = False
            i += 1
            continue
        if c == '[':
            in_class = True
            out.append(c)
            i += 1
            if i < n and pattern[i] == '^':
                out.append('^')
                i += 1
            if i < n and pattern[i] == ']':
                out.append(']')
                i += 1
            continue
        quant = None
        if c in '*+':
            quant = c
        elif c == '?' and out and not out[-1].endswith('('):
            quant = c
        elif c == '{':
            m = QUANT.match(pattern, i)
            if m:
                quant = m.group(0)
        if quant is None:
            out.append(c)
            i += 1
            continue
        out.append(quant)
        i += len(quant)
        if i < n and pattern[i] == '?':
            out.append('?')  # already lazy: stays lazy
            i += 1
        elif i < n and pattern[i] == '+':
            out.append('+')  # possessive: stays possessive
            i += 1
        else:
            out.append('?')  # greedy becomes lazy
    return ''.join(out)


def trim(s):
    return s.strip(''.join(chr(c) for c in range(33)))


def expand(template, m):
    def group(g):
        v = m.group(int(g.group(1))) if int(g.group(1)) <= (m.re.groups) else ''
        return v or ''
    return re.sub(r'\$(\d)', group, template)


class Expr:
    def __init__(self, name, pattern, subst, used):
        self.name = name
        self.pattern = pattern
        self.subst = subst
        self.used = used
        flags = re.DOTALL | re.ASCII
        self.rx = re.compile(pattern, flags) if pattern else None
        self.lazy = re.compile(lazy_everywhere(pattern), flags) if pattern else None

    def extract(self, text):
        if not self.rx:
            return ''
        m = self.rx.search(text)
        if not m:
            return ''
        self.used.add(self.pattern)
        return trim(expand(self.subst, m))

    def test(self, text):
        if self.rx and self.rx.search(text):
            self.used.add(self.pattern)
            return True
        return False


def escape(v):
    return v.replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n')


def main():
    xml_file, fixture_dir, manifest = sys.argv[1:4]
    root = ET.parse(xml_file).getroot()
    used = set()
    failures = []
    markets = {}
    for mp in root.find('Marketplaces'):
        mid = mp.get('id')
        groups = {}
        for gname in ('SearchRegExpressions', 'DetailRegExpressions'):
            exprs = {}
            g = mp.find(gname)
            for e in (g if g is not None else []):
                try:
                    exprs[e.tag] = Expr(e.tag, e.findtext('RegExpression') or '', e.findtext('Subsitute') or '', used)
                except re.error as err:
                    failures.append('%s %s %s: does not compile: %s' % (mid, gname, e.tag, err))
            groups[gname] = exprs
        link = mp.find('ArticleIDFromLink')
        from_link = None
        try:
            from_link = Expr('ArticleIDFromLink', (link.findtext('RegExpression') or '').strip(),
                             (link.findtext('Subsitute') or '').strip(), used)
        except re.error as err:
            failures.append('%s ArticleIDFromLink: does not compile: %s' % (mid, err))
        markets[mid] = dict(type=mp.findtext('Type').strip().lower(), utf8=mp.find('UsesUTF8') is not None,
                            groups=groups, from_link=from_link, pages=0)

    out = []
    for line in open(manifest, encoding='utf-8'):
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        mid, kind, name = line.split()
        mk = markets.get(mid)
        if mk is None:
            failures.append('%s: listed in the manifest but not in the parameter file' % mid)
            continue
        mk['pages'] += 1
        raw = open('%s/%s' % (fixture_dir, name), 'rb').read()
        page = raw.decode('utf-8' if mk['utf8'] else 'cp1252')

        def emit(place, ename, value):
            out.append('\t'.join([mid, name, place, ename, escape(value)]))

        if kind == 'results':
            ex = mk['groups']['SearchRegExpressions']
            if mk['type'] == 'standard' and '<title>Fehler</title>' in page:
                continue
            emit('page', 'ResultsAvailable', ex['ResultsAvailable'].extract(page))
            text = ex['AuctionBlock'].extract(page)
            emit('page', 'AuctionBlock', text)
            top = ex['TopHit']
            if top.rx and top.test(text):
                text = top.extract(text)
                emit('page', 'TopHit', text)
            for k, m in enumerate(ex['ArticleBlock'].lazy.finditer(text)):
                used.add(ex['ArticleBlock'].pattern)
                block = m.group(0)
                for n in SEARCH_NAMES:
                    if n not in ex:
                        continue
                    if n in ('Picture', 'BuyNow'):
                        emit('block%d' % k, n, 'True' if ex[n].test(block) else 'False')
                    else:
                        emit('block%d' % k, n, ex[n].extract(block))
                ts = ex['TimeString'].extract(block)
                for n in TIME_NAMES:
                    emit('time%d' % k, n, ex[n].extract(ts))
                if mk['from_link']:
                    emit('block%d' % k, 'ArticleIDFromLink', mk['from_link'].extract(ex['Link'].extract(block)))
        else:
            ex = mk['groups']['DetailRegExpressions']
            for n in DETAIL_PAGE_NAMES:
                emit('page', n, ex[n].extract(page))
            item = ex['ItemBlock'].extract(page)
            for n in DETAIL_ITEM_NAMES:
                if n == 'BuyNow':
                    emit('item', n, 'True' if ex[n].test(item) else 'False')
                else:
                    emit('item', n, ex[n].extract(item))
            if 'NeverEnding' in ex:
                emit('item', 'NeverEnding', 'True' if ex['NeverEnding'].test(item) else 'False')
            if 'GalleryBlock' in ex:
                gal = ex['GalleryBlock'].extract(page)
                emit('gallery', 'GalleryImage', ex['GalleryImage'].extract(gal))
                for k, m in enumerate(ex['GalleryPreview'].lazy.finditer(gal)):
                    used.add(ex['GalleryPreview'].pattern)
                    emit('gallery', 'GalleryPreview%d' % k, '%s=%s' % (m.group(2) or '', m.group(1) or ''))

    for mid, mk in markets.items():
        if mk['pages'] == 0:
            failures.append('%s: no fixture page in the manifest' % mid)
        if mk['from_link'] and mk['from_link'].pattern not in used:
            failures.append('%s ArticleIDFromLink: matches on no fixture link' % mid)
        for gname, exprs in mk['groups'].items():
            for e in exprs.values():
                if e.pattern and e.pattern not in used:
                    failures.append('%s %s %s: matches on no fixture page' % (mid, gname, e.name))
    if failures:
        sys.stderr.write('\n'.join(failures) + '\n')
        return 1
    sys.stdout.write('\n'.join(out) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
