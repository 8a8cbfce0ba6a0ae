// The XML reader on any text, the writer on what it read, and the reader again on what was written.
#include "Shared/UnitSimpleXML.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TSimpleXMLDocument doc;
    try {
        doc.LoadFromString(text, false);
    } catch (const Exception&) {
        return 0; // the reader's defined errors
    }
    const std::string written = doc.SaveToString();
    TSimpleXMLDocument again;
    try {
        again.LoadFromString(written, true);
    } catch (const Exception&) {
    }
    for (const TSimpleXMLNode* c = again.GetRoot()->GetChildNodes().First(); c; c = c->NextSibling())
        (void)c->GetAttribute("id");
    return 0;
}
