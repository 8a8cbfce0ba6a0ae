// The data files: the plain XML path of a data file, the fixed-key cipher layer, the payload after
// decryption (zlib stream, then XML), proxy.dat as stored, and its field block after decryption.
#include "Parser/UnitDataFile.h"
#include "Shared/Streams.h"
#include "Shared/UnitKrypt.h"
#include "Shared/UnitProxyDat.h"
#include "Shared/UnitSimpleXML.h"
#include "Shared/UnitUtils.h"
#include "fuzz/FuzzSupport.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& scratch = zv::fuzz::ScratchDir::Get();
    const zv::fuzz::Selected in = zv::fuzz::Select(data, size, 5);
    try {
        switch (in.choice) {
        case 0: { // a data file without pass phrase
            TSimpleXMLDocument doc;
            (void)LoadDataFile(scratch.Write("data.xml", in.data, in.size), "", doc);
            break;
        }
        case 1: { // the cipher layer under a fixed key
            TMemoryStream stream;
            stream.WriteBuffer(in.data, std::int64_t(in.size));
            TKryptKey key{};
            key[0] = 1;
            TKryptHelperKey(key).DecryptStream(stream);
            break;
        }
        case 2: { // what a pass-phrase file holds once decrypted and checked: zlib data of the XML text
            TMemoryStream stream;
            stream.WriteBuffer(in.data, std::int64_t(in.size));
            stream.SetPosition(0);
            TStreamCompression::Decompress(stream);
            CompactTagWhitespace(stream);
            stream.SetPosition(0);
            TSimpleXMLDocument doc;
            doc.LoadFromString(stream.ReadString(), false);
            break;
        }
        case 3: { // proxy.dat as stored
            TProxyDat proxy;
            proxy.LoadFromFile(scratch.Write("proxy.dat", in.data, in.size));
            (void)proxy.GetUserName();
            break;
        }
        default: { // proxy.dat's field block after decryption
            TEncryptStreamProxy record;
            record.DigestRequired = false; // the reading of unmarked files, which may lack the digest
            record.WriteBuffer(in.data, std::int64_t(in.size));
            record.ReadFields();
            break;
        }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
