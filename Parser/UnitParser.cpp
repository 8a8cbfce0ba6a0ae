#include "Parser/UnitParser.h"

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Shared/RegExpr.h"
#include "Shared/TextSearch.h"
#include "Shared/UnitConvert.h"
#include "Parser/ParserLogging.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace {

// The characters 0x80-0x9F of Windows-1252; the five it leaves undefined keep their code.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendCp1252(std::string& out, unsigned char c)
{
    if (c >= 0x80 && c < 0xA0)
        zv::AppendUtf8(out, Cp1252High[c - 0x80]);
    else
        zv::AppendUtf8(out, c);
}

using zv::IsValidUtf8;
using zv::Utf8SequenceLength;

// Every "<...>" removed, as the expression "<[^>]*>" would.
std::string RemoveTags(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t open = text.find('<', i);
        if (open == std::string::npos)
            break;
        std::size_t close = text.find('>', open + 1);
        if (close == std::string::npos)
            break;
        out.append(text, i, open - i);
        i = close + 1;
    }
    out.append(text, i, std::string::npos);
    return out;
}

std::string RemoveChar(const std::string& text, char c)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
        if (ch != c)
            out += ch;
    return out;
}

// Each of the record's month names that occurs, in month order, replaced (every occurrence) by the
// month's two digits. The text is changed in place, and only where a name occurs; a name of two
// bytes or more (every record's) only moves bytes within the text and allocates nothing.
void ReplaceMonthNames(std::string& date, const TFormatSettings& fs)
{
    // A name can only occur where its first byte does: one look at each byte of the (short) text
    // spares the search for most names. Replacing writes digits and joins what stood around a
    // name, so the bytes of the text are only ever the ones it began with and digits.
    std::bitset<256> present;
    for (char c : date)
        present.set(static_cast<unsigned char>(c));
    for (char c = '0'; c <= '9'; ++c)
        present.set(static_cast<unsigned char>(c));
    for (int m = 1; m <= 12; ++m) {
        const std::string& name = fs.ShortMonthNames[static_cast<std::size_t>(m - 1)];
        if (name.empty() || !present.test(static_cast<unsigned char>(name[0])))
            continue;
        const char digits[2] = {static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10)};
        // The search goes on behind the digits written: they are not searched again for this name.
        for (std::size_t at = date.find(name); at != std::string::npos; at = date.find(name, at + 2))
            date.replace(at, name.size(), digits, 2);
    }
}

// The characters written as entities, and their entities. Encoding goes down the table in this
// order, so it turns "&" into "&amp;" before it writes entities of its own.
constexpr std::pair<const char*, const char*> HtmlEntities[] = {
    {"&", "&amp;"}, {"'", "&apos;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"},
    {"Ä", "&#196;"}, {"Ö", "&#214;"}, {"Ü", "&#220;"}, {"ß", "&#223;"},
};

// Each character of the table written as its entity, "&" first so that no entity written is
// written again.
std::string EncodeEntities(std::string s)
{
    std::string replaced;
    for (const auto& [character, entity] : HtmlEntities) {
        const std::string_view from = character;
        std::size_t hit = s.find(from);
        if (hit == std::string::npos)
            continue;
        replaced.clear();
        std::size_t pos = 0;
        for (; hit != std::string::npos; hit = s.find(from, pos)) {
            replaced.append(s, pos, hit - pos);
            replaced += entity;
            pos = hit + from.size();
        }
        replaced.append(s, pos, std::string::npos);
        s.swap(replaced);
    }
    return s;
}

// Pages give end times of running auctions; anything outside these years is a broken or hostile
// page, and the date texts and the watch list could not carry it.
bool IsPlausibleEndTime(TDateTime t)
{
    static const TDateTime first = EncodeDate(1900, 1, 1);
    static const TDateTime last = EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 0);
    return t >= first && t <= last;
}

template <typename F>
void Field(const char* context, F&& read)
{
    try {
        read();
    } catch (const std::exception& e) {
        LogException(e, context);
    }
}

} // namespace

namespace {

// The first byte from which the page reads differently in UTF-8: ASCII reads the same in every
// code set, and so do valid UTF-8 sequences of a marketplace that serves UTF-8.
std::size_t FirstByteToConvert(const std::string& page, std::size_t from, bool servesUtf8)
{
    std::size_t i = from;
    while (i < page.size()) {
        // Pages are mostly ASCII.
        i = zv::FirstNonAscii(page, i);
        if (i == page.size())
            break;
        const std::size_t n = servesUtf8 ? Utf8SequenceLength(page, i) : 0;
        if (n == 0)
            return i;
        i += n;
    }
    return page.size();
}

} // namespace

namespace {

// The page in the program's code set, written into out; false (and out left alone) when the page
// already reads the same in it.
bool ConvertPageText(const std::string& page, bool servesUtf8, std::string& out)
{
    std::size_t i = FirstByteToConvert(page, 0, servesUtf8);
    if (i == page.size())
        return false;
    out.clear();
    out.reserve(page.size() + page.size() / 8);
    out.append(page, 0, i);
    while (i < page.size()) {
        AppendCp1252(out, static_cast<unsigned char>(page[i]));
        ++i;
        const std::size_t next = FirstByteToConvert(page, i, servesUtf8);
        out.append(page, i, next - i);
        i = next;
    }
    return true;
}

} // namespace

std::string zv::PageTextToUtf8(std::string page, bool servesUtf8)
{
    // A page that already reads the same in UTF-8 is kept as it is, without a copy.
    std::string out;
    if (!ConvertPageText(page, servesUtf8, out))
        return page;
    return out;
}

