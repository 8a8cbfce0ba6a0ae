/*
 * Provides text, number, date, formatting and file path helpers. Conversions that depend on the
 * locale take a settings object, and their overloads without one use a single shared object filled
 * from the user's locale at first use. Parsing comes in layers: a Try function reports failure by
 * returning false, and the plain and Def variants turn that into an EConvertError or a default.
 * Dates are doubles counting days from 1899-12-30 with the time of day as the fraction; encoding
 * checks ranges, and decoding first rounds to whole milliseconds.
 */
#include "Shared/SysUtils.h"

#include "Shared/CheckedInt.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <ctime>
#include <cwctype>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsBlankOrControl(char c)
{
    // Compared as unsigned, so that bytes from 0x80 up are not taken for blanks and trimming
    // leaves UTF-8 letters whole.
    return static_cast<unsigned char>(c) <= ' ';
}

char AsciiUpper(char c)
{
    // Folds ASCII whatever the locale. Other bytes pass unchanged, so UTF-8 text stays valid and
    // its length stays the same, which StringReplace and SameText rely on.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// strftime-style pattern of the C locale to our format letters.
std::string ConvertLocaleFormat(const std::string& f, bool* twelveHour = nullptr)
{
    std::string out;
    // Replaces each percent letter and copies the rest: "%d.%m.%Y" becomes "dd.mm.yyyy". A percent
    // sign at the very end is copied as it is.
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%' || i + 1 >= f.size()) {
            out += f[i];
            continue;
        }
        char c = f[++i];
        // E and O ask for alternative forms; they are skipped, so %Ey is treated like %y.
        if ((c == 'E' || c == 'O') && i + 1 < f.size())
            c = f[++i];
        switch (c) {
        case 'd': out += "dd"; break;
        case 'e': out += "d"; break;
        case 'm': out += "mm"; break;
        case 'b': case 'h': out += "mmm"; break;
        case 'B': out += "mmmm"; break;
        case 'y': out += "yy"; break;
        case 'Y': case 'C': out += "yyyy"; break;
        case 'a': out += "ddd"; break;
        case 'A': out += "dddd"; break;
        case 'H': case 'k': out += "hh"; break;
        case 'I': case 'l':
            out += "hh";
            if (twelveHour)
                *twelveHour = true;
            break;
        case 'M': out += "nn"; break;
        case 'S': out += "ss"; break;
        case 'p': case 'P': out += "ampm"; break;
        case 'T': out += "hh:nn:ss"; break;
        case 'R': out += "hh:nn"; break;
        case 'D': out += "mm/dd/yy"; break;
        case 'F': out += "yyyy-mm-dd"; break;
        case '%': out += '%'; break;
        // Unknown letters vanish from the result, which can leave a whole pattern empty;
        // FormatSettingsOf has a fallback for the time format.
        default: break;
        }
    }
    return out;
}

char FirstSeparator(const std::string& fmt, char fallback)
{
    // Gives the first character that is neither a letter, a blank, a percent sign nor a quote, so
    // it works on raw patterns as well as converted ones: "%d.%m.%Y" gives '.'.
    for (char c : fmt)
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != ' ' && c != '%' && c != '\'' && c != '"')
            return c;
    return fallback;
}

std::string LangInfo(locale_t locale, nl_item item)
{
    // A null locale asks for the C library's current locale instead of a given one.
    const char* s = locale ? nl_langinfo_l(item, locale) : nl_langinfo(item);
    return s ? s : "";
}

TFormatSettings FormatSettingsOf(locale_t locale)
{
    const auto LangInfo = [locale](nl_item item) { return ::LangInfo(locale, item); };
    TFormatSettings fs;
    const std::string radix = LangInfo(RADIXCHAR);
    fs.DecimalSeparator = radix.size() == 1 ? radix[0] : '.';
    const std::string thousands = LangInfo(THOUSEP);
    // A multibyte separator (a narrow no-break space) cannot live in one char; a blank stands in.
    fs.ThousandSeparator = thousands.size() == 1 ? thousands[0] : (thousands.empty() ? ',' : ' ');
    // With a decimal comma the list separator has to differ from it, or a list of numbers could
    // not be split.
    fs.ListSeparator = fs.DecimalSeparator == ',' ? ';' : ',';
    fs.CurrencyDecimals = 2;
    const std::string currency = LangInfo(CRNCYSTR);
    // The first character of CRNCYSTR tells where the symbol is placed, so it is cut off: "-$"
    // leaves "$".
    fs.CurrencyString = currency.size() > 1 ? currency.substr(1) : currency;

    const std::string dateFmt = LangInfo(D_FMT);
    fs.ShortDateFormat = ConvertLocaleFormat(dateFmt);
    fs.DateSeparator = FirstSeparator(dateFmt, '/');
    bool twelve = false;
    const std::string timeFmt = LangInfo(T_FMT);
    fs.LongTimeFormat = ConvertLocaleFormat(timeFmt, &twelve);
    // A locale may give its time as one combined letter such as %r, which the conversion drops,
    // leaving nothing to format with.
    if (fs.LongTimeFormat.empty())
        fs.LongTimeFormat = "hh:nn:ss";
    fs.TimeSeparator = FirstSeparator(fs.LongTimeFormat, ':');
    fs.ShortTimeFormat = fs.LongTimeFormat;
    // Cuts the seconds together with the character before them: in "hh:nn:ss" the seconds are at
    // 6, and erasing 3 characters from 5 leaves "hh:nn". Whatever follows the seconds, such as an
    // am/pm marker, is kept.
    if (auto p = fs.ShortTimeFormat.find("nn"); p != std::string::npos) {
        auto s = fs.ShortTimeFormat.find("ss", p);
        if (s != std::string::npos && s >= 1)
            fs.ShortTimeFormat.erase(s - 1, 3);
    }
    const std::string order = UpperCase(fs.ShortDateFormat);
    // The order of D and M in the short format picks the long one: "dd.mm.yyyy" puts the day
    // first, "mm/dd/yyyy" and "yyyy-mm-dd" the month.
    const bool dayFirst = order.find('D') < order.find('M');
    fs.LongDateFormat = dayFirst ? "dddd, d. mmmm yyyy" : "dddd, mmmm d, yyyy";
    fs.TimeAMString = LangInfo(AM_STR);
    fs.TimePMString = LangInfo(PM_STR);
    for (int i = 0; i < 12; ++i) {
        fs.ShortMonthNames[static_cast<std::size_t>(i)] = LangInfo(static_cast<nl_item>(ABMON_1 + i));
        fs.LongMonthNames[static_cast<std::size_t>(i)] = LangInfo(static_cast<nl_item>(MON_1 + i));
    }
    // DAY_1 and ABDAY_1 are Sunday, so index 0 is Sunday, matching DayOfWeek minus one as
    // AppendFormat uses it.
    for (int i = 0; i < 7; ++i) {
        fs.ShortDayNames[static_cast<std::size_t>(i)] = LangInfo(static_cast<nl_item>(ABDAY_1 + i));
        fs.LongDayNames[static_cast<std::size_t>(i)] = LangInfo(static_cast<nl_item>(DAY_1 + i));
    }
    fs.TwoDigitYearCenturyWindow = 50;
    return fs;
}

} // namespace

TFormatSettings GetLocaleFormatSettings()
{
    // Reads the C library's current locale anew at each call, unlike FormatSettings, which keeps
    // what it read the first time.
    return FormatSettingsOf(nullptr);
}

