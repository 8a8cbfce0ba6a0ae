/*
 * Packs integers, classifies and reshapes cell text, reads and steps dates, and decides whether a
 * cell value passes a filter. Filtering is the longest path: MatchesFilterCondition tidies the
 * condition and splits it at its operators, MatchesFilterTerm judges one term, and
 * CompareFilterValues ranks value against operand. The other functions are largely independent,
 * and the one object that outlives a call is the settings block of PointFormatSettings. Depending
 * on the function, unreadable input gives false, zero or an EConvertError.
 */
#include "grid/QZvUtil.h"

#include "Shared/Exceptions.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// Works without the C locale and accepts negative char values, for which std::isdigit is
// undefined.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

std::string UpperAscii(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = UpperAscii(c);
    return r;
}

// The result is a view into the caller's characters and must not outlive them.
std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Whole numbers of at most 16 bits, as the date readers take them.
bool TryParseSmallInt(std::string_view text, int& value)
{
    std::int64_t v = 0;
    // Parsing in 64 bits first lets the range test see the true number; value is untouched on
    // failure.
    if (!TryStrToInt64(std::string(text), v) || v < -32768 || v > 32767)
        return false;
    value = int(v);
    return true;
}

// Day/month/year readers share everything but the order of the first two parts.
TDateTime ParseShortDate(std::string_view text, bool monthFirst)
{
    // The separator is the first kind present, tried in the order slash, point, hyphen, and the
    // same character must also divide month or day from year.
    std::size_t p = text.find('/');
    if (p == std::string_view::npos)
        p = text.find('.');
    if (p == std::string_view::npos)
        p = text.find('-');
    if (p == std::string_view::npos)
        return 0;
    const char sep = text[p];
    std::string_view first = text.substr(0, p);
    std::string_view rest = text.substr(p + 1);
    std::size_t q = rest.find(sep);
    std::string_view second = rest.substr(0, q);
    std::string_view yearText = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
    std::int64_t a = 0, b = 0, y = 0;
    // Parts that are not numbers give 0, meaning no date, whereas numbers that form no real date
    // raise EConvertError further down.
    if (!TryStrToInt64(std::string(first), a) || !TryStrToInt64(std::string(second), b)
        || !TryStrToInt64(std::string(yearText), y))
        return 0;
    // Two-digit years fall into 1926-2025; a year written with more digits is taken as written.
    const std::string_view digits = TrimBlanks(yearText);
    // Digits are counted because the value alone cannot show how the year was written: "25"
    // becomes 2025 and "26" becomes 1926, but "0025" stays year 25.
    std::size_t digitCount = 0;
    for (char c : digits)
        digitCount += IsDigit(c) ? 1 : 0;
    if (digitCount <= 2) {
        if (y >= 0 && y <= 25)
            y += 2000;
        else
            y += 1900;
    }
    // "3/4/25" is 4 March 2025 with the month first and 3 April 2025 otherwise.
    const std::int64_t month = monthFirst ? a : b;
    const std::int64_t day = monthFirst ? b : a;
    TDateTime date = 0;
    if (month < 1 || month > 12 || day < 1 || day > 31 || y < 1 || y > 9999
        || !TryEncodeDate(int(y), int(month), int(day), date))
        throw EConvertError("'" + std::string(text) + "' is not a valid date");
    return date;
}