namespace {

// The named character references of HTML 4 and "&apos;", sorted by name (byte order) for a binary
// search.
struct NamedReference {
    std::string_view name;
    char32_t codePoint;
};
constexpr NamedReference NamedReferences[] = {
    {"AElig", 0xC6}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Agrave", 0xC0}, {"Alpha", 0x391}, {"Aring", 0xC5},
    {"Atilde", 0xC3}, {"Auml", 0xC4}, {"Beta", 0x392}, {"Ccedil", 0xC7}, {"Chi", 0x3A7}, {"Dagger", 0x2021},
    {"Delta", 0x394}, {"ETH", 0xD0}, {"Eacute", 0xC9}, {"Ecirc", 0xCA}, {"Egrave", 0xC8}, {"Epsilon", 0x395},
    {"Eta", 0x397}, {"Euml", 0xCB}, {"Gamma", 0x393}, {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Igrave", 0xCC},
    {"Iota", 0x399}, {"Iuml", 0xCF}, {"Kappa", 0x39A}, {"Lambda", 0x39B}, {"Mu", 0x39C}, {"Ntilde", 0xD1},
    {"Nu", 0x39D}, {"OElig", 0x152}, {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Ograve", 0xD2}, {"Omega", 0x3A9},
    {"Omicron", 0x39F}, {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"Ouml", 0xD6}, {"Phi", 0x3A6}, {"Pi", 0x3A0},
    {"Prime", 0x2033}, {"Psi", 0x3A8}, {"Rho", 0x3A1}, {"Scaron", 0x160}, {"Sigma", 0x3A3}, {"THORN", 0xDE},
    {"Tau", 0x3A4}, {"Theta", 0x398}, {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Ugrave", 0xD9}, {"Upsilon", 0x3A5},
    {"Uuml", 0xDC}, {"Xi", 0x39E}, {"Yacute", 0xDD}, {"Yuml", 0x178}, {"Zeta", 0x396}, {"aacute", 0xE1},
    {"acirc", 0xE2}, {"acute", 0xB4}, {"aelig", 0xE6}, {"agrave", 0xE0}, {"alefsym", 0x2135}, {"alpha", 0x3B1},
    {"amp", 0x26}, {"and", 0x2227}, {"ang", 0x2220}, {"apos", 0x27}, {"aring", 0xE5}, {"asymp", 0x2248},
    {"atilde", 0xE3}, {"auml", 0xE4}, {"bdquo", 0x201E}, {"beta", 0x3B2}, {"brvbar", 0xA6}, {"bull", 0x2022},
    {"cap", 0x2229}, {"ccedil", 0xE7}, {"cedil", 0xB8}, {"cent", 0xA2}, {"chi", 0x3C7}, {"circ", 0x2C6},
    {"clubs", 0x2663}, {"cong", 0x2245}, {"copy", 0xA9}, {"crarr", 0x21B5}, {"cup", 0x222A}, {"curren", 0xA4},
    {"dArr", 0x21D3}, {"dagger", 0x2020}, {"darr", 0x2193}, {"deg", 0xB0}, {"delta", 0x3B4}, {"diams", 0x2666},
    {"divide", 0xF7}, {"eacute", 0xE9}, {"ecirc", 0xEA}, {"egrave", 0xE8}, {"empty", 0x2205}, {"emsp", 0x2003},
    {"ensp", 0x2002}, {"epsilon", 0x3B5}, {"equiv", 0x2261}, {"eta", 0x3B7}, {"eth", 0xF0}, {"euml", 0xEB},
    {"euro", 0x20AC}, {"exist", 0x2203}, {"fnof", 0x192}, {"forall", 0x2200}, {"frac12", 0xBD}, {"frac14", 0xBC},
    {"frac34", 0xBE}, {"frasl", 0x2044}, {"gamma", 0x3B3}, {"ge", 0x2265}, {"gt", 0x3E}, {"hArr", 0x21D4},
    {"harr", 0x2194}, {"hearts", 0x2665}, {"hellip", 0x2026}, {"iacute", 0xED}, {"icirc", 0xEE}, {"iexcl", 0xA1},
    {"igrave", 0xEC}, {"image", 0x2111}, {"infin", 0x221E}, {"int", 0x222B}, {"iota", 0x3B9}, {"iquest", 0xBF},
    {"isin", 0x2208}, {"iuml", 0xEF}, {"kappa", 0x3BA}, {"lArr", 0x21D0}, {"lambda", 0x3BB}, {"lang", 0x2329},
    {"laquo", 0xAB}, {"larr", 0x2190}, {"lceil", 0x2308}, {"ldquo", 0x201C}, {"le", 0x2264}, {"lfloor", 0x230A},
    {"lowast", 0x2217}, {"loz", 0x25CA}, {"lrm", 0x200E}, {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"lt", 0x3C},
    {"macr", 0xAF}, {"mdash", 0x2014}, {"micro", 0xB5}, {"middot", 0xB7}, {"minus", 0x2212}, {"mu", 0x3BC},
    {"nabla", 0x2207}, {"nbsp", 0xA0}, {"ndash", 0x2013}, {"ne", 0x2260}, {"ni", 0x220B}, {"not", 0xAC},
    {"notin", 0x2209}, {"nsub", 0x2284}, {"ntilde", 0xF1}, {"nu", 0x3BD}, {"oacute", 0xF3}, {"ocirc", 0xF4},
    {"oelig", 0x153}, {"ograve", 0xF2}, {"oline", 0x203E}, {"omega", 0x3C9}, {"omicron", 0x3BF}, {"oplus", 0x2295},
    {"or", 0x2228}, {"ordf", 0xAA}, {"ordm", 0xBA}, {"oslash", 0xF8}, {"otilde", 0xF5}, {"otimes", 0x2297},
    {"ouml", 0xF6}, {"para", 0xB6}, {"part", 0x2202}, {"permil", 0x2030}, {"perp", 0x22A5}, {"phi", 0x3C6},
    {"pi", 0x3C0}, {"piv", 0x3D6}, {"plusmn", 0xB1}, {"pound", 0xA3}, {"prime", 0x2032}, {"prod", 0x220F},
    {"prop", 0x221D}, {"psi", 0x3C8}, {"quot", 0x22}, {"rArr", 0x21D2}, {"radic", 0x221A}, {"rang", 0x232A},
    {"raquo", 0xBB}, {"rarr", 0x2192}, {"rceil", 0x2309}, {"rdquo", 0x201D}, {"real", 0x211C}, {"reg", 0xAE},
    {"rfloor", 0x230B}, {"rho", 0x3C1}, {"rlm", 0x200F}, {"rsaquo", 0x203A}, {"rsquo", 0x2019}, {"sbquo", 0x201A},
    {"scaron", 0x161}, {"sdot", 0x22C5}, {"sect", 0xA7}, {"shy", 0xAD}, {"sigma", 0x3C3}, {"sigmaf", 0x3C2},
    {"sim", 0x223C}, {"spades", 0x2660}, {"sub", 0x2282}, {"sube", 0x2286}, {"sum", 0x2211}, {"sup", 0x2283},
    {"sup1", 0xB9}, {"sup2", 0xB2}, {"sup3", 0xB3}, {"supe", 0x2287}, {"szlig", 0xDF}, {"tau", 0x3C4},
    {"there4", 0x2234}, {"theta", 0x3B8}, {"thetasym", 0x3D1}, {"thinsp", 0x2009}, {"thorn", 0xFE},
    {"tilde", 0x2DC}, {"times", 0xD7}, {"trade", 0x2122}, {"uArr", 0x21D1}, {"uacute", 0xFA}, {"uarr", 0x2191},
    {"ucirc", 0xFB}, {"ugrave", 0xF9}, {"uml", 0xA8}, {"upsih", 0x3D2}, {"upsilon", 0x3C5}, {"uuml", 0xFC},
    {"weierp", 0x2118}, {"xi", 0x3BE}, {"yacute", 0xFD}, {"yen", 0xA5}, {"yuml", 0xFF}, {"zeta", 0x3B6},
    {"zwj", 0x200D}, {"zwnj", 0x200C},
};
constexpr std::size_t LongestReferenceName = 8;

// The reference at text[at] ("&name;", "&#nnn;", "&#xhh;"): its character and its length; false
// for anything else, and for a number that stands for no character a text can hold. Numbers
// 128-159 are the characters of Windows-1252, as browsers read them (pages of that code set write
// "&#128;" for the euro sign).
bool ReadHtmlReference(std::string_view text, std::size_t at, char32_t& codePoint, std::size_t& length)
{
    if (zv::ReadNumericCharacterReference(text, at, codePoint, length)) {
        if (codePoint >= 0x80 && codePoint < 0xA0)
            codePoint = Cp1252High[codePoint - 0x80];
        return codePoint == 0x9 || codePoint == 0xA || codePoint == 0xD ||
               (codePoint >= 0x20 && codePoint != 0x7F && !(codePoint >= 0x80 && codePoint < 0xA0));
    }
    // Only as far as the longest name reaches: a page of ampersands without semicolons is read once.
    const std::size_t end = text.substr(at + 1, LongestReferenceName + 1).find(';');
    if (end == std::string_view::npos)
        return false;
    const std::string_view name = text.substr(at + 1, end);
    const std::size_t semicolon = at + 1 + end;
    const auto found = std::lower_bound(std::begin(NamedReferences), std::end(NamedReferences), name,
                                        [](const NamedReference& r, std::string_view n) { return r.name < n; });
    if (found == std::end(NamedReferences) || found->name != name)
        return false;
    codePoint = found->codePoint;
    length = semicolon + 1 - at;
    return true;
}

} // namespace

std::string DecodeHtmlEntities(std::string text)
{
    std::size_t amp = text.find('&');
    if (amp == std::string::npos)
        return text;
    // One pass: what a reference stands for is never read again, so "&amp;lt;" is the text "&lt;",
    // as the page's author wrote it.
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    while (amp != std::string::npos) {
        out.append(text, from, amp - from);
        char32_t codePoint = 0;
        std::size_t length = 0;
        if (ReadHtmlReference(text, amp, codePoint, length)) {
            zv::AppendUtf8(out, codePoint);
            from = amp + length;
        } else {
            out += '&';
            from = amp + 1;
        }
        amp = text.find('&', from);
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string EncodeHtmlEntities(const std::string& text)
{
    return EncodeEntities(text);
}

std::int32_t CurrencyTextToID(const std::string& text)
{
    if (text == "EUR")
        return 7;
    if (text == "CHF")
        return 13;
    if (text == "$")
        return 1;
    if (text == "£" || text == "GBP")
        return 3;
    return 7;
}

// ---- base ------------------------------------------------------------------------------------

TParserBase::TParserBase(const TRegExpressionsList* expressions) : expressions_(expressions) {}

TParserBase::~TParserBase() = default;

void TParserBase::SetPageText(const std::string& text)
{
    pageText_ = text;
    pagePrepared_ = false;
}

void TParserBase::SetMarketplace(const TMarketPlaceParameter* marketplace)
{
    marketplace_ = marketplace;
    if (marketplace)
        marketPlaceID_ = marketplace->id;
}

const TMarketPlaceParameter& TParserBase::Marketplace() const
{
    if (marketplace_ && marketplace_->id == marketPlaceID_)
        return *marketplace_;
    return *MarketPlaceParams().GetMarketplaceByID(marketPlaceID_);
}

void TParserBase::PreparePageText()
{
    if (pagePrepared_)
        return;
    // Converted into the buffer the page before was read from: a worker reading page after page
    // neither allocates nor frees a page-sized block each time.
    if (ConvertPageText(pageText_, Marketplace().UsesUTF8, spareText_))
        pageText_.swap(spareText_);
    pagePrepared_ = true;
}

std::string TParserBase::ExtractByRegex(const std::string& expression, const std::string& input,
                                        const std::string& templ)
{
    TRegExpr rx(expression);
    if (!rx.Exec(input))
        return {};
    return Trim(rx.Substitute(templ));
}

bool TParserBase::HasExpression(const std::string& name) const
{
    return expressions_ && expressions_->FindParam(name);
}

const TRegExpressionParam& TParserBase::Param(const std::string& name) const
{
    const TRegExpressionParam* param = expressions_ ? expressions_->GetParam(name) : nullptr;
    if (!param)
        throw Exception("Parameter " + name + " nicht gefunden");
    return *param;
}

namespace {

// "$n", "${nn}" or "$&" alone: the group whose text the template gives; -1 for any other template.
int WholeGroupOf(const std::string& templ)
{
    if (templ == "$&")
        return 0;
    if (templ.size() == 2 && templ[0] == '$' && templ[1] >= '0' && templ[1] <= '9')
        return templ[1] - '0';
    if (templ.size() > 3 && templ.compare(0, 2, "${") == 0 && templ.back() == '}' && templ.size() <= 8) {
        int n = 0;
        for (std::size_t i = 2; i + 1 < templ.size(); ++i) {
            if (templ[i] < '0' || templ[i] > '9')
                return -1;
            n = n * 10 + (templ[i] - '0');
        }
        return n;
    }
    return -1;
}

std::string_view TrimView(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

} // namespace

TParserBase::Matchers& TParserBase::Named(std::string_view name)
{
    if (auto found = matchers_.find(name); found != matchers_.end())
        return found->second;
    // A name the list lacks is logged and raises each time it is asked for; it is not remembered.
    const std::string key(name);
    const TRegExpressionParam& param = Param(key);
    Matchers& m = matchers_[key];
    m.param = &param;
    m.wholeGroup = WholeGroupOf(param.Subsitute);
    return m;
}

TParserBase::Matchers& TParserBase::FindItem(ItemField field)
{
    static constexpr const char* Names[ifCount] = {"ArticleNumber", "CategoryNumber", "FullKey", "Description",
                                                   "Picture", "Gallery", "BidCount", "Price", "Currency", "BuyNow",
                                                   "BuyNowPrice", "Link", "TimeString", "Hour", "Min", "Sek", "Day"};
    Matchers*& cached = itemMatchers_[field];
    if (!cached)
        cached = &Named(Names[field]);  // raises, and is asked again, while the name is missing
    return *cached;
}

void TParserBase::StartParseBudget()
{
    overBudget_ = false;
    runsSinceClock_ = 0;
    deadline_ = std::chrono::steady_clock::now() + budget_;
}

void TParserBase::ThrowIfOverBudget() const
{
    if (overBudget_)
        throw EParseTimeBudget("Seite nach " + std::to_string(budget_.count() / 1000000) +
                               " ms abgebrochen: Lesezeit überschritten");
}

bool TParserBase::IsKnownText(std::string_view text) const
{
    // Pointers into different strings compare through std::less, which orders any two.
    const std::less_equal<const char*> atOrBefore;
    for (std::string_view known : knownText_)
        if (atOrBefore(known.data(), text.data()) && atOrBefore(text.data() + text.size(), known.data() + known.size()))
            return true;
    return false;
}

bool TParserBase::Run(TRegExpr& rx, std::string_view input)
{
    if (OverBudget())
        return false;
    rx.SetInputView(input, IsKnownText(input));
    return rx.ExecPos(0);
}

bool TParserBase::RunField(Matchers& m, std::string_view input)
{
    return Run(Greedy(m), input);
}

TRegExpr& TParserBase::Matcher(std::string_view name, bool lazy)
{
    Matchers& m = Named(name);
    std::unique_ptr<TRegExpr>& rx = lazy ? m.lazy : m.greedy;
    if (!rx) {
        auto created = std::make_unique<TRegExpr>(m.param->RegExpression);
        created->SetModifierG(!lazy);
        rx = std::move(created);
    }
    return *rx;
}

TRegExpr& TParserBase::CreateGreedy(Matchers& m)
{
    m.greedy = std::make_unique<TRegExpr>(m.param->RegExpression);
    m.greedy->SetModifierG(true);
    return *m.greedy;
}

std::string_view TParserBase::Filled(const Matchers& m, const TRegExpr& rx, std::string& holder) const
{
    if (m.wholeGroup >= 0)
        return TrimView(rx.MatchView(m.wholeGroup));
    holder = Trim(rx.Substitute(m.param->Subsitute));
    return holder;
}

std::string TParserBase::ExtractWith(Matchers& m, std::string_view input)
{
    if (m.param->RegExpression.empty())
        return {};
    if (!RunField(m, input))
        return {};
    TRegExpr& rx = *m.greedy;
    if (m.wholeGroup >= 0)
        return std::string(TrimView(rx.MatchView(m.wholeGroup)));
    return Trim(rx.Substitute(m.param->Subsitute));
}

std::string TParserBase::Extract(std::string_view name, std::string_view input)
{
    return ExtractWith(Named(name), input);
}

std::string_view TParserBase::ExtractView(std::string_view name, std::string_view input, std::string& holder)
{
    return ExtractViewWith(Named(name), input, holder);
}

std::string_view TParserBase::ExtractViewWith(Matchers& m, std::string_view input, std::string& holder)
{
    if (m.param->RegExpression.empty())
        return {};
    if (!RunField(m, input))
        return {};
    return Filled(m, *m.greedy, holder);
}

bool TParserBase::Test(std::string_view name, std::string_view input)
{
    Matchers& m = Named(name);
    if (m.param->RegExpression.empty())
        return false;
    return Run(Greedy(m), input);
}

double TParserBase::ReadNumber(const std::string& text, double def) const
{
    const TFormatSettings& fs = Marketplace().FormatSettings;
    if (fs.ThousandSeparator != '\0' && fs.ThousandSeparator != fs.DecimalSeparator &&
        text.find(fs.ThousandSeparator) != std::string::npos)
        return StrToFloatDef(RemoveChar(text, fs.ThousandSeparator), def, fs);
    return StrToFloatDef(text, def, fs);
}

std::int32_t TParserBase::ReadCount(const std::string& text) const
{
    const TFormatSettings& fs = Marketplace().FormatSettings;
    std::string s = fs.ThousandSeparator != '\0' ? RemoveChar(text, fs.ThousandSeparator) : text;
    return StrToIntDef(Trim(s), 0);
}

bool TParserBase::ReadAbsoluteTime(std::string_view text, TDateTime& utc, bool* refused) const
{
    if (refused)
        *refused = false;
    const TMarketPlaceParameter& mp = Marketplace();
    // The time is the last eight characters; one separating character stands before them.
    // The time is read first: a time left ("1T 02Std") fails there, before the month names.
    TDateTime time = 0;
    if (!TryStrToTime(std::string(text.size() > 8 ? text.substr(text.size() - 8) : text), time, mp.FormatSettings))
        return false;
    std::string datePart(text.size() > 9 ? text.substr(0, text.size() - 9) : std::string_view());
    ReplaceMonthNames(datePart, mp.FormatSettings);
    TDateTime date = 0;
    if (!TryStrToDate(datePart, date, mp.FormatSettings))
        return false;
    if (!IsPlausibleEndTime(date + time)) {
        Log("Endzeit außerhalb 1900-9999 verworfen: " + std::string(text), LogLevelWarning);
        if (refused)
            *refused = true;
        return false;
    }
    utc = TimeZoneUtils().ZoneTimeToUTC(date + time, mp.TimeZoneName);
    return true;
}

TParserBase::PageClockScope::PageClockScope(TParserBase& p) : parser(p)
{
    parser.pageNowUTC_ = ExactTime().NowUTC();
}

void TParserBase::ReadEndTime(std::string_view text, TSearchResultAuction& item)
{
    item.EndTime = 0;
    item.NeverEnding = false;
    if (text.empty() || text == "NERVERENDING")
        return;
    TDateTime utc = 0;
    bool refused = false;
    if (ReadAbsoluteTime(text, utc, &refused)) {
        item.EndTime = utc;
        return;
    }
    if (refused)
        return;
    // The time left, in the marketplace's words for days, hours, minutes and seconds. A number out
    // of its range (25 hours, 60 minutes, days beyond the calendar, a negative one) is no time left:
    // the article is kept without an end time, as one whose end the page does not give.
    bool outOfRange = false;
    auto part = [&](ItemField field, std::int64_t notANumber) {
        std::string s = ExtractWith(Item(field), text);
        if (s.size() <= 1)
            s = "0" + s;
        std::int64_t value = 0;
        if (TryStrToInt64(s, value))
            return value;
        // Digits too many for any number are a number out of range, not a word.
        const std::size_t digits = s.find_first_not_of("0123456789", s[0] == '-' || s[0] == '+' ? 1 : 0);
        outOfRange = outOfRange || (digits == std::string::npos && s.size() > 1);
        return notANumber;
    };
    const std::int64_t hours = part(ifHour, 1);
    const std::int64_t minutes = part(ifMin, 1);
    const std::int64_t seconds = part(ifSek, 1);
    const std::int64_t days = part(ifDay, 0);
    TDateTime left = 0;
    if (outOfRange || hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 ||
        days < 0 ||
        !TryEncodeTime(static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(seconds), 0, left)) {
        Log("Restzeit außerhalb ihres Bereichs verworfen: " + std::string(text), LogLevelWarning);
        return;
    }
    // Counted from now in UTC: a time left that spans a change of the zone's offset still ends
    // after exactly that time.
    const TDateTime end = (pageNowUTC_ ? *pageNowUTC_ : ExactTime().NowUTC()) + left + static_cast<double>(days);
    if (!IsPlausibleEndTime(end)) {
        Log("Restzeit außerhalb 1900-9999 verworfen: " + std::string(text), LogLevelWarning);
        return;
    }
    item.EndTime = end;
}

void TParserBase::ParseItem(std::string_view block, TSearchResultAuction& item)
{
    // Every text taken from the page is decoded of its character references, once, as it is taken.
    item.ArticleID = DecodeHtmlEntities(ExtractWith(Item(ifArticleNumber), block));
    if (item.ArticleID.empty())
        item.ArticleID = "0";
    item.Category = StrToIntDef(ExtractWith(Item(ifCategoryNumber), block), 0);
    item.FullKey.clear();
    if (hasFullKey_ < 0)
        hasFullKey_ = HasExpression("FullKey") ? 1 : 0;
    if (hasFullKey_)
        Field("TParserBase.ParseItem FullKey",
              [&] { item.FullKey = DecodeHtmlEntities(ExtractWith(Item(ifFullKey), block)); });
    {
        // Cut from the block and decoded in one copy.
        std::string holder;
        const std::string_view description = ExtractViewWith(Item(ifDescription), block, holder);
        item.Description = DecodeHtmlEntities(description.find('<') != std::string_view::npos
                                                  ? RemoveTags(description)
                                                  : std::string(description));
    }
    Matchers& picture = Item(ifPicture);
    item.HasPic = !picture.param->RegExpression.empty() && RunField(picture, block);
    // The test and the link are one search.
    Matchers& gallery = Item(ifGallery);
    item.HasGaleryPic = !gallery.param->RegExpression.empty() && RunField(gallery, block);
    if (item.HasGaleryPic) {
        std::string holder;
        item.GaleryLink = DecodeHtmlEntities(std::string(Filled(gallery, *gallery.greedy, holder)));
    }

    std::string bids = ExtractWith(Item(ifBidCount), block);
    item.BidCount = (bids.empty() || bids == "-") ? 0 : StrToIntDef(bids, 0);
    item.PriceStandard = static_cast<float>(ReadNumber(ExtractWith(Item(ifPrice), block), 0));
    item.CurrencyID = CurrencyTextToID(ExtractWith(Item(ifCurrency), block));

    Matchers& buyNow = Item(ifBuyNow);
    item.BuyNow = !buyNow.param->RegExpression.empty() && RunField(buyNow, block);
    // The fixed price is read only where it counts: an article without the offer, or with bids,
    // has none. The expression is still looked up, so a list that lacks it fails every article alike.
    Matchers& buyNowPriceMatchers = Item(ifBuyNowPrice);
    if (item.BuyNow) {
        if (item.BidCount > 0) {
            // Bids end the fixed-price offer of an auction.
            item.PriceBuyNow = 0;
            item.BuyNow = false;
        } else if (const std::string buyNowPrice = ExtractWith(buyNowPriceMatchers, block); !buyNowPrice.empty()) {
            item.PriceBuyNow = static_cast<float>(ReadNumber(buyNowPrice, 0));
            if (item.GetPriceStandard() == 0)
                item.PriceStandard = item.PriceBuyNow;
        } else {
            item.PriceBuyNow = item.GetPriceStandard();
        }
    } else {
        item.PriceBuyNow = 0;
    }
    item.Link = DecodeHtmlEntities(ExtractWith(Item(ifLink), block));
    {
        // Read where it stands in the block.
        std::string holder;
        ReadEndTime(ExtractViewWith(Item(ifTimeString), block, holder), item);
    }
}

void TParserBase::ParseSearchResults(TResultList* list)
{
    auto* results = dynamic_cast<TSearchResultList*>(list);
    if (!results)
        throw Exception("Liste nicht zugewiesen");
    StartParseBudget();
    PreparePageText();
    articleCount_ = 0;
    pageUnderstood_ = false;
    // The page and every piece cut from it are searched in place.
    KnownTextScope known(*this);
    PageClockScope clock(*this);
    AddKnownText(pageText_);
    std::string_view page = pageText_;
    const std::string count = Extract("ResultsAvailable", page);
    totalHits_ = ReadCount(count);
    results->TotalHits = totalHits_;
    std::string auctionBlock;
    page = ExtractView("AuctionBlock", page, auctionBlock);
    // A page with neither a hit count nor an article block is no result page of this marketplace.
    pageUnderstood_ = !count.empty() || !page.empty();
    if (!auctionBlock.empty() && IsValidUtf8(auctionBlock))
        AddKnownText(auctionBlock);
    std::string topHit;
    if (!Param("TopHit").RegExpression.empty()) {
        Matchers& m = Named("TopHit");
        if (Run(Greedy(m), page))
            page = Filled(m, *m.greedy, topHit);
        if (!topHit.empty() && IsValidUtf8(topHit))
            AddKnownText(topHit);
    }

    TRegExpr& blocks = Matcher("ArticleBlock", true);
    const std::string& name = Marketplace().Name;
    for (bool found = Run(blocks, page); found; found = blocks.ExecNext()) {
        try {
            auto item = std::make_unique<TSearchResultAuction>();
            ParseItem(blocks.MatchView(0), *item);
            item->SetMarketPlaceID(marketPlaceID_);
            item->SetMarketPlaceName(name);
            results->Add(std::move(item));
            ++articleCount_;
        } catch (const std::exception& e) {
            LogException(e, "TParserBase.ParseSearchResults", true);
        }
        ThrowIfOverBudget();
    }
    ThrowIfOverBudget();
}

void TParserSearchEbay::ParseSearchResults(TResultList* list)
{
    TParserBase::ParseSearchResults(list);
}

void TParserSearchDefault::ParseSearchResults(TResultList* list)
{
    if (!list)
        throw Exception("Liste nicht zugewiesen");
    PreparePageText();
    // The marketplace's own answer for a search it cannot run: understood, and empty.
    if (pageText_.find("<title>Fehler</title>") != std::string::npos) {
        pageUnderstood_ = true;
        return;
    }
    TParserBase::ParseSearchResults(list);
}

// ---- detail pages ----------------------------------------------------------------------------

TParserDetailsBase::Essentials TParserDetailsBase::ReadEssentials(std::string_view item, const std::string& articleID)
{
    constexpr double Unread = std::numeric_limits<double>::quiet_NaN();
    Essentials e;
    bool hasEnd = false;
    std::string endText;
    Field("TParserDetailsBase.ParseDetails EndDate", [&] { endText = Extract("EndDate", item); });
    if (endText == "NEVERENDING") {
        e.neverEnding = hasEnd = true;
    } else if (!endText.empty() && ReadAbsoluteTime(endText, e.endTime)) {
        hasEnd = true;
    } else if (HasExpression("NeverEnding")) {
        // An empty end cell is no sign of an offer without end: a page that lost its cell looks the
        // same. Only the page's own words for such an offer make one.
        Field("TParserDetailsBase.ParseDetails NeverEnding", [&] { e.neverEnding = hasEnd = Test("NeverEnding", item); });
    }

    double price = Unread;
    Field("TParserDetailsBase.ParseDetails PriceAmount", [&] { price = ReadNumber(Extract("PriceAmount", item), Unread); });
    double buyNowPrice = Unread;
    Field("TParserDetailsBase.ParseDetails BuyNow", [&] { e.buyNow = Test("BuyNow", item); });
    if (e.buyNow)
        Field("TParserDetailsBase.ParseDetails BuyNowAmount",
              [&] { buyNowPrice = ReadNumber(Extract("BuyNowAmount", item), Unread); });
    e.price = std::isnan(price) ? 0.0f : static_cast<float>(price);
    e.buyNowPrice = std::isnan(buyNowPrice) ? 0.0f : static_cast<float>(buyNowPrice);
    // An offer to buy at once may show its fixed price alone.
    const bool hasPrice = !std::isnan(price) || !std::isnan(buyNowPrice);

    ThrowIfOverBudget();
    if (!hasEnd || !hasPrice) {
        const char* missing = !hasEnd && !hasPrice ? "weder Endzeit noch Preis" : !hasEnd ? "keine Endzeit" : "keinen Preis";
        throw EIncompleteDetailPage("Die Detailseite des Artikels " + articleID + " nennt " + missing +
                                    " - der Artikel bleibt, wie er war");
    }
    return e;
}

void TParserDetailsBase::ParseGallery(const std::string& gallery, TSearchResultAuctionDetails& article)
{
    try {
        article.DetailImageLink = DecodeHtmlEntities(Extract("GalleryImage", gallery));
    } catch (const std::exception& e) {
        LogException(e, "TParserDetailsBase.ParseGallery");
        article.DetailImageLink.clear();
    }
    TStringList& links = article.GetDetailGalleryLinks();
    links.Clear();
    try {
        TRegExpr& previews = Matcher("GalleryPreview", true);
        for (bool found = Run(previews, gallery); found; found = previews.ExecNext())
            links.SetValue(DecodeHtmlEntities(previews.Match(2)), DecodeHtmlEntities(previews.Match(1)));
    } catch (const std::exception& e) {
        LogException(e, "TParserDetailsBase.ParseGallery");
        links.Clear();
    }
}

void TParserDetailsBase::ParseDetails(TSearchResultAuctionDetails* article)
{
    if (!article)
        throw Exception("AuctDetail nicht zugewiesen");
    TSearchResultAuctionDetails& a = *article;
    StartParseBudget();
    PreparePageText();
    KnownTextScope known(*this);
    AddKnownText(pageText_);
    const std::string_view page = pageText_;
    // An answer that is not this article's detail page (an error page served with status 200,
    // random bytes, another article) must not blank or overwrite what is known of the article.
    if (!a.ArticleID.empty()) {
        std::string number;
        Field("TParserDetailsBase.ParseDetails ArticleNumber",
              [&] { number = DecodeHtmlEntities(Extract("ArticleNumber", Extract("ItemBlock", page))); });
        ThrowIfOverBudget();
        if (number != a.ArticleID)
            throw EWrongDetailPage("Die Antwort ist nicht die Detailseite des Artikels " + a.ArticleID +
                                   (number.empty() ? std::string() : " (sondern " + number + ")"));
    }

    std::string_view item = page;
    std::string itemHolder;
    Field("TParserDetailsBase.ParseDetails ItemBlock", [&] { item = ExtractView("ItemBlock", page, itemHolder); });
    if (!itemHolder.empty() && IsValidUtf8(itemHolder))
        AddKnownText(itemHolder);
    // Nothing is taken from a page that lacks what the article cannot do without: a marketplace
    // that renamed one cell would otherwise blank every watched article at its next refresh.
    const Essentials essentials = ReadEssentials(item, a.ArticleID);

    try {
        double shipping = ReadNumber(Extract("ShippingAmount", page), -99);
        if (shipping == -99) {
            a.ShippingUnknown = true;
            a.ShippingAmount = 0;
        } else {
            a.ShippingUnknown = false;
            a.ShippingAmount = static_cast<float>(shipping);
        }
        a.CurrencyID = CurrencyTextToID(Extract("ShippingCurrency", page));
    } catch (const std::exception& e) {
        LogException(e, "TParserDetailsBase.ParseDetails Shipping");
        a.ShippingUnknown = true;
        a.ShippingAmount = 0;
    }
    Field("TParserDetailsBase.ParseDetails ShippingTo",
          [&] { a.ShippingTo = DecodeHtmlEntities(Extract("ShippingTo", page)); });
    Field("TParserDetailsBase.ParseDetails Description", [&] {
        std::string description = Extract("Description", page);
        if (!description.empty())
            a.Description = DecodeHtmlEntities(description);
    });
    Field("TParserDetailsBase.ParseDetails Stars",
          [&] { a.Stars = static_cast<float>(StrToFloatDef(Extract("Stars", page), 0, Marketplace().FormatSettings)); });

    Field("TParserDetailsBase.ParseDetails ArticleNumber", [&] {
        if (a.ArticleID.empty())
            a.ArticleID = DecodeHtmlEntities(Extract("ArticleNumber", item));
    });
    a.PriceStandard = essentials.price;
    Field("TParserDetailsBase.ParseDetails PriceCurrency", [&] { a.CurrencyID = CurrencyTextToID(Extract("PriceCurrency", item)); });
    a.NeverEnding = essentials.neverEnding;
    a.EndTime = essentials.endTime;
    Field("TParserDetailsBase.ParseDetails Bids", [&] { a.BidCount = StrToIntDef(Extract("Bids", item), 0); });
    Field("TParserDetailsBase.ParseDetails Region", [&] { a.Location = DecodeHtmlEntities(Extract("Region", item)); });
    Field("TParserDetailsBase.ParseDetails FeedBack", [&] { a.FeedBack = StrToIntDef(Extract("FeedBack", item), 0); });
    Field("TParserDetailsBase.ParseDetails PositiveFeedB", [&] {
        double positive = 0;
        if (TryStrToFloat(Extract("PositiveFeedB", item), positive, Marketplace().FormatSettings))
            a.PositiveFeedB = static_cast<float>(positive);
    });
    try {
        a.MemberSince = StrToDateTimeDMY(Extract("MemberSince", item));
    } catch (const std::exception& e) {
        LogException(e, "TParserDetailsBase.ParseDetails MemberSince");
        a.MemberSince = 0;
    }
    try {
        a.QuestionLink = DecodeHtmlEntities(Extract("Question", item));
    } catch (const std::exception& e) {
        LogException(e, "TParserDetailsBase.ParseDetails Question");
        a.QuestionLink.clear();
    }
    try {
        a.SellerName = DecodeHtmlEntities(Extract("SellerName", item));
    } catch (const std::exception& e) {
        LogException(e, "TParserDetailsBase.ParseDetails SellerName");
        a.SellerName.clear();
    }
    a.BuyNow = essentials.buyNow;
    if (a.BuyNow)
        a.PriceBuyNow = essentials.buyNowPrice;

    if (HasExpression("GalleryBlock")) {
        Field("TParserDetailsBase.ParseDetails GalleryBlock", [&] { ParseGallery(Extract("GalleryBlock", page), a); });
        a.HasPic = a.GetDetailGalleryLinks().Count() > 0 || !a.DetailImageLink.empty();
    }
    ThrowIfOverBudget();
}

void TParserDetailsEbay::ParseDetails(TSearchResultAuctionDetails* article)
{
    TParserDetailsBase::ParseDetails(article);
}

void TParserDetailsDefault::ParseDetails(TSearchResultAuctionDetails* article)
{
    TParserDetailsBase::ParseDetails(article);
}

// ---- price comparison ------------------------------------------------------------------------

TParserPriceCompare::TParserPriceCompare() : TParserBase(nullptr), formatSettings_(zv::GermanFormatSettings()) {}

void TParserPriceCompare::ParseSearchResults(TResultList* list)
{
    auto* offers = dynamic_cast<TPriceCompareList*>(list);
    if (!offers)
        throw Exception("Liste nicht zugewiesen");
    // The services answer in UTF-8 or in Windows-1252; they do not say which.
    std::string text = IsValidUtf8(pageText_) ? pageText_ : zv::PageTextToUtf8(pageText_, false);
    TStringList lines;
    lines.SetText(StringReplace(text, "|||", "\n", rfReplaceAll));
    auto number = [&](const std::string& field) {
        std::string s = Trim(field);
        if (formatSettings_.ThousandSeparator != '\0' && formatSettings_.ThousandSeparator != formatSettings_.DecimalSeparator)
            s = RemoveChar(s, formatSettings_.ThousandSeparator);
        return StrToFloat(s, formatSettings_);
    };
    std::int32_t taken = 0;
    for (const std::string& line : lines.Lines()) {
        if (line.empty())
            continue;
        std::vector<std::string> fields;
        for (std::size_t start = 0;;) {
            std::size_t bar = line.find('|', start);
            fields.push_back(Trim(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        if (fields.size() <= 5)
            continue;
        try {
            auto offer = std::make_unique<TPriceCompareResult>();
            offer->Description = fields[0];
            offer->Price = static_cast<float>(number(fields[1]));
            std::string shipping = fields[2];
            std::string::size_type from = LowerCase(shipping).find("ab");
            offer->ShippingFrom = from != std::string::npos;
            shipping = StringReplace(shipping, "-", "0", rfReplaceAll);
            if (offer->ShippingFrom)
                shipping.erase(from, 2);
            offer->Shipping = static_cast<float>(number(shipping));
            TDateTime date = 0;
            offer->OfferDate = TryStrToDate(fields[3], date, DayMonthYearSettings()) ? date : 0;
            offer->Dealer = fields[4];
            offer->Link = fields[5];
            offer->SetCurrency(currency_);
            offers->Add(std::move(offer));
            ++taken;
        } catch (const std::exception& e) {
            LogException(e, "TParserPriceCompare.ParseSearchResults", true);
        }
    }
    totalHits_ = taken;
    offers->TotalHits = taken;
}

// ---- bundles ---------------------------------------------------------------------------------

TMarketPlaceParserBase::TMarketPlaceParserBase(const TMarketPlaceParameter&) {}

TMarketPlaceParserBase::~TMarketPlaceParserBase() = default;

void TMarketPlaceParserBase::BindParsers(const TMarketPlaceParameter& marketplace)
{
    for (TParserBase* parser : {searchParser_.get(), static_cast<TParserBase*>(detailsParser_.get()),
                                static_cast<TParserBase*>(feedbackParser_.get())})
        if (parser)
            parser->SetMarketplace(&marketplace);
}

TMarketPlaceParserEbay::TMarketPlaceParserEbay(const TMarketPlaceParameter& marketplace)
    : TMarketPlaceParserBase(marketplace)
{
    searchStringBuilder_ = std::make_unique<TSearchStringBuilderEbay>(marketplace.SearchStrings, true, marketplace.Queries);
    snaeppStringBuilder_ =
        std::make_unique<TSearchStringBuilderDefaultSchnaepp>(marketplace.SearchStrings, true, marketplace.Queries);
    detailsParser_ = std::make_unique<TParserDetailsEbay>(marketplace.DetailRegExpressions.get());
    feedbackParser_ = std::make_unique<TParserFeedBackEbay>(marketplace.FeedbackRegExpressions.get());
    searchParser_ = std::make_unique<TParserSearchEbay>(marketplace.SearchRegExpressions.get());
    BindParsers(marketplace);
}

TMarketPlaceParserDefault::TMarketPlaceParserDefault(const TMarketPlaceParameter& marketplace)
    : TMarketPlaceParserBase(marketplace)
{
    searchStringBuilder_ =
        std::make_unique<TSearchStringBuilderDefault>(marketplace.SearchStrings, true, marketplace.Queries);
    snaeppStringBuilder_ =
        std::make_unique<TSearchStringBuilderDefaultSchnaepp>(marketplace.SearchStrings, true, marketplace.Queries);
    detailsParser_ = std::make_unique<TParserDetailsDefault>(marketplace.DetailRegExpressions.get());
    searchParser_ = std::make_unique<TParserSearchDefault>(marketplace.SearchRegExpressions.get());
    BindParsers(marketplace);
}
