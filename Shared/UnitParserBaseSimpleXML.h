// Typed reading of XML node texts and attributes with defaults, under a number and date format
// record of the reader's own, so that reading never depends on the user's locale. Base of the
// readers of XML answers. No getter raises on text that does not convert: the default (or 0,
// false, empty) comes back; only the two cardinal getters raise, on values outside their range.
#pragma once

#include "Shared/SysUtils.h"
#include "Shared/UnitSimpleXML.h"

#include <cstdint>
#include <string>
#include <vector>

class TStringList;

class TParserOrWriterBaseSimpleXML {
public:
    // Date separator ".", time separator ":", "dd.mm.yyyy", "hh:mm", "hh:mm:ss"; every other field
    // empty, 0 or NUL, the decimal separator included.
    TParserOrWriterBaseSimpleXML();
    virtual ~TParserOrWriterBaseSimpleXML() = default;

    void SetDecimalSeparator(char separator) { formatSettings_.DecimalSeparator = separator; }
    const TFormatSettings& GetFormatSettings() const { return formatSettings_; }

protected:
    TFormatSettings formatSettings_;
};

class TParserBaseSimpleXML : public TParserOrWriterBaseSimpleXML {
public:
    // Attributes: the node is required. An absent attribute reads as empty text.
    bool IsAttributeValue(const TSimpleXMLNode& node, const std::string& name, const std::string& value) const;
    std::string GetAttributeString(const TSimpleXMLNode& node, const std::string& name) const;
    double GetAttributeFloat(const TSimpleXMLNode& node, const std::string& name, double def) const;
    std::int32_t GetAttributeInteger(const TSimpleXMLNode& node, const std::string& name, std::int32_t def) const;
    // ERangeError for a negative value.
    std::uint32_t GetAttributeCardinal(const TSimpleXMLNode& node, const std::string& name) const;
    bool GetAttributeBoolean(const TSimpleXMLNode& node, const std::string& name) const;

    // Node texts: nullptr reads as empty text.
    std::string GetString(const TSimpleXMLNode* node) const;
    double GetFloat(const TSimpleXMLNode* node, double def) const;
    long double GetExtended(const TSimpleXMLNode* node, long double def) const;
    std::int32_t GetInteger(const TSimpleXMLNode* node, std::int32_t def) const;
    // "#" and "$" mark hexadecimal digits; plain digits are read as hexadecimal too.
    std::int32_t GetHexInteger(const TSimpleXMLNode* node) const;
    std::int64_t GetInt64(const TSimpleXMLNode* node, std::int64_t def) const;
    // ERangeError outside 0 to 4294967295.
    std::uint32_t GetCardinal(const TSimpleXMLNode* node) const;
    bool GetBoolean(const TSimpleXMLNode* node) const;
    // Exact, case-sensitive comparison with each text.
    bool IsValueIn(const TSimpleXMLNode* node, const std::vector<std::string>& texts) const;
    bool IsValueInDef(const TSimpleXMLNode* node, const std::vector<std::string>& texts, bool def) const;
    TDateTime GetDateTime(const TSimpleXMLNode* node) const;
    TDateTime GetDateTimeFS(const TSimpleXMLNode* node, const TFormatSettings& fs) const;
    // A currency value: rounded to four decimals.
    double GetCurrency(const TSimpleXMLNode* node, double def) const;
    // The lines of `list` become the text split at every occurrence of `separator`.
    void GetStrings(const TSimpleXMLNode* node, const std::string& separator, TStringList& list) const;
    // The node is required. Clears the list, then adds each child's text, or with asNameValue sets
    // the value of the child's name (a later child of the same name replaces an earlier one).
    void GetSubNodeTexts(const TSimpleXMLNode& node, TStringList& list, bool asNameValue) const;

    // The same on the first child of exactly that name of a required parent; a missing child reads
    // as no node.
    void GetChildStrings(const TSimpleXMLNode& node, const std::string& name, const std::string& separator,
                         TStringList& list) const;
    void GetChildSubNodeTexts(const TSimpleXMLNode& node, const std::string& name, TStringList& list,
                              bool asNameValue) const;
    std::string GetChildString(const TSimpleXMLNode& node, const std::string& name) const;
    double GetChildFloat(const TSimpleXMLNode& node, const std::string& name, double def) const;
    long double GetChildExtended(const TSimpleXMLNode& node, const std::string& name, long double def) const;
    std::int32_t GetChildInteger(const TSimpleXMLNode& node, const std::string& name, std::int32_t def) const;
    std::int64_t GetChildInt64(const TSimpleXMLNode& node, const std::string& name, std::int64_t def) const;
    std::int32_t GetChildHexInteger(const TSimpleXMLNode& node, const std::string& name) const;
    std::uint32_t GetChildCardinal(const TSimpleXMLNode& node, const std::string& name) const;
    bool GetChildBoolean(const TSimpleXMLNode& node, const std::string& name) const;
    bool IsChildValueIn(const TSimpleXMLNode& node, const std::string& name, const std::vector<std::string>& texts) const;
    bool IsChildValueInDef(const TSimpleXMLNode& node, const std::string& name, const std::vector<std::string>& texts,
                           bool def) const;
    TDateTime GetChildDateTime(const TSimpleXMLNode& node, const std::string& name) const;
    TDateTime GetChildDateTimeFS(const TSimpleXMLNode& node, const std::string& name, const TFormatSettings& fs) const;
    double GetChildCurrency(const TSimpleXMLNode& node, const std::string& name, double def) const;
};