TFormatSettings& FormatSettings()
{
    // The user's locale from the environment (LANG, LC_*), whether or not the program has made
    // it the C library's locale yet.
    static TFormatSettings settings = [] {
        // The initializer runs once. newlocale fails when the environment names a locale that is
        // not installed, and the C library's current locale is used then. The result is returned
        // by reference, so a change made through it affects the overloads that take no settings.
        locale_t user = newlocale(LC_ALL_MASK, "", nullptr);
        if (!user)
            return FormatSettingsOf(nullptr);
        // The texts must be copied into the settings before the locale is freed, as the pointers
        // from nl_langinfo_l need not outlive it.
        TFormatSettings fs = FormatSettingsOf(user);
        freelocale(user);
        return fs;
    }();
    return settings;
}

// ---- text ------------------------------------------------------------------------------------

std::string Trim(const std::string& s)
{
    return TrimLeft(TrimRight(s));
}

std::string TrimLeft(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size() && IsBlankOrControl(s[i]))
        ++i;
    return s.substr(i);
}

std::string TrimRight(const std::string& s)
{
    std::size_t n = s.size();
    while (n > 0 && IsBlankOrControl(s[n - 1]))
        --n;
    return s.substr(0, n);
}

std::string UpperCase(const std::string& s)
{
    std::string r = s;
    std::transform(r.begin(), r.end(), r.begin(), AsciiUpper);
    return r;
}

std::string LowerCase(const std::string& s)
{
    std::string r = s;
    std::transform(r.begin(), r.end(), r.begin(), AsciiLower);
    return r;
}

namespace {

// Maps case character by character under the C library's current locale, so what counts as a
// letter beyond ASCII depends on the locale the program has set. The result may differ in length
// from the input, since a mapped character can need another number of bytes.
std::string MapLocaleCase(const std::string& s, bool upper)
{
    std::string out;
    out.reserve(s.size());
    std::mbstate_t in{};
    std::size_t i = 0;
    while (i < s.size()) {
        wchar_t wc = 0;
        const std::size_t n = std::mbrtowc(&wc, s.data() + i, s.size() - i, &in);
        // The three cases are an invalid sequence, one cut off by the end of the text, and a NUL.
        // Each advances by one byte, so the loop makes progress on any input, and the state is
        // reset because it is unspecified after an error.
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
            // Not a character of the locale: keep the byte, fold it only if it is ASCII.
            out += upper ? AsciiUpper(s[i]) : AsciiLower(s[i]);
            in = std::mbstate_t{};
            ++i;
            continue;
        }
        const wchar_t mapped = static_cast<wchar_t>(upper ? std::towupper(static_cast<wint_t>(wc))
                                                          : std::towlower(static_cast<wint_t>(wc)));
        char buf[MB_LEN_MAX];
        std::mbstate_t st{};
        const std::size_t m = std::wcrtomb(buf, mapped, &st);
        // A mapped character that the locale cannot encode is dropped in favour of the original
        // bytes.
        if (m == static_cast<std::size_t>(-1))
            out.append(s, i, n);
        else
            out.append(buf, m);
        i += n;
    }
    return out;
}

} // namespace

std::string AnsiUpperCase(const std::string& s)
{
    return MapLocaleCase(s, true);
}

std::string AnsiLowerCase(const std::string& s)
{
    return MapLocaleCase(s, false);
}