// Comparison of a filter term: numbers, then dates, then text.
int CompareFilterValues(std::string_view value, std::string_view operand, const TFormatSettings& format)
{
    double a = 0, b = 0;
    // Both sides must parse for a stage to decide. As numbers 10 ranks above 9, while as text "10"
    // would rank below "9".
    if (TryStrToFloat(std::string(value), a, zv::PointFormatSettings())
        && TryStrToFloat(std::string(operand), b, zv::PointFormatSettings()))
        return a < b ? -1 : (a > b ? 1 : 0);
    TDateTime da = 0, db = 0;
    if (ParseLocaleDate(value, da, format) && ParseLocaleDate(operand, db, format))
        return da < db ? -1 : (da > db ? 1 : 0);
    // Only the first 255 bytes of each side count, and the comparison is bytewise, so ignoring
    // case is left to the caller.
    std::string_view va = value.substr(0, 255), vb = operand.substr(0, 255);
    int c = va.compare(vb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Reads the operand of the comparison at op ('>' or '<'); false when the pattern has none.
bool FindComparison(std::string_view pattern, char op, bool& orEqual, std::string& operand)
{
    // Only the first op in the pattern is read. For ">= 5" orEqual becomes true, the blank is
    // skipped and the operand is "5".
    std::size_t p = pattern.find(op);
    if (p == std::string_view::npos)
        return false;
    ++p;
    orEqual = p < pattern.size() && pattern[p] == '=';
    if (orEqual)
        ++p;
    while (p < pattern.size() && pattern[p] == ' ')
        ++p;
    std::size_t e = p;
    // The operand also ends at the other comparison, so that ">5<10" reads two operands.
    while (e < pattern.size() && pattern[e] != ' ' && pattern[e] != '&' && pattern[e] != '|'
           && pattern[e] != '<' && pattern[e] != '>')
        ++e;
    operand.assign(pattern.substr(p, e - p));
    return true;
}

// "*" matches any run of characters, "?" any one character. Whether a pattern matches does not
// depend on the order in which the runs are tried, so one pass that goes back only to the last
// "*" seen decides it; trying every split of every "*" would take exponential time on patterns
// such as "*a*a*a*b".
bool WildcardMatch(std::string_view pattern, std::string_view value)
{
    std::size_t p = 0, v = 0;
    std::size_t star = std::string_view::npos, starValue = 0;
    while (v < value.size()) {
        // The star is tested before a literal match, so a '*' in the value cannot use it up as an
        // ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starValue = v;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == value[v])) {
            ++p;
            ++v;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star swallows one more character and matching resumes behind
            // it. With "*ab" on "aab", the 'b' fails at the second 'a', the star takes the first
            // 'a', and "ab" then fits.
            p = star + 1;
            v = ++starValue;
        } else {
            return false;
        }
    }
    // Stars left over match the empty run; anything else left in the pattern means no match.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool MatchesFilterTerm(std::string_view pattern, std::string_view value, const TFormatSettings& format)
{
    bool greaterEq = false, lessEq = false;
    std::string greaterOperand, lessOperand;
    const bool hasGreater = FindComparison(pattern, '>', greaterEq, greaterOperand);
    const bool hasLess = FindComparison(pattern, '<', lessEq, lessOperand);
    if (hasGreater || hasLess) {
        // With both comparisons present both must hold, so ">5<10" accepts 7 and refuses 12.
        bool holds = true;
        if (hasGreater) {
            int c = CompareFilterValues(value, greaterOperand, format);
            holds = holds && (greaterEq ? c >= 0 : c > 0);
        }
        if (hasLess) {
            int c = CompareFilterValues(value, lessOperand, format);
            holds = holds && (lessEq ? c <= 0 : c < 0);
        }
        if (holds)
            return true;
    }
    // A comparison that fails still gets a try as plain text, so "<5" matches a cell that holds
    // exactly "<5".
    std::string plain;
    bool invert = false;
    for (char c : pattern) {
        // An exclamation mark at any position is removed and inverts the match; a second one does
        // not cancel the first.
        if (c == '!')
            invert = true;
        else
            plain.push_back(c);
    }
    return WildcardMatch(plain, value) != invert;
}

} // namespace

std::uint16_t PackWord(std::uint8_t low, std::uint8_t high)
{
    // The low byte comes first in the arguments: PackWord(1, 2) is 2 * 256 + 1 = 513.
    return std::uint16_t(high * 256u + low);
}

std::uint32_t PackLong(std::uint16_t low, std::uint16_t high)
{
    // Unsigned arithmetic is needed, since a high half of 0x8000 or more would overflow a 32-bit
    // int. LowHalf and HighHalf undo this.
    return std::uint32_t(high) * 65536u + low;
}

std::uint16_t LowHalf(std::uint32_t value)
{
    return std::uint16_t(value & 0xFFFFu);
}

std::uint16_t HighHalf(std::uint32_t value)
{
    return std::uint16_t(value >> 16);
}

int MaxOf(int a, int b)
{
    return a > b ? a : b;
}

int MinOf(int a, int b)
{
    return a < b ? a : b;
}

int PosInto(std::string_view needle, std::string_view text, int& position)
{
    // Positions count from 1, leaving 0 for not found. An empty needle is treated as not found,
    // although find would report it at the start.
    std::size_t p = needle.empty() ? std::string_view::npos : text.find(needle);
    position = p == std::string_view::npos ? 0 : int(p) + 1;
    return position;
}

char FirstCharFromSet(std::string_view set, std::string_view text)
{
    // The order of text decides, not the order of set; '\0' means that no character matched.
    for (char c : text)
        if (set.find(c) != std::string_view::npos)
            return c;
    return '\0';
}

bool ParseCellReference(std::string_view text, TPoint& cell)
{
    std::string s = UpperAscii(text);
    // Four characters is the shortest complete reference, as in "R1C1"; lower case is accepted
    // through UpperAscii.
    if (s.size() < 4 || s[0] != 'R')
        return false;
    s.erase(0, 1);
    std::size_t c = s.find('C');
    if (c == std::string::npos)
        return false;
    std::int32_t row = 0, col = 0;
    if (!TryStrToInt(s.substr(0, c), row) || !TryStrToInt(s.substr(c + 1), col))
        return false;
    // Written only once both numbers have parsed, so a failure leaves cell alone. "R2C5" gives X =
    // 5 and Y = 2.
    cell.X = col;
    cell.Y = row;
    return true;
}

bool HasURLScheme(std::string_view text)
{
    return text.find("://") != std::string_view::npos || text.find("mailto:") != std::string_view::npos;
}

void RemoveURLScheme(std::string& text)
{
    std::size_t p = text.find("://");
    if (p != std::string::npos) {
        // Everything before the scheme goes as well. "://" takes precedence, and "mailto:" is
        // looked for only without it.
        text.erase(0, p + 3);
        return;
    }
    p = text.find("mailto:");
    if (p != std::string::npos)
        text.erase(0, p + 7);
}

int CellTextKind(std::string_view text, bool htmlAllowed)
{
    if (text.empty())
        return ctkPlain;
    // The order of the tests matters: a formula that contains tags stays a formula, and rich text
    // is recognised before HTML.
    if (text[0] == '=')
        return ctkFormula;
    if (text[0] == '{' && text.size() > 1 && text[1] == '\\')
        return ctkRichText;
    // Opening tags are recognised in capitals only; "<B" also covers "<BR>".
    if (htmlAllowed
        && (text.find("</") != std::string_view::npos || text.find("<B") != std::string_view::npos
            || text.find("<I") != std::string_view::npos))
        return ctkHTML;
    return ctkPlain;
}

int NumberKind(std::string_view text, const TFormatSettings& format)
{
    if (text.empty())
        return nkOther;
    // Both readings start out possible and each character can only rule them out.
    bool integerPossible = true, decimalPossible = true;
    int lastThousand = -1, decimalCount = 0, minusCount = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const int pos = int(i) + 1;
        if (c != '-' && !IsDigit(c))
            integerPossible = false;
        if (c != '-' && !IsDigit(c) && c != format.ThousandSeparator && c != format.DecimalSeparator)
            decimalPossible = false;
        if (c == format.ThousandSeparator) {
            if (pos - lastThousand < 3)
                decimalPossible = false;
            lastThousand = pos;
        }
        if (c == format.DecimalSeparator)
            ++decimalCount;
        if (c == '-')
            ++minusCount;
    }
    if (minusCount > 1 || decimalCount > 1)
        return nkOther;
    // Digits alone satisfy both readings, so the narrower integer kind must be tested first.
    if (integerPossible)
        return nkInteger;
    return decimalPossible ? nkDecimal : nkOther;
}

