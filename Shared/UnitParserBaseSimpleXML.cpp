/*
 * Reads XML texts and attributes as typed values. Node getters fetch their text through GetString
 * and attribute getters through GetAttributeString; a converter that reports failure instead of
 * raising then decides between the value and the default. The child getters only find the child
 * and hand the pointer, null when it is missing, to the matching node getter, so absence is
 * handled in one place. The format record shared by the number and date getters is filled in the
 * constructor except for the decimal separator, which the caller sets with SetDecimalSeparator
 * before reading fractions.
 */
#include "Shared/UnitParserBaseSimpleXML.h"

#include "Shared/Exceptions.h"
#include "Shared/StringList.h"

#include <cmath>

TParserOrWriterBaseSimpleXML::TParserOrWriterBaseSimpleXML()
{
    formatSettings_.DateSeparator = '.';
    formatSettings_.TimeSeparator = ':';
    formatSettings_.ShortDateFormat = "dd.mm.yyyy";
    formatSettings_.ShortTimeFormat = "hh:mm";
    formatSettings_.LongTimeFormat = "hh:mm:ss";
}

// ---- attributes

bool TParserBaseSimpleXML::IsAttributeValue(const TSimpleXMLNode& node, const std::string& name,
                                            const std::string& value) const
{
    // Ignores case, unlike IsValueIn. An absent attribute matches an empty `value`.
    return SameText(GetAttributeString(node, name), value);
}

std::string TParserBaseSimpleXML::GetAttributeString(const TSimpleXMLNode& node, const std::string& name) const
{
    // An absent attribute and an empty one look the same to the caller. The text is not trimmed
    // here, whereas GetString trims node texts.
    return node.GetAttribute(name).value_or(std::string());
}

double TParserBaseSimpleXML::GetAttributeFloat(const TSimpleXMLNode& node, const std::string& name, double def) const
{
    double value;
    // `value` is read only after a successful conversion, since it is not initialised. An absent
    // attribute gives empty text and so `def`.
    return TryStrToFloat(GetAttributeString(node, name), value, formatSettings_) ? value : def;
}

std::int32_t TParserBaseSimpleXML::GetAttributeInteger(const TSimpleXMLNode& node, const std::string& name,
                                                       std::int32_t def) const
{
    std::int32_t value;
    return TryStrToInt(GetAttributeString(node, name), value) ? value : def;
}

std::uint32_t TParserBaseSimpleXML::GetAttributeCardinal(const TSimpleXMLNode& node, const std::string& name) const
{
    // Read as a signed 32-bit number, so results run from 0 to 2147483647; GetCardinal covers the
    // full unsigned range. Text that is no number gives 0 and does not raise.
    const std::int32_t value = GetAttributeInteger(node, name, 0);
    if (value < 0)
        throw ERangeError("TParserBaseSimpleXML.GetAttributeCardinal: Wert " + std::to_string(value) +
                          " ausserhalb des Bereichs");
    return static_cast<std::uint32_t>(value);
}

bool TParserBaseSimpleXML::GetAttributeBoolean(const TSimpleXMLNode& node, const std::string& name) const
{
    bool value;
    // False stands both for a false value and for text that does not convert.
    return TryStrToBool(GetAttributeString(node, name), value) && value;
}

// ---- node texts

std::string TParserBaseSimpleXML::GetString(const TSimpleXMLNode* node) const
{
    // Trimming removes the blanks and line breaks that indented XML leaves around a value, so they
    // do not disturb the conversions built on this.
    return node ? Trim(node->GetText()) : std::string();
}

double TParserBaseSimpleXML::GetFloat(const TSimpleXMLNode* node, double def) const
{
    double value;
    return TryStrToFloat(GetString(node), value, formatSettings_) ? value : def;
}

long double TParserBaseSimpleXML::GetExtended(const TSimpleXMLNode* node, long double def) const
{
    double value;
    // The text is converted as a double, so a read value has only double precision; `def` comes
    // back at its full precision.
    return TryStrToFloat(GetString(node), value, formatSettings_) ? static_cast<long double>(value) : def;
}

std::int32_t TParserBaseSimpleXML::GetInteger(const TSimpleXMLNode* node, std::int32_t def) const
{
    std::int32_t value;
    return TryStrToInt(GetString(node), value) ? value : def;
}