int CompareStr(const std::string& a, const std::string& b)
{
    // Compares byte by byte and brings the result down to -1, 0 or 1.
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareText(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    // Bytes are compared unsigned after folding, so non-ASCII bytes sort behind ASCII. Folding to
    // lower case also puts '_' before the letters, which folding to upper case would not. When one
    // text is the start of the other, the shorter comes first.
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(AsciiLower(a[i]));
        const auto cb = static_cast<unsigned char>(AsciiLower(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(const std::string& a, const std::string& b)
{
    // Folding keeps the length, so texts of different length cannot be equal and skip the
    // comparison.
    return a.size() == b.size() && CompareText(a, b) == 0;
}

std::string AnsiQuotedStr(const std::string& s, char quote)
{
    std::string out(1, quote);
    // Quotes inside are doubled, which ExtractQuoted in the string list undoes: with a single
    // quote, it's becomes 'it''s'.
    for (char c : s) {
        out += c;
        if (c == quote)
            out += quote;
    }
    out += quote;
    return out;
}

std::string QuotedStr(const std::string& s)
{
    return AnsiQuotedStr(s, '\'');
}

std::string StringReplace(const std::string& s, const std::string& oldPattern, const std::string& newPattern,
                          unsigned flags)
{
    // An empty pattern matches everywhere without moving on, so replacing all of them would never
    // end.
    if (oldPattern.empty())
        return s;
    const bool ignoreCase = flags & rfIgnoreCase;
    // The search runs on folded copies while the output is cut from s, which keeps its original
    // case. This works because folding keeps each byte's place, so a hit in hay is the same
    // position in s.
    const std::string hay = ignoreCase ? LowerCase(s) : s;
    const std::string needle = ignoreCase ? LowerCase(oldPattern) : oldPattern;
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = hay.find(needle, pos);
        if (hit == std::string::npos)
            break;
        out.append(s, pos, hit - pos);
        out += newPattern;
        // The search goes on behind the match in the source and does not look at inserted text, so
        // replacing a with aa ends.
        pos = hit + needle.size();
        if (!(flags & rfReplaceAll))
            break;
    }
    out.append(s, pos, std::string::npos);
    return out;
}

// ---- integers --------------------------------------------------------------------------------

namespace {

// Digits after optional blanks, sign and hexadecimal prefix; the whole text must be used.
bool ParseInteger(const std::string& s, std::int64_t minValue, std::int64_t maxValue, std::int64_t& value)
{
    // Only leading spaces are skipped; a trailing one makes the parse fail. The sign comes before
    // the prefix, so "-$10" is -16, and $, x and 0x all select hexadecimal.
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    unsigned base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Nothing left after the sign or prefix, as in "", "-" or "0x", is not a number.
    if (i >= s.size())
        return false;
    // The magnitude limit: one more for the negative side of a two's complement range.
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(minValue + 1)) + 1
                                         : static_cast<std::uint64_t>(maxValue);
    // Worked out once: a division for every digit costs more than the rest of the loop.
    const std::uint64_t cutoff = limit / base;
    // For a 32-bit maximum of 2147483647 the cutoff is 214748364 and the last digit 7; on the
    // negative side the last digit is 8.
    const std::uint64_t lastDigit = limit % base;
    std::uint64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        // Tested before multiplying, so the magnitude never passes the limit and cannot wrap. A
        // hexadecimal value is held to the same limit: $FFFFFFFF is refused as a 32-bit integer
        // and does not become -1.
        if (magnitude > cutoff || (magnitude == cutoff && digit > lastDigit))
            return false;
        magnitude = magnitude * base + digit;
    }
    // The lowest 64-bit value has a magnitude one above the signed maximum, so it cannot be cast
    // and then negated. Taking one off first and subtracting it again at the end stays in range;
    // zero is set apart because its magnitude minus one would wrap.
    if (negative)
        value = magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
    else
        value = static_cast<std::int64_t>(magnitude);
    return value >= minValue && value <= maxValue;
}

[[noreturn]] void InvalidInteger(const std::string& s)
{
    throw EConvertError("'" + s + "' is not a valid integer value");
}

} // namespace

std::string IntToStr(std::int64_t value)
{
    return std::to_string(value);
}

std::string IntToHex(std::uint64_t value, int digits)
{
    // Sixteen hexadecimal digits of a 64-bit value and the closing NUL.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(value));
    std::string s = buf;
    // The digit count is a minimum and cuts nothing: 255 with 4 digits gives 00FF, with 1 digit
    // FF.
    if (static_cast<int>(s.size()) < digits)
        s.insert(0, static_cast<std::size_t>(digits) - s.size(), '0');
    return s;
}

bool TryStrToInt(const std::string& s, std::int32_t& value)
{
    std::int64_t v = 0;
    // The 32-bit bounds are enforced during parsing, so the cast below loses nothing. value is
    // written on success alone.
    if (!ParseInteger(s, INT32_MIN, INT32_MAX, v))
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

std::int32_t StrToInt(const std::string& s)
{
    std::int32_t v = 0;
    if (!TryStrToInt(s, v))
        InvalidInteger(s);
    return v;
}

std::int32_t StrToIntDef(const std::string& s, std::int32_t def)
{
    std::int32_t v = 0;
    return TryStrToInt(s, v) ? v : def;
}

bool TryStrToInt64(const std::string& s, std::int64_t& value)
{
    return ParseInteger(s, INT64_MIN, INT64_MAX, value);
}

std::int64_t StrToInt64(const std::string& s)
{
    std::int64_t v = 0;
    if (!TryStrToInt64(s, v))
        InvalidInteger(s);
    return v;
}

std::int64_t StrToInt64Def(const std::string& s, std::int64_t def)
{
    std::int64_t v = 0;
    return TryStrToInt64(s, v) ? v : def;
}

bool TryStrToBool(const std::string& s, bool& value)
{
    double d = 0;
    // Numbers are tried first, with the shared settings' decimal separator: zero is false and
    // anything else true. This reads back the "-1" and "0" of BoolToStr, while its words are
    // matched below in either case.
    if (TryStrToFloat(s, d)) {
        value = d != 0;
        return true;
    }
    if (SameText(s, "True")) {
        value = true;
        return true;
    }
    if (SameText(s, "False")) {
        value = false;
        return true;
    }
    return false;
}

bool StrToBool(const std::string& s)
{
    bool v = false;
    if (!TryStrToBool(s, v))
        throw EConvertError("'" + s + "' is not a valid boolean value");
    return v;
}

bool StrToBoolDef(const std::string& s, bool def)
{
    bool v = false;
    return TryStrToBool(s, v) ? v : def;
}

std::string BoolToStr(bool value, bool useBoolStrs)
{
    if (useBoolStrs)
        return value ? "True" : "False";
    return value ? "-1" : "0";
}

// ---- floats ----------------------------------------------------------------------------------

namespace {

char DecimalOf(const TFormatSettings& fs)
{
    // A zero separator means none is set, and '.' is used so that the digits on either side do not
    // run together.
    return fs.DecimalSeparator ? fs.DecimalSeparator : '.';
}

std::string NonFinite(double value)
{
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

std::string ReplaceDecimalPoint(std::string s, char decimal)
{
    // std::to_chars writes '.' whatever the locale, so the one decimal point is swapped here.
    if (auto p = s.find('.'); p != std::string::npos)
        s[p] = decimal;
    return s;
}

// General format with `precision` significant digits: exponent form "1E20" / "1E-5" outside
// the range %g would print in fixed form.
std::string GeneralFloat(double value, int precision, char decimal)
{
    if (!std::isfinite(value))
        return NonFinite(value);
    // Also catches negative zero, which would otherwise print with a minus sign.
    if (value == 0)
        return "0";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
    std::string s(buf, r.ptr);
    const auto e = s.find('e');
    if (e != std::string::npos) {
        std::string mantissa = s.substr(0, e);
        // std::to_chars writes a signed exponent of at least two digits; passing it through an
        // integer drops the plus sign and the leading zero, so 1e+20 becomes 1E20 and 1e-05
        // becomes 1E-5.
        const int exponent = std::atoi(s.c_str() + e + 1);
        s = mantissa + "E" + std::to_string(exponent);
    }
    return ReplaceDecimalPoint(s, decimal);
}

// Fixed point, rounding half away from zero on the shortest decimal digits that identify the
// value (2.25 gives 2.3 at one decimal, as users of money amounts expect).
std::string FixedFloat(double value, int decimals, char decimal)
{
    if (!std::isfinite(value))
        return NonFinite(value);
    // Decimals outside 0 to 18 are pulled to the nearer bound, so asking for 30 gives 18.
    decimals = std::clamp(decimals, 0, 18);
    const bool negative = std::signbit(value);
    std::string digits = "0";
    int exp10 = 1; // value = 0.digits * 10^exp10
    if (value != 0) {
        char buf[64];
        // Without a precision argument std::to_chars gives the shortest digits that read back as
        // the same value. 2.25 comes as 2.25e+00, leaving the digits 225 and exp10 1.
        const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
        const std::string sci(buf, r.ptr);
        const auto e = sci.find('e');
        digits.clear();
        for (std::size_t i = 0; i < e; ++i)
            if (sci[i] != '.')
                digits += sci[i];
        exp10 = std::atoi(sci.c_str() + e + 1) + 1;
    }
    // The number of digits that survive rounding. For 2.25 at one decimal it is 2: the digit at
    // index 2 is 5, so 22 is rounded up to 23 and laid out as 2.3.
    const int keep = exp10 + decimals;
    // The first significant digit lies more than one place behind the last decimal shown, so the
    // value rounds to zero: 0.001 at one decimal has a keep of -1.
    if (keep < 0) {
        digits = "0";
        exp10 = 1;
    } else if (keep < static_cast<int>(digits.size())) {
        const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
        digits.resize(static_cast<std::size_t>(keep));
        if (up) {
            // Carries through trailing nines. 9.96 at one decimal keeps 99, which turns into 00;
            // the carry then runs off the front, so a 1 is inserted and exp10 grows, giving 10.0.
            // With keep 0 the same path turns 0.05 at one decimal into 0.1.
            int i = keep - 1;
            while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9')
                digits[static_cast<std::size_t>(i--)] = '0';
            if (i >= 0)
                ++digits[static_cast<std::size_t>(i)];
            else {
                digits.insert(0, 1, '1');
                ++exp10;
            }
        }
        // All digits were cut without rounding up, as with 0.04 at one decimal; the layout below
        // needs at least one digit.
        if (digits.empty()) {
            digits = "0";
            exp10 = 1;
        }
    }
    // Lay out the digits: integer part, then exactly `decimals` decimals.
    std::string intPart;
    std::string fracPart;
    if (exp10 > 0) {
        for (int i = 0; i < exp10; ++i)
            intPart += i < static_cast<int>(digits.size()) ? digits[static_cast<std::size_t>(i)] : '0';
        for (int i = 0; i < decimals; ++i) {
            const int idx = exp10 + i;
            fracPart += idx < static_cast<int>(digits.size()) ? digits[static_cast<std::size_t>(idx)] : '0';
        }
    } else {
        intPart = "0";
        for (int i = 0; i < decimals; ++i) {
            // For 0.05 at two decimals exp10 is -1, so index -1 gives a zero and index 0 the 5.
            const int idx = i + exp10; // digits start after -exp10 zeros
            fracPart += (idx >= 0 && idx < static_cast<int>(digits.size())) ? digits[static_cast<std::size_t>(idx)] : '0';
        }
    }
    const std::size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    // The sign is left out when the rounded result is zero, so -0.001 at two decimals shows 0.00.
    const bool zero = intPart == "0" && fracPart.find_first_not_of('0') == std::string::npos;
    std::string out = (negative && !zero) ? "-" : "";
    out += intPart;
    if (decimals > 0)
        out += decimal + fracPart;
    return out;
}

std::string WithThousands(const std::string& fixed, char decimal, char thousands)
{
    if (!thousands)
        return fixed;
    // The sign is set aside so that no separator can follow it, and grouping stops at the decimal
    // separator.
    std::size_t start = (fixed.size() && fixed[0] == '-') ? 1 : 0;
    std::size_t end = fixed.find(decimal);
    if (end == std::string::npos)
        end = fixed.size();
    std::string out = fixed.substr(0, start);
    for (std::size_t i = start; i < end; ++i) {
        out += fixed[i];
        // A separator goes in wherever a multiple of three digits is still to come: -1234567.89
        // gives -1,234,567.89. INF and NAN have three letters and so gain none.
        const std::size_t left = end - i - 1;
        if (left > 0 && left % 3 == 0)
            out += thousands;
    }
    out += fixed.substr(end);
    return out;
}

std::string ScientificFloat(double value, int precision, char decimal)
{
    if (!std::isfinite(value))
        return NonFinite(value);
    char buf[64];
    // precision counts significant digits but std::to_chars wants the digits after the point,
    // hence one less; the floor keeps it from going negative.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific,
                                 std::max(precision, 1) - 1);
    std::string s(buf, r.ptr);
    const auto e = s.find('e');
    const int exponent = std::atoi(s.c_str() + e + 1);
    char ex[16];
    // The exponent carries a sign and at least three digits: 1234.5 at precision 5 gives
    // 1.2345E+003.
    std::snprintf(ex, sizeof ex, "E%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return ReplaceDecimalPoint(s.substr(0, e), decimal) + ex;
}

} // namespace

std::string FloatToStr(double value)
{
    return FloatToStr(value, FormatSettings());
}

std::string FloatToStr(double value, const TFormatSettings& fs)
{
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3. A text
    // written this way does not always read back as the identical double.
    return GeneralFloat(value, 15, DecimalOf(fs));
}

std::string FloatToStrFixed(double value, int decimals, const TFormatSettings& fs)
{
    return FixedFloat(value, decimals, DecimalOf(fs));
}

bool TryStrToFloat(const std::string& s, double& value, const TFormatSettings& fs)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    // The number is rebuilt in the form std::from_chars accepts: '.' as the decimal point and no
    // leading plus sign. With ',' as separator, " 1,5E3 " becomes 1.5e3 and gives 1500.
    std::string plain;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-')
            plain += '-';
        ++i;
    }
    bool digits = false;
    bool decimal = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            plain += c;
            digits = true;
        } else if (c == fs.DecimalSeparator && c != '\0' && !decimal) {
            plain += '.';
            decimal = true;
        } else {
            break;
        }
    }
    // One digit on either side of the separator is enough, so with '.' both "5." and ".5" pass and
    // "." does not. Thousands separators, INF and NAN are refused.
    if (!digits)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            plain += s[i++];
        bool expDigits = false;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            plain += s[i++];
            expDigits = true;
        }
        if (!expDigits)
            return false;
    }
    while (i < s.size() && s[i] == ' ')
        ++i;
    if (i != s.size())
        return false;
    double v = 0;
    const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    // Also fails on a value outside the range of a double, such as 1e999. value is not touched in
    // that case.
    if (r.ec != std::errc() || r.ptr != plain.data() + plain.size())
        return false;
    value = v;
    return true;
}