std::string ExpandLineBreaks(std::string_view text)
{
    std::string r;
    r.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The two characters backslash and 'n' become a single CR, the line end TakeFirstLine
        // looks for. A backslash before anything else is kept.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            r.push_back('\r');
            ++i;
        } else {
            r.push_back(text[i]);
        }
    }
    return r;
}

void MaskText(std::string& text, char mask)
{
    // Every byte is replaced, so the length stays the same.
    for (char& c : text)
        c = mask;
}

bool ParseLocaleDate(std::string_view text, TDateTime& date, const TFormatSettings& format)
{
    const std::string fmt = UpperAscii(format.ShortDateFormat);
    struct Slot { std::size_t pos; int which; };
    // The first D, M and Y of the format, sorted by position, tell what each part of the text
    // means. With "M/d/yyyy" the order is month, day, year, so "3/4/2025" is 4 March.
    Slot slots[3] = {{fmt.find('D'), 0}, {fmt.find('M'), 1}, {fmt.find('Y'), 2}};
    std::sort(std::begin(slots), std::end(slots), [](const Slot& a, const Slot& b) { return a.pos < b.pos; });
    std::size_t p1 = text.find(format.DateSeparator);
    if (p1 == std::string_view::npos)
        return false;
    std::size_t p2 = text.find(format.DateSeparator, p1 + 1);
    if (p2 == std::string_view::npos)
        return false;
    std::string_view parts[3] = {text.substr(0, p1), text.substr(p1 + 1, p2 - p1 - 1), text.substr(p2 + 1)};
    int values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        int v = 0;
        if (!TryParseSmallInt(parts[i], v))
            return false;
        // The index which puts the part into day, month, year order whatever the format. The year
        // is used as written, without the century rule of ParseShortDate.
        values[slots[i].which] = v;
    }
    const int day = values[0], month = values[1], year = values[2];
    if (day > 31 || month > 12)
        return false;
    TDateTime d = 0;
    if (!TryEncodeDate(year, month, day, d))
        return false;
    // Assigned last, so a caller's date survives a failed parse.
    date = d;
    return true;
}

