/*
 * Turns a data file into an XML document by passing its bytes through one memory stream, where
 * they are unpacked if there is a pass phrase and tidied before the parser sees them.
 */
#include "Parser/UnitDataFile.h"

#include "Parser/ParserLogging.h"
#include "Shared/Streams.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitFileUtils.h"
#include "Shared/UnitKrypt.h"
#include "Shared/UnitSimpleXML.h"
#include "Shared/UnitUtils.h"

#include <exception>

bool LoadDataFile(const std::string& fileName, const std::string& passPhrase, TSimpleXMLDocument& document)
{
    try {
        // Encrypted and compressed, the file is never much longer than the document it holds.
        const std::string bytes = zv::ReadLocalText(fileName, document.Limits().MaxBytes + 64 * 1024);
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        // Writing left the position at the end; the steps that follow work from the start.
        stream.SetPosition(0);
        // A pass phrase of blanks counts as empty, so the file is taken as plain XML.
        if (!Trim(passPhrase).empty())
            TKryptCompressionUtils::DecryptAndDecompress(stream, passPhrase);
        CompactTagWhitespace(stream);
        stream.SetPosition(0);
        document.LoadFromString(stream.ReadString(), false);
        return true;
    } catch (const std::exception&) {
        LogFmt("Die Datei %s konnte nicht geladen werden.", {fileName}, 2);
        return false;
    }
}