bool TryStrToFloat(const std::string& s, double& value)
{
    return TryStrToFloat(s, value, FormatSettings());
}

double StrToFloat(const std::string& s, const TFormatSettings& fs)
{
    double v = 0;
    if (!TryStrToFloat(s, v, fs))
        throw EConvertError("'" + s + "' is not a valid floating point value");
    return v;
}

double StrToFloat(const std::string& s)
{
    return StrToFloat(s, FormatSettings());
}

double StrToFloatDef(const std::string& s, double def, const TFormatSettings& fs)
{
    double v = 0;
    return TryStrToFloat(s, v, fs) ? v : def;
}

double StrToFloatDef(const std::string& s, double def)
{
    return StrToFloatDef(s, def, FormatSettings());
}

// ---- Format ----------------------------------------------------------------------------------

std::string Format(const std::string& format, std::initializer_list<FormatArg> args)
{
    return Format(format, args, FormatSettings());
}

std::string Format(const std::string& format, std::initializer_list<FormatArg> args, const TFormatSettings& fs)
{
    // Collects pointers so that arguments can be picked by index. They stay valid because the
    // argument list outlives this call.
    const std::vector<const FormatArg*> list = [&] {
        std::vector<const FormatArg*> v;
        for (const FormatArg& a : args)
            v.push_back(&a);
        return v;
    }();
    const auto invalid = [&]() -> EConvertError {
        return EConvertError("Format '" + format + "' invalid or incompatible with argument");
    };
    // The index of the next argument, shared by plain items, '*' widths and explicit indexes.
    // Running past the last argument raises.
    std::size_t next = 0;
    const auto take = [&]() -> const TFormatArg& {
        if (next >= list.size())
            throw invalid();
        return list[next++]->value;
    };
    const auto takeInt = [&]() -> std::int64_t {
        const TFormatArg& a = take();
        if (auto* i = std::get_if<std::int64_t>(&a))
            return *i;
        if (auto* u = std::get_if<std::uint64_t>(&a))
            return zv::CheckedCast<std::int64_t>(*u);
        throw invalid();
    };

    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (++i >= format.size())
            throw invalid();
        if (format[i] == '%') {
            out += '%';
            continue;
        }
        // [index:] [-] [width] [.precision] type
        std::size_t j = i;
        // The digits are an argument index only if a colon follows; otherwise i stays put and they
        // are read again as the width. "%1:s %0:s" with a and b gives "b a", and later items
        // without an index continue from the one chosen here.
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
            ++j;
        if (j < format.size() && format[j] == ':' && j > i) {
            next = static_cast<std::size_t>(std::stoul(format.substr(i, j - i)));
            i = j + 1;
        }
        bool left = false;
        if (i < format.size() && format[i] == '-') {
            left = true;
            ++i;
        }
        // Reads a width or precision, leaving -1 when there is none. A '*' takes the number from
        // the arguments, before the value it applies to.
        const auto readNumber = [&](int& n) {
            n = -1;
            if (i < format.size() && format[i] == '*') {
                n = static_cast<int>(takeInt());
                ++i;
                return;
            }
            std::size_t k = i;
            while (k < format.size() && std::isdigit(static_cast<unsigned char>(format[k])))
                ++k;
            if (k > i)
                n = std::stoi(format.substr(i, k - i));
            i = k;
        };
        int width = -1;
        int precision = -1;
        readNumber(width);
        if (i < format.size() && format[i] == '.') {
            ++i;
            readNumber(precision);
            // A point without a number means precision 0, which differs from no precision at all:
            // %.f shows no decimals, %f shows two.
            if (precision < 0)
                precision = 0;
        }
        if (i >= format.size())
            throw invalid();
        const char type = AsciiLower(format[i]);
        std::string piece;
        const TFormatArg* arg = nullptr;
        switch (type) {
        case 'd': case 'u': case 'x': {
            arg = &take();
            std::string digits;
            bool negative = false;
            if (auto* s = std::get_if<std::int64_t>(arg)) {
                if (type == 'd') {
                    // The minus sign is split off so that the precision pads the digits alone:
                    // %.4d with -5 gives -0005.
                    negative = *s < 0;
                    digits = std::to_string(*s);
                    if (negative)
                        digits.erase(0, 1);
                } else {
                    // %u and %x show the two's complement bits of a negative number, so -1 in
                    // hexadecimal is sixteen F digits.
                    const auto u = static_cast<std::uint64_t>(*s);
                    digits = type == 'x' ? IntToHex(u, 0) : std::to_string(u);
                }
            } else if (auto* u = std::get_if<std::uint64_t>(arg)) {
                digits = type == 'x' ? IntToHex(*u, 0) : std::to_string(*u);
            } else {
                throw invalid();
            }
            if (precision > static_cast<int>(digits.size()))
                digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
            piece = (negative ? "-" : "") + digits;
            break;
        }
        case 'f': case 'g': case 'e': case 'n': {
            // Integers are accepted for the floating types and converted, whereas a floating value
            // given to %d, %u or %x raises.
            arg = &take();
            double v;
            if (auto* d = std::get_if<double>(arg))
                v = *d;
            else if (auto* s = std::get_if<std::int64_t>(arg))
                v = static_cast<double>(*s);
            else if (auto* u = std::get_if<std::uint64_t>(arg))
                v = static_cast<double>(*u);
            else
                throw invalid();
            const char dec = DecimalOf(fs);
            if (type == 'f')
                piece = FixedFloat(v, precision < 0 ? 2 : precision, dec);
            else if (type == 'n')
                piece = WithThousands(FixedFloat(v, precision < 0 ? 2 : precision, dec), dec, fs.ThousandSeparator);
            else if (type == 'g')
                piece = GeneralFloat(v, precision <= 0 ? 15 : precision, dec);
            else
                piece = ScientificFloat(v, precision < 0 ? 15 : precision, dec);
            break;
        }
        case 's': {
            arg = &take();
            if (auto* s = std::get_if<std::string>(arg))
                piece = *s;
            else
                throw invalid();
            // For text the precision is a maximum length counted in bytes.
            if (precision >= 0 && static_cast<std::size_t>(precision) < piece.size())
                piece.resize(static_cast<std::size_t>(precision));
            break;
        }
        default:
            throw invalid();
        }
        // The width is a minimum: shorter pieces are filled with blanks on the left, or on the
        // right after '-', and longer ones are kept whole.
        if (width > static_cast<int>(piece.size())) {
            const std::string pad(static_cast<std::size_t>(width) - piece.size(), ' ');
            piece = left ? piece + pad : pad + piece;
        }
        out += piece;
    }
    return out;
}