bool MatchesFilterCondition(std::string_view condition, std::string_view value, bool caseSensitive,
                            const TFormatSettings& format)
{
    std::string cond(TrimBlanks(condition));
    auto isOperator = [](char c) { return c == '&' || c == ';' || c == '^'; };
    std::string packed;
    for (std::size_t i = 0; i < cond.size(); ++i) {
        // Blanks beside an operator are dropped so that they do not become part of a term: "a & b"
        // turns into "a&b", while the blank in "New York" stays.
        if (cond[i] == ' ') {
            std::size_t j = i;
            while (j < cond.size() && cond[j] == ' ')
                ++j;
            const bool beforeOp = j < cond.size() && isOperator(cond[j]);
            const bool afterOp = !packed.empty() && isOperator(packed.back());
            if (beforeOp || afterOp) {
                // The loop's own increment then moves on to the first character after the blanks.
                i = j - 1;
                continue;
            }
        }
        packed.push_back(cond[i]);
    }
    std::string val(value);
    if (!caseSensitive) {
        // Both sides are folded here, once, because the matching below is case-sensitive.
        packed = AnsiUpperCase(packed);
        val = AnsiUpperCase(val);
    }
    bool result = false;
    char pendingOp = 0;
    std::size_t start = 0;
    // Running one step past the end makes the end of the text close the last term. An empty
    // condition is thus one empty term, which matches only an empty value.
    for (std::size_t i = 0; i <= packed.size(); ++i) {
        if (i < packed.size() && !isOperator(packed[i]))
            continue;
        const bool term = MatchesFilterTerm(std::string_view(packed).substr(start, i - start), val, format);
        // Terms combine strictly from left to right without precedence, '&' as and, ';' and '^' as
        // or. "A;B&C" means (A or B) and C, so the value "A" fails it.
        if (pendingOp == 0)
            result = term;
        else if (pendingOp == '&')
            result = result && term;
        else
            result = result || term;
        if (i < packed.size())
            pendingOp = packed[i];
        start = i + 1;
    }
    return result;
}

