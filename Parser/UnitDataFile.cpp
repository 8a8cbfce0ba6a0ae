#include "Parser/UnitDataFile.h"

#include "Parser/ParserLogging.h"
#include "Shared/Streams.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitKrypt.h"
#include "Shared/UnitSimpleXML.h"
#include "Shared/UnitUtils.h"

#include <exception>

bool LoadDataFile(const std::string& fileName, const std::string& passPhrase, TSimpleXMLDocument& document)
{
    try {
        TMemoryStream stream;
        stream.LoadFromFile(fileName);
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