std::int32_t TParserBaseSimpleXML::GetHexInteger(const TSimpleXMLNode* node) const
{
    // The converter takes "$" as its hexadecimal mark, so "#1F" becomes "$1F" and gives 31.
    std::string text = StringReplace(GetString(node), "#", "$", rfReplaceAll);
    // Without a mark one is added: "10" becomes "$10" and gives 16, not 10. A missing node ends up
    // as a bare "$", which has no digits and gives 0.
    if (text.find('$') == std::string::npos)
        text.insert(0, "$");
    std::int32_t value;
    return TryStrToInt(text, value) ? value : 0;
}

std::int64_t TParserBaseSimpleXML::GetInt64(const TSimpleXMLNode* node, std::int64_t def) const
{
    std::int64_t value;
    return TryStrToInt64(GetString(node), value) ? value : def;
}

std::uint32_t TParserBaseSimpleXML::GetCardinal(const TSimpleXMLNode* node) const
{
    // Read with 64 bits so that the upper half of the unsigned range fits before the check:
    // 4294967295 passes, 4294967296 raises. A missing node or text that is no number gives 0.
    const std::int64_t value = GetInt64(node, 0);
    if (value < 0 || value > 4294967295LL)
        throw ERangeError("TParserBaseSimpleXML.GetCardinal: Wert " + std::to_string(value) +
                          " ausserhalb des Bereichs");
    return static_cast<std::uint32_t>(value);
}

bool TParserBaseSimpleXML::GetBoolean(const TSimpleXMLNode* node) const
{
    bool value;
    return TryStrToBool(GetString(node), value) && value;
}

bool TParserBaseSimpleXML::IsValueIn(const TSimpleXMLNode* node, const std::vector<std::string>& texts) const
{
    // A missing node reads as empty text, so it matches when `texts` contains an empty string.
    const std::string text = GetString(node);
    for (const auto& t : texts)
        if (t == text)
            return true;
    return false;
}

bool TParserBaseSimpleXML::IsValueInDef(const TSimpleXMLNode* node, const std::vector<std::string>& texts,
                                        bool def) const
{
    // `def` answers only for a missing node. A node that is present but empty is compared like any
    // other.
    return node ? IsValueIn(node, texts) : def;
}

TDateTime TParserBaseSimpleXML::GetDateTime(const TSimpleXMLNode* node) const
{
    return GetDateTimeFS(node, formatSettings_);
}

TDateTime TParserBaseSimpleXML::GetDateTimeFS(const TSimpleXMLNode* node, const TFormatSettings& fs) const
{
    TDateTime value;
    // A missing node and an unreadable date both give 0.0, which the caller cannot tell from a
    // date whose value is 0.
    return TryStrToDateTime(GetString(node), value, fs) ? value : 0.0;
}

double TParserBaseSimpleXML::GetCurrency(const TSimpleXMLNode* node, double def) const
{
    // A currency holds four decimals and stays within a 64-bit count of ten-thousandths.
    const double value = GetFloat(node, def);
    // The limit is the largest 64-bit integer divided by 10000, without its fraction. Beyond it,
    // or for an infinity or NaN, `def` comes back unrounded.
    if (!std::isfinite(value) || std::fabs(value) > 922337203685477.0)
        return def;
    // 12.34567 becomes 123456.7, rounds to 123457 and gives 12.3457. Halves round away from zero.
    // A default that came through GetFloat is rounded here as well.
    return std::round(value * 10000.0) / 10000.0;
}

void TParserBaseSimpleXML::GetStrings(const TSimpleXMLNode* node, const std::string& separator,
                                      TStringList& list) const
{
    const std::string text = GetString(node);
    // With ";" the text "a;b;c" becomes three lines. Line breaks already in the text split it too,
    // and with an empty separator they are the only splits. The former contents of `list` are
    // replaced.
    list.SetText(separator.empty() ? text : StringReplace(text, separator, "\n", rfReplaceAll));
}