void TakeFirstLine(std::string& text, bool keepRest, std::string& line)
{
    std::size_t p = text.find('\r');
    if (p == std::string::npos) {
        line = text;
        text.clear();
        return;
    }
    line = text.substr(0, p);
    // CR and CR LF both end a line, while a lone LF stays inside it. "A\r\nB" gives the line "A"
    // and leaves "B" when keepRest is set.
    std::size_t next = p + 1;
    if (next < text.size() && text[next] == '\n')
        ++next;
    if (keepRest)
        text.erase(0, next);
    else
        text.clear();
}

TDateTime StepDate(std::uint16_t years, std::uint16_t months, std::uint16_t days, TDateTime date,
                   TDateTime increment)
{
    // A step in days alone is plain addition, which keeps the time of day.
    if (days != 0 && years == 0 && months == 0)
        return date + days;
    // Calendar stepping needs exactly one of years and months, and no days; other combinations,
    // all zeros included, add increment instead.
    if ((years != 0) != (months != 0) && days == 0) {
        int y = 0, m = 0, d = 0;
        DecodeDate(date, y, m, d);
        if (years != 0) {
            y += years;
        } else {
            m += months;
            // November plus 3 months gives 14, which wraps to February of the next year. Only one
            // wrap is made, so a sum above 24 raises the error below.
            if (m > 12) {
                m -= 12;
                ++y;
            }
        }
        TDateTime result = 0;
        if (m < 1 || m > 12 || !TryEncodeDate(y, m, d, result))
            throw EConvertError("Invalid argument to date encode");
        return result;
    }
    return date + increment;
}

char LowerAsciiChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string CapitalizeWords(std::string_view text)
{
    std::string s(text);
    bool wordStart = true;
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[i];
        // The apostrophe and hyphen also start a word, which turns "o'brien" into "O'Brien".
        if (c == ' ' || c == '\'' || c == ',' || c == '-' || c == '.') {
            wordStart = true;
        } else if (wordStart) {
            s[i] = UpperAscii(c);
            wordStart = false;
        } else {
            s[i] = LowerAsciiChar(c);
        }
        // Views the part already rewritten, so the tests below see the new capitals whatever the
        // case of the input.
        const std::string_view sofar(s.data(), i + 1);
        // Capitalises the letter after the prefix: "mcdonald" becomes "McDonald".
        if (sofar == "Mc")
            wordStart = true;
        std::size_t mc = sofar.find(" Mc");
        if (mc != std::string_view::npos && mc + 2 == i && i + 1 > 2)
            wordStart = true;
        if (i + 3 >= n && (sofar.ends_with(" I") || sofar.ends_with(" II")))
            wordStart = true;
    }
    return s;
}

TDateTime ParseMonthFirstDate(std::string_view text)
{
    return ParseShortDate(text, true);
}

TDateTime ParseDayFirstDate(std::string_view text)
{
    return ParseShortDate(text, false);
}

namespace zv {

const TFormatSettings& PointFormatSettings()
{
    // Built once, on the first call, and shared afterwards, so the reference stays valid and later
    // locale changes do not show. The separators are fixed so that filter numbers read the same in
    // every locale.
    static const TFormatSettings settings = [] {
        TFormatSettings s = GetLocaleFormatSettings();
        s.DecimalSeparator = '.';
        s.ThousandSeparator = ',';
        return s;
    }();
    return settings;
}

} // namespace zv
