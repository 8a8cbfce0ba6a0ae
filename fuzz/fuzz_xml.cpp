// The XML reader on any text, the typed reader over what it read, the writer, and the reader again on
// what was written.
#include "Shared/StringList.h"
#include "Shared/UnitParserBaseSimpleXML.h"
#include "Shared/UnitSimpleXML.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Every getter of the typed reader on the node, its text and its first attribute.
void ReadTyped(const TParserBaseSimpleXML& reader, const TSimpleXMLNode& node)
{
    (void)reader.GetString(&node);
    (void)reader.GetFloat(&node, 0);
    (void)reader.GetExtended(&node, 0);
    (void)reader.GetInteger(&node, 0);
    (void)reader.GetHexInteger(&node);
    (void)reader.GetInt64(&node, 0);
    (void)reader.GetBoolean(&node);
    (void)reader.GetDateTime(&node);
    (void)reader.GetCurrency(&node, 0);
    (void)reader.IsValueInDef(&node, {"1", "True"}, false);
    try {
        (void)reader.GetCardinal(&node);
    } catch (const Exception&) {
    }
    TStringList lines;
    reader.GetStrings(&node, "|", lines);
    reader.GetSubNodeTexts(node, lines, true);
    if (node.AttributeCount() > 0) {
        const std::string& name = node.Attribute(0).first;
        (void)reader.GetAttributeFloat(node, name, 0);
        (void)reader.GetAttributeInteger(node, name, 0);
        (void)reader.GetAttributeBoolean(node, name);
        try {
            (void)reader.GetAttributeCardinal(node, name);
        } catch (const Exception&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TSimpleXMLDocument doc;
    // An input starting with "#" and two bytes reads under limits that small inputs reach: the
    // refusal at an element or an attribute in the middle of a tag, and what it leaves, get fuzzed.
    if (size >= 3 && data[0] == '#') {
        doc.SetLimits({size, data[1], data[2]});
        data += 3;
        size -= 3;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        doc.LoadFromString(text, false);
    } catch (const Exception&) {
        return 0; // the reader's defined errors
    }
    TParserBaseSimpleXML reader;
    std::vector<const TSimpleXMLNode*> pending{doc.GetRoot()};
    while (!pending.empty()) {
        const TSimpleXMLNode* node = pending.back();
        pending.pop_back();
        ReadTyped(reader, *node);
        for (const TSimpleXMLNode* c = node->GetChildNodes().First(); c; c = c->NextSibling())
            pending.push_back(c);
    }
    // The writer refuses a document its own reader would refuse (escaping makes a text longer than
    // it was read): a defined error, like the reader's.
    std::string written;
    try {
        written = doc.SaveToString();
    } catch (const Exception&) {
        return 0;
    }
    TSimpleXMLDocument again;
    try {
        again.LoadFromString(written, true);
    } catch (const Exception&) {
    }
    return 0;
}