void TParserBaseSimpleXML::GetSubNodeTexts(const TSimpleXMLNode& node, TStringList& list, bool asNameValue) const
{
    list.Clear();
    // Visits the direct children in document order; deeper levels are not entered as nodes of
    // their own.
    for (const TSimpleXMLNode* child = node.GetChildNodes().First(); child; child = child->NextSibling()) {
        if (asNameValue)
            list.SetValue(child->GetName(), GetString(child));
        else
            list.Add(GetString(child));
    }
}

// ---- children

void TParserBaseSimpleXML::GetChildStrings(const TSimpleXMLNode& node, const std::string& name,
                                           const std::string& separator, TStringList& list) const
{
    // A missing child sets the list from empty text, so no earlier lines remain.
    GetStrings(node.FindChild(name), separator, list);
}

void TParserBaseSimpleXML::GetChildSubNodeTexts(const TSimpleXMLNode& node, const std::string& name,
                                                TStringList& list, bool asNameValue) const
{
    const TSimpleXMLNode* child = node.FindChild(name);
    // GetSubNodeTexts needs a real node, so the missing child is handled here; clearing gives the
    // same result as a child without children.
    if (child)
        GetSubNodeTexts(*child, list, asNameValue);
    else
        list.Clear();
}

std::string TParserBaseSimpleXML::GetChildString(const TSimpleXMLNode& node, const std::string& name) const
{
    return GetString(node.FindChild(name));
}

double TParserBaseSimpleXML::GetChildFloat(const TSimpleXMLNode& node, const std::string& name, double def) const
{
    return GetFloat(node.FindChild(name), def);
}

long double TParserBaseSimpleXML::GetChildExtended(const TSimpleXMLNode& node, const std::string& name,
                                                   long double def) const
{
    return GetExtended(node.FindChild(name), def);
}

std::int32_t TParserBaseSimpleXML::GetChildInteger(const TSimpleXMLNode& node, const std::string& name,
                                                   std::int32_t def) const
{
    return GetInteger(node.FindChild(name), def);
}

std::int64_t TParserBaseSimpleXML::GetChildInt64(const TSimpleXMLNode& node, const std::string& name,
                                                 std::int64_t def) const
{
    return GetInt64(node.FindChild(name), def);
}

std::int32_t TParserBaseSimpleXML::GetChildHexInteger(const TSimpleXMLNode& node, const std::string& name) const
{
    // A missing child gives 0, the same as text that is not hexadecimal.
    return GetHexInteger(node.FindChild(name));
}

std::uint32_t TParserBaseSimpleXML::GetChildCardinal(const TSimpleXMLNode& node, const std::string& name) const
{
    // The range error of GetCardinal passes through to the caller; a missing child gives 0 and
    // does not raise.
    return GetCardinal(node.FindChild(name));
}

bool TParserBaseSimpleXML::GetChildBoolean(const TSimpleXMLNode& node, const std::string& name) const
{
    return GetBoolean(node.FindChild(name));
}

bool TParserBaseSimpleXML::IsChildValueIn(const TSimpleXMLNode& node, const std::string& name,
                                          const std::vector<std::string>& texts) const
{
    // A missing child counts as empty text and can match an empty entry of `texts`; use
    // IsChildValueInDef where absence needs its own answer.
    return IsValueIn(node.FindChild(name), texts);
}

bool TParserBaseSimpleXML::IsChildValueInDef(const TSimpleXMLNode& node, const std::string& name,
                                             const std::vector<std::string>& texts, bool def) const
{
    // The pointer goes on unchecked because IsValueInDef needs the null to choose `def`.
    return IsValueInDef(node.FindChild(name), texts, def);
}

TDateTime TParserBaseSimpleXML::GetChildDateTime(const TSimpleXMLNode& node, const std::string& name) const
{
    return GetDateTime(node.FindChild(name));
}

TDateTime TParserBaseSimpleXML::GetChildDateTimeFS(const TSimpleXMLNode& node, const std::string& name,
                                                   const TFormatSettings& fs) const
{
    // `fs` replaces the reader's own format record for this one call; a missing child gives 0.0.
    return GetDateTimeFS(node.FindChild(name), fs);
}

double TParserBaseSimpleXML::GetChildCurrency(const TSimpleXMLNode& node, const std::string& name, double def) const
{
    // For a missing child the default is rounded too: 1.23456 comes back as 1.2346.
    return GetCurrency(node.FindChild(name), def);
}