// ---- date and time ---------------------------------------------------------------------------

namespace {

constexpr std::int64_t DateDelta = 693594; // days from 0001-01-01 to 1899-12-30
// The first index is 1 for a leap year, the second is the month minus one.
constexpr int MonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                  {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Whole days since 0001-01-01 (that day being 1) and milliseconds of the day, after rounding
// the value to whole milliseconds.
struct TTimeStamp {
    std::int64_t date;
    std::int64_t time;
};

TTimeStamp ToTimeStamp(TDateTime dt)
{
    // NaN and infinities have no whole number of milliseconds. The bound lies a little above
    // 9999-12-31, which is day 2958465, and keeps the product below far inside 64 bits.
    if (!std::isfinite(dt) || std::fabs(dt) > 3e6)
        throw EConvertError("Invalid date/time value");
    // Rounding comes before the split, so a value a fraction of a millisecond short of midnight
    // moves to the next day instead of showing 24 hours. The remainder is made positive because
    // negative dates store their time away from zero: -1.25 is 06:00 on 1899-12-29.
    const auto ms = static_cast<std::int64_t>(std::llround(dt * static_cast<double>(MSecsPerDay)));
    return TTimeStamp{ms / MSecsPerDay + DateDelta, std::llabs(ms % MSecsPerDay)};
}

void DecodeDays(std::int64_t t, int& year, int& month, int& day)
{
    // Days before 0001-01-01 have no calendar date here and come back as zeros.
    if (t <= 0) {
        year = month = day = 0;
        return;
    }
    --t;
    // The day count is peeled off in cycles of 400, 100, 4 and 1 years, of 146097, 36524, 1461 and
    // 365 days. It is made zero-based first so that the divisions land in the right cycle.
    constexpr std::int64_t D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
    std::int64_t y = 1;
    y += (t / D400) * 400;
    t %= D400;
    std::int64_t i = t / D100;
    std::int64_t d = t % D100;
    // The last day of a 400-year cycle divides into a fifth century that does not exist. For
    // 2000-12-31 the remainder 146096 gives 4 centuries and 0 days, which is turned back into 3
    // centuries and 36524 days.
    if (i == 4) {
        --i;
        d += D100;
    }
    y += i * 100;
    y += (d / D4) * 4;
    d %= D4;
    i = d / D1;
    d %= D1;
    // The same correction for the leap day at the end of a four-year group, which would otherwise
    // start a fifth year.
    if (i == 4) {
        --i;
        d += D1;
    }
    y += i;
    const bool leap = IsLeapYear(static_cast<int>(y));
    int m = 0;
    // d is now the zero-based day of the year, so the loop stops within December at the latest.
    while (d >= MonthDays[leap][m]) {
        d -= MonthDays[leap][m];
        ++m;
    }
    year = static_cast<int>(y);
    month = m + 1;
    day = static_cast<int>(d) + 1;
}

} // namespace

bool IsLeapYear(int year)
{
    // 1900 is not a leap year, 2000 and 2024 are.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month)
{
    if (month < 1 || month > 12)
        throw EConvertError("Invalid month " + std::to_string(month));
    return MonthDays[IsLeapYear(year)][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date)
{
    // The month has to be checked before it indexes the table in the next test.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    if (day > MonthDays[IsLeapYear(year)][month - 1])
        return false;
    std::int64_t days = day;
    for (int m = 0; m < month - 1; ++m)
        days += MonthDays[IsLeapYear(year)][m];
    const std::int64_t y = year - 1;
    // Counts the days of the full years before, with their leap days, then those of this year. For
    // 2000-01-01 that is 729635 + 499 - 19 + 4 + 1 = 730120, and less DateDelta the result is
    // 36526. DecodeDays is the inverse.
    date = static_cast<double>(y * 365 + y / 4 - y / 100 + y / 400 + days - DateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime d = 0;
    if (!TryEncodeDate(year, month, day, d))
        throw EConvertError("Invalid argument to date encode");
    return d;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time)
{
    if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
        return false;
    // The fields are put together as whole milliseconds and divided once, so the result carries
    // one rounding. The long long factor keeps the sum out of int arithmetic.
    time = static_cast<double>(((hour * 60LL + min) * 60 + sec) * 1000 + msec) / static_cast<double>(MSecsPerDay);
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime t = 0;
    if (!TryEncodeTime(hour, min, sec, msec, t))
        throw EConvertError("Invalid argument to time encode");
    return t;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec)
{
    const TDateTime d = EncodeDate(year, month, day);
    const TDateTime t = EncodeTime(hour, min, sec, msec);
    // Before 1899-12-30 the time is subtracted, so the whole part still names the day: 06:00 on
    // day -1 is -1.25. ToTimeStamp reads it back the same way.
    return d < 0 ? d - t : d + t;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day)
{
    DecodeDays(ToTimeStamp(dt).date, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec)
{
    std::int64_t ms = ToTimeStamp(dt).time;
    hour = static_cast<int>(ms / 3600000);
    ms %= 3600000;
    min = static_cast<int>(ms / 60000);
    ms %= 60000;
    sec = static_cast<int>(ms / 1000);
    msec = static_cast<int>(ms % 1000);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec)
{
    DecodeDate(dt, year, month, day);
    DecodeTime(dt, hour, min, sec, msec);
}

int DayOfWeek(TDateTime dt)
{
    // Day 1, 0001-01-01, was a Monday and gives 2, so Sunday is 1 and Saturday 7.
    return static_cast<int>(ToTimeStamp(dt).date % 7) + 1;
}

TDateTime DateOf(TDateTime dt)
{
    return std::trunc(dt);
}

TDateTime TimeOf(TDateTime dt)
{
    // The absolute value makes -1.25 give 0.25, as the fraction of a negative date is stored away
    // from zero.
    return std::fabs(dt - std::trunc(dt));
}

TDateTime IncDay(TDateTime dt, double days)
{
    return dt + days;
}

TDateTime IncHour(TDateTime dt, double hours)
{
    return (dt * HoursPerDay + hours) / HoursPerDay;
}

TDateTime IncMinute(TDateTime dt, double minutes)
{
    return (dt * MinsPerDay + minutes) / MinsPerDay;
}

TDateTime IncSecond(TDateTime dt, double seconds)
{
    return (dt * SecsPerDay + seconds) / SecsPerDay;
}

TDateTime IncMilliSecond(TDateTime dt, double msecs)
{
    return (dt * static_cast<double>(MSecsPerDay) + msecs) / static_cast<double>(MSecsPerDay);
}

std::int64_t MilliSecondsBetween(TDateTime a, TDateTime b)
{
    // Both values are rounded to milliseconds before subtracting, so noise in the doubles does not
    // cost a unit. The coarser functions below then cut off: 1999 milliseconds are 1 second.
    return std::llabs(std::llround(a * static_cast<double>(MSecsPerDay)) - std::llround(b * static_cast<double>(MSecsPerDay)));
}

std::int64_t SecondsBetween(TDateTime a, TDateTime b)
{
    return MilliSecondsBetween(a, b) / 1000;
}

std::int64_t MinutesBetween(TDateTime a, TDateTime b)
{
    return MilliSecondsBetween(a, b) / 60000;
}

TDateTime Now()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    const time_t secs = tv.tv_sec;
    localtime_r(&secs, &local);
    // localtime_r counts years from 1900 and months from 0. The second may be 60 during a leap
    // second, which EncodeTime refuses, so it is held at 59.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          std::min(local.tm_sec, 59), static_cast<int>(tv.tv_usec / 1000));
}

TDateTime Date()
{
    return DateOf(Now());
}

TDateTime Time()
{
    return TimeOf(Now());
}

// ---- FormatDateTime --------------------------------------------------------------------------

namespace {

std::string Pad(int value, int width)
{
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

bool StartsWithNoCase(const std::string& s, std::size_t pos, const char* word)
{
    const std::size_t n = std::strlen(word);
    // The length test comes first, as substr would raise if pos lay beyond the end and would give
    // a shorter piece near it.
    return s.size() >= pos + n && SameText(s.substr(pos, n), word);
}

// Whether an am/pm marker follows outside quotes: the hour is then shown on a 12-hour clock.
bool TwelveHourMarkerAhead(const std::string& f, std::size_t pos)
{
    // Holds the quote character that opened the current literal, or 0 outside one, so an a/p
    // inside quoted text does not switch the clock.
    char quote = 0;
    for (std::size_t i = pos; i < f.size(); ++i) {
        const char c = f[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == 'a' || c == 'A') {
            if (StartsWithNoCase(f, i, "am/pm") || StartsWithNoCase(f, i, "a/p") || StartsWithNoCase(f, i, "ampm"))
                return true;
        }
    }
    return false;
}

void AppendFormat(std::string& out, const std::string& f, TDateTime dt, const TFormatSettings& fs, int depth)
{
    if (depth > 2)
        return; // a format naming itself (through ShortDateFormat) must not recurse forever
    int year, month, day, hour, min, sec, msec;
    DecodeDateTime(dt, year, month, day, hour, min, sec, msec);
    // Remembers the last letter token across separators. An M after an H means minutes, so in
    // "yyyy-mm-dd hh:mm" the first mm is the month and the second the minutes. Quoted text is
    // skipped in one step and does not alter it.
    char lastToken = ' ';
    std::size_t i = 0;
    // Length of the run of the same letter from i, in either case; it selects the form, and i is
    // then moved past the run.
    const auto count = [&](char up) {
        std::size_t n = 1;
        while (i + n < f.size() && AsciiUpper(f[i + n]) == up)
            ++n;
        return n;
    };
    while (i < f.size()) {
        const char c = f[i];
        char token = AsciiUpper(c);
        if (token >= 'A' && token <= 'Z') {
            if (token == 'M' && lastToken == 'H')
                token = 'N';
            lastToken = token;
        }
        switch (token) {
        case 'Y': {
            const std::size_t n = count('Y');
            // One or two letters give the two-digit year, three or more at least four digits: 2005
            // shows as 05 or 2005.
            out += n <= 2 ? Pad(year % 100, 2) : Pad(year, 4);
            i += n;
            break;
        }
        case 'M': {
            const std::size_t n = count('M');
            if (n == 1)
                out += std::to_string(month);
            else if (n == 2)
                out += Pad(month, 2);
            else if (n == 3)
                out += fs.ShortMonthNames[static_cast<std::size_t>(month - 1)];
            else
                out += fs.LongMonthNames[static_cast<std::size_t>(month - 1)];
            i += n;
            break;
        }
        case 'D': {
            const std::size_t n = count('D');
            const auto dow = static_cast<std::size_t>(DayOfWeek(dt) - 1);
            switch (n) {
            case 1: out += std::to_string(day); break;
            case 2: out += Pad(day, 2); break;
            case 3: out += fs.ShortDayNames[dow]; break;
            case 4: out += fs.LongDayNames[dow]; break;
            // Five letters insert the whole short date format and six or more the long one;
            // DateToStr is built on the five-letter form.
            case 5: AppendFormat(out, fs.ShortDateFormat, dt, fs, depth + 1); break;
            default: AppendFormat(out, fs.LongDateFormat, dt, fs, depth + 1); break;
            }
            i += n;
            break;
        }
        case 'H': {
            const std::size_t n = count('H');
            int h = hour;
            // The marker is looked for behind the hour, anywhere in the rest of the format. On the
            // 12-hour clock 0 shows as 12 and 13 as 1.
            if (TwelveHourMarkerAhead(f, i + n)) {
                h = hour % 12;
                if (h == 0)
                    h = 12;
            }
            out += n == 1 ? std::to_string(h) : Pad(h, 2);
            i += n;
            break;
        }
        case 'N': {
            // Counts 'M' as well: "hh:mm" shows minutes.
            std::size_t n = 1;
            while (i + n < f.size() && (AsciiUpper(f[i + n]) == 'N' || AsciiUpper(f[i + n]) == 'M'))
                ++n;
            out += n == 1 ? std::to_string(min) : Pad(min, 2);
            i += n;
            break;
        }
        case 'S': {
            const std::size_t n = count('S');
            out += n == 1 ? std::to_string(sec) : Pad(sec, 2);
            i += n;
            break;
        }
        case 'Z': {
            const std::size_t n = count('Z');
            out += n == 1 ? std::to_string(msec) : Pad(msec, 3);
            i += n;
            break;
        }
        case 'T': {
            const std::size_t n = count('T');
            // One letter inserts the short time format, more insert the long one, which is what
            // TimeToStr uses.
            AppendFormat(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, fs, depth + 1);
            i += n;
            break;
        }
        case 'C': {
            const std::size_t n = count('C');
            AppendFormat(out, fs.ShortDateFormat, dt, fs, depth + 1);
            // The time is left out at exactly midnight, so a plain date prints without zeros
            // behind it.
            if (hour != 0 || min != 0 || sec != 0 || msec != 0) {
                out += ' ';
                AppendFormat(out, fs.LongTimeFormat, dt, fs, depth + 1);
            }
            i += n;
            break;
        }
        case 'A': {
            if (StartsWithNoCase(f, i, "am/pm")) {
                // For am/pm and a/p the output is cut from the format itself and so keeps its
                // letter case: "AM/PM" gives PM where "am/pm" gives pm. The form without a slash
                // uses the texts of the settings.
                out += hour >= 12 ? f.substr(i + 3, 2) : f.substr(i, 2);
                i += 5;
            } else if (StartsWithNoCase(f, i, "a/p")) {
                out += hour >= 12 ? f[i + 2] : f[i];
                i += 3;
            } else if (StartsWithNoCase(f, i, "ampm")) {
                out += hour >= 12 ? fs.TimePMString : fs.TimeAMString;
                i += 4;
            } else {
                out += c;
                ++i;
            }
            break;
        }
        case '/':
            // A zero separator prints nothing at all, not a NUL character.
            if (fs.DateSeparator)
                out += fs.DateSeparator;
            ++i;
            break;
        case ':':
            if (fs.TimeSeparator)
                out += fs.TimeSeparator;
            ++i;
            break;
        case '\'':
        case '"': {
            // Copies the literal without its quotes. One that is not closed runs to the end of the
            // format.
            const std::size_t close = f.find(c, i + 1);
            const std::size_t end = close == std::string::npos ? f.size() : close;
            out.append(f, i + 1, end - i - 1);
            i = close == std::string::npos ? f.size() : close + 1;
            break;
        }
        default:
            out += c;
            ++i;
            break;
        }
    }
}

} // namespace

std::string FormatDateTime(const std::string& format, TDateTime dt, const TFormatSettings& fs)
{
    std::string out;
    // An empty format stands for c, the short date followed by the long time.
    AppendFormat(out, format.empty() ? std::string("c") : format, dt, fs, 0);
    return out;
}

std::string FormatDateTime(const std::string& format, TDateTime dt)
{
    return FormatDateTime(format, dt, FormatSettings());
}

std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs)
{
    return FormatDateTime("c", dt, fs);
}

std::string DateTimeToStr(TDateTime dt)
{
    return DateTimeToStr(dt, FormatSettings());
}

std::string DateToStr(TDateTime dt, const TFormatSettings& fs)
{
    return FormatDateTime("ddddd", dt, fs);
}

std::string DateToStr(TDateTime dt)
{
    return DateToStr(dt, FormatSettings());
}

std::string TimeToStr(TDateTime dt, const TFormatSettings& fs)
{
    return FormatDateTime("tt", dt, fs);
}

std::string TimeToStr(TDateTime dt)
{
    return TimeToStr(dt, FormatSettings());
}

// ---- date and time parsing -------------------------------------------------------------------

namespace {

enum class DateOrder { MDY, DMY, YMD };

DateOrder GetDateOrder(const std::string& format)
{
    // The first day, month or year letter decides: "dd.mm.yyyy" gives DMY and "yyyy-mm-dd" YMD. A
    // format with none of them counts as month first.
    for (char c : format) {
        switch (AsciiUpper(c)) {
        case 'D': return DateOrder::DMY;
        case 'M': return DateOrder::MDY;
        case 'Y': return DateOrder::YMD;
        default: break;
        }
    }
    return DateOrder::MDY;
}

// A cursor over a text that it refers to and does not copy, so the text must outlive it. Each
// reader moves past what it accepted and reports whether it matched; Number and Char also skip
// leading blanks, even when they then fail.
struct Scanner {
    const std::string& s;
    std::size_t pos = 0;

    bool AtEnd() const { return pos >= s.size(); }
    void Blanks()
    {
        while (pos < s.size() && s[pos] == ' ')
            ++pos;
    }
    // Up to four digits' worth: reading stops once the number reaches 1000.
    bool Number(int& value, int& length)
    {
        Blanks();
        std::size_t i = pos;
        int n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 1000) {
            n = n * 10 + (s[i] - '0');
            ++i;
        }
        if (i == pos)
            return false;
        // The length counts leading zeros, which lets ScanDate tell the year 0024 from the short
        // year 24.
        length = static_cast<int>(i - pos);
        value = n;
        pos = i;
        return true;
    }
    bool Char(char c)
    {
        Blanks();
        // A separator set to zero matches nothing, so a text that needs it does not parse.
        if (c != '\0' && pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    // Compared in place, ASCII letters in either case: times are read for every article of a
    // page, and this runs up to four times per time.
    bool Word(std::string_view w)
    {
        // An empty word must not match: a locale without am/pm texts would otherwise make every
        // time a morning one. pos does not pass the end, so the subtraction cannot wrap, and on a
        // mismatch it stays where it was.
        if (w.empty() || s.size() - pos < w.size())
            return false;
        for (std::size_t i = 0; i < w.size(); ++i)
            if (AsciiLower(s[pos + i]) != AsciiLower(w[i]))
                return false;
        pos += w.size();
        return true;
    }
};

int CurrentYear()
{
    int y, m, d;
    DecodeDate(Now(), y, m, d);
    return y;
}

bool ScanDate(Scanner& sc, const TFormatSettings& fs, TDateTime& date)
{
    // Only the order is taken from the short date format; the separator comes from its own
    // setting. At least two numbers with a separator between them are required.
    const DateOrder order = GetDateOrder(fs.ShortDateFormat);
    int n1, n2, n3, l1, l2, l3;
    if (!(sc.Number(n1, l1) && sc.Char(fs.DateSeparator) && sc.Number(n2, l2)))
        return false;
    int y, m, d;
    if (sc.Char(fs.DateSeparator)) {
        if (!sc.Number(n3, l3))
            return false;
        int yearLen;
        switch (order) {
        case DateOrder::MDY: y = n3; yearLen = l3; m = n1; d = n2; break;
        case DateOrder::DMY: y = n3; yearLen = l3; m = n2; d = n1; break;
        default: y = n1; yearLen = l1; m = n2; d = n3; break;
        }
        // Years of one or two digits are placed in the hundred years that start window years
        // before now. In 2025 with a window of 50 the base is 1975: 80 becomes 1980, while 24
        // first becomes 1924, lies below the base and moves to 2024.
        if (yearLen <= 2) {
            const int centuryBase = CurrentYear() - fs.TwoDigitYearCenturyWindow;
            y += centuryBase / 100 * 100;
            if (fs.TwoDigitYearCenturyWindow > 0 && y < centuryBase)
                y += 100;
        }
    } else {
        // Without a third number the current year is used, and the two numbers are day and month,
        // or month and day unless the format starts with the day.
        y = CurrentYear();
        if (order == DateOrder::DMY) {
            d = n1;
            m = n2;
        } else {
            m = n1;
            d = n2;
        }
    }
    // A closing separator is accepted, as in "15.1.", and blanks are skipped so that ScanTime can
    // start at the time.
    sc.Char(fs.DateSeparator);
    sc.Blanks();
    // Impossible dates such as 31 April read well so far and are refused here.
    return TryEncodeDate(y, m, d, date);
}

bool ScanTime(Scanner& sc, const TFormatSettings& fs, TDateTime& time)
{
    int baseHour = -1;
    // The marker may stand before the time or after it. The locale's own text is tried first, then
    // plain AM and PM.
    if (sc.Word(fs.TimeAMString) || sc.Word("AM"))
        baseHour = 0;
    else if (sc.Word(fs.TimePMString) || sc.Word("PM"))
        baseHour = 12;
    if (baseHour >= 0)
        sc.Blanks();
    int hour, minute = 0, sec = 0, msec = 0, len;
    // The hour alone is enough; minutes, seconds and milliseconds stay 0 when absent. Once a
    // separator has been read, though, a number must follow it.
    if (!sc.Number(hour, len))
        return false;
    if (sc.Char(fs.TimeSeparator)) {
        if (!sc.Number(minute, len))
            return false;
        if (sc.Char(fs.TimeSeparator)) {
            if (!sc.Number(sec, len))
                return false;
            if (sc.Char(fs.DecimalSeparator) && !sc.Number(msec, len))
                return false;
        }
    }
    if (baseHour < 0) {
        sc.Blanks();
        if (sc.Word(fs.TimeAMString) || sc.Word("AM"))
            baseHour = 0;
        else if (sc.Word(fs.TimePMString) || sc.Word("PM"))
            baseHour = 12;
    }
    if (baseHour >= 0) {
        // With a marker the hour must be 1 to 12. Twelve counts as 0 before the half day is added,
        // so 12 AM is 0 and 12 PM is 12.
        if (hour == 0 || hour > 12)
            return false;
        if (hour == 12)
            hour = 0;
        hour += baseHour;
    }
    sc.Blanks();
    return TryEncodeTime(hour, minute, sec, msec, time);
}

} // namespace

bool TryStrToDate(const std::string& s, TDateTime& value, const TFormatSettings& fs)
{
    Scanner sc{s};
    TDateTime d = 0;
    // The whole text has to be used up. value is written on success alone, so the caller's value
    // survives a failure.
    if (!ScanDate(sc, fs, d) || !sc.AtEnd())
        return false;
    value = d;
    return true;
}

bool TryStrToTime(const std::string& s, TDateTime& value, const TFormatSettings& fs)
{
    Scanner sc{s};
    TDateTime t = 0;
    if (!ScanTime(sc, fs, t) || !sc.AtEnd())
        return false;
    value = t;
    return true;
}

bool TryStrToDateTime(const std::string& s, TDateTime& value, const TFormatSettings& fs)
{
    Scanner sc{s};
    TDateTime d = 0;
    TDateTime t = 0;
    // A text that does not start with a date may be a time alone, so it is read again from the
    // beginning by TryStrToTime. Its result has no date part, which means day 0.
    if (!ScanDate(sc, fs, d))
        return TryStrToTime(s, value, fs);
    // Ending right after the date is fine and means midnight; anything else there must be one
    // complete time.
    if (!sc.AtEnd() && !(ScanTime(sc, fs, t) && sc.AtEnd()))
        return TryStrToTime(s, value, fs);
    // The time goes away from zero for negative dates, the same rule as in EncodeDateTime.
    value = d >= 0 ? d + t : d - t;
    return true;
}

TDateTime StrToDate(const std::string& s, const TFormatSettings& fs)
{
    TDateTime v = 0;
    if (!TryStrToDate(s, v, fs))
        throw EConvertError("'" + s + "' is not a valid date");
    return v;
}

TDateTime StrToDate(const std::string& s)
{
    return StrToDate(s, FormatSettings());
}

TDateTime StrToTime(const std::string& s, const TFormatSettings& fs)
{
    TDateTime v = 0;
    if (!TryStrToTime(s, v, fs))
        throw EConvertError("'" + s + "' is not a valid time");
    return v;
}

TDateTime StrToTime(const std::string& s)
{
    return StrToTime(s, FormatSettings());
}

TDateTime StrToDateTime(const std::string& s, const TFormatSettings& fs)
{
    TDateTime v = 0;
    if (!TryStrToDateTime(s, v, fs))
        throw EConvertError("'" + s + "' is not a valid date and time");
    return v;
}

TDateTime StrToDateTime(const std::string& s)
{
    return StrToDateTime(s, FormatSettings());
}

TDateTime StrToDateTimeDef(const std::string& s, TDateTime def, const TFormatSettings& fs)
{
    TDateTime v = 0;
    return TryStrToDateTime(s, v, fs) ? v : def;
}

TDateTime StrToDateTimeDef(const std::string& s, TDateTime def)
{
    return StrToDateTimeDef(s, def, FormatSettings());
}

// ---- files -----------------------------------------------------------------------------------

std::string IncludeTrailingPathDelimiter(const std::string& path)
{
    // An empty path also gets the delimiter and so becomes the root directory.
    if (!path.empty() && path.back() == PathDelim)
        return path;
    return path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& path)
{
    // Removes one delimiter at most, and the root turns into an empty string, a case
    // ForceDirectories handles.
    if (!path.empty() && path.back() == PathDelim)
        return path.substr(0, path.size() - 1);
    return path;
}

std::string ExtractFilePath(const std::string& fileName)
{
    const auto p = fileName.rfind(PathDelim);
    // The delimiter is kept, so the path and ExtractFileName together give the input again:
    // "/a/b.txt" splits into "/a/" and "b.txt".
    return p == std::string::npos ? std::string() : fileName.substr(0, p + 1);
}

std::string ExtractFileDir(const std::string& fileName)
{
    const auto p = fileName.rfind(PathDelim);
    if (p == std::string::npos)
        return {};
    // The delimiter is dropped except for a file directly in the root, where dropping it would
    // leave nothing.
    return p == 0 ? std::string(1, PathDelim) : fileName.substr(0, p);
}

std::string ExtractFileName(const std::string& fileName)
{
    const auto p = fileName.rfind(PathDelim);
    return p == std::string::npos ? fileName : fileName.substr(p + 1);
}

std::string ExtractFileExt(const std::string& fileName)
{
    // Looks for the last dot or delimiter, whichever comes later. In "/a.b/c" that is a delimiter,
    // so the dot in the directory name is not taken for an extension. The result includes the dot.
    const auto p = fileName.find_last_of(std::string(".") + PathDelim);
    if (p == std::string::npos || fileName[p] != '.')
        return {};
    return fileName.substr(p);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& extension)
{
    const auto p = fileName.find_last_of(std::string(".") + PathDelim);
    // Without an extension the new one is appended. It is used as given, so it has to bring its
    // own dot: "a.txt" with ".bak" gives "a.bak".
    if (p == std::string::npos || fileName[p] != '.')
        return fileName + extension;
    return fileName.substr(0, p) + extension;
}

// Works on the text alone: the file need not exist, and symbolic links are not resolved, so going
// up with .. removes the name before it and not the link's target.
std::string ExpandFileName(const std::string& fileName)
{
    std::string path = fileName;
    if (path.empty() || path[0] != PathDelim) {
        std::vector<char> buf(4096);
        // If the current directory cannot be told, or does not fit the buffer, the name goes back
        // unchanged and so stays relative.
        if (!getcwd(buf.data(), buf.size()))
            return fileName;
        path = IncludeTrailingPathDelimiter(buf.data()) + path;
    }
    std::vector<std::string> parts;
    // Starts behind the leading delimiter and collects the parts: "/a/./b/../c" leaves a and c.
    // Double delimiters give empty parts, which are dropped, and .. at the root has nothing to
    // remove.
    std::size_t pos = 1;
    while (pos <= path.size()) {
        std::size_t next = path.find(PathDelim, pos);
        if (next == std::string::npos)
            next = path.size();
        const std::string part = path.substr(pos, next - pos);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    std::string out;
    for (const std::string& p : parts)
        out += PathDelim + p;
    // No parts means the root itself. Otherwise a closing delimiter is kept if the input had one.
    if (out.empty() || (!path.empty() && path.back() == PathDelim))
        out += PathDelim;
    return out;
}

bool FileExists(const std::string& fileName)
{
    struct stat st{};
    // Anything that is not a directory counts, devices included. stat follows links, so a link
    // whose target is gone does not exist here.
    return !fileName.empty() && ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& dir)
{
    struct stat st{};
    return !dir.empty() && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& dir)
{
    const std::string d = ExcludeTrailingPathDelimiter(dir);
    // Empty after trimming means the input was either the root, which exists, or an empty name,
    // which fails.
    if (d.empty())
        return dir == "/";
    if (DirectoryExists(d))
        return true;
    const std::string parent = ExtractFileDir(d);
    // Creates the missing parents first, from the outside in: for "a/b/c" the calls go down to
    // "a", whose parent is empty, and the directories are made on the way back. A failure higher
    // up ends the chain.
    if (!parent.empty() && parent != d && !ForceDirectories(parent))
        return false;
    // Another process may create the directory between the check above and this call; that counts
    // as success as long as it is a directory. The mode is reduced by the process's umask.
    return ::mkdir(d.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(d));
}

bool DeleteFile(const std::string& fileName)
{
    return ::unlink(fileName.c_str()) == 0;
}

bool RenameFile(const std::string& oldName, const std::string& newName)
{
    // On POSIX this replaces an existing file of the new name, and it fails when the two names are
    // on different file systems.
    return ::rename(oldName.c_str(), newName.c_str()) == 0;
}
