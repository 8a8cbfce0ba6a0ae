// The update information and the task list are read up to the byte limit of their kind and refused,
// with the XML reader's error, one byte beyond (a limit smaller than the general one, so a reader
// left on the general limit fails).
#include "Patch/UnitAutoUpdateXML.h"
#include "Shared/Streams.h"
#include "Shared/UnitSimpleXML.h"
#include "testsupport/PaddedDocument.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using zv::test::PaddedDocument;
using zv::test::ScratchDir;

TEST(UpdateXMLLimits, EveryReaderKeepsToTheLimitOfItsKind)
{
    const std::string head = "<UPDATE UPDATETYPES=\"FORCED\"><VERSION_DESTINATION>1.2</VERSION_DESTINATION>";
    const std::string tail = "</UPDATE>";
    struct Reader {
        const char* what;
        TXMLDocumentKind kind;
        // Reads the text and tells whether the version (of the info, of the forced update) came through.
        std::function<bool(const std::string&)> read;
    };
    const std::vector<Reader> readers = {
        {"update.xml from the server", TXMLDocumentKind::UpdateInfo,
         [](const std::string& text) {
             TStringStream stream(text);
             TUpdateInfo info;
             TUpdateInfoParserXML().LoadFromStream(stream, info);
             return info.VERSION_DESTINATION == "1.2";
         }},
        {"localupdate.xml", TXMLDocumentKind::UpdateInfo,
         [](const std::string& text) {
             ScratchDir dir;
             TUpdateInfo info;
             TUpdateInfoParserXML(true).LoadFromFile(dir.WriteFile("localupdate.xml", text), info);
             return info.VERSION_DESTINATION == "1.2";
         }},
        {"currenttasks.xml", TXMLDocumentKind::TaskList,
         [](const std::string& text) {
             TStringStream stream(text);
             TLstTask tasks;
             TUpdateTaskParserXML parser;
             parser.LoadFromStream(stream, tasks);
             return parser.ForcedVersion == "1.2";
         }},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.what);
        const std::size_t limit = XMLLimits(r.kind).MaxBytes;
        ASSERT_LT(limit, XMLLimits(TXMLDocumentKind::General).MaxBytes);
        EXPECT_TRUE(r.read(PaddedDocument(head, tail, limit)));
        EXPECT_THROW(r.read(PaddedDocument(head, tail, limit + 1)), ESimpleXMLError);
    }
}

} // namespace
