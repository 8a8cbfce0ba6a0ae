// zvpack: turns an XML file into one of the program's pass-phrase data files and back.
//
//   zvpack pack PASSPHRASE IN.xml OUT.dat
//   zvpack unpack PASSPHRASE IN.dat OUT.xml
//
// Packing runs the program's own layers in the order reading takes them off: compress, put the MD5
// digest of the compressed bytes in front, encrypt under the pass phrase. Unpacking is exactly what
// the program does when it loads such a file.
#include "Shared/Exceptions.h"
#include "Shared/Streams.h"
#include "Shared/UnitFileUtils.h"
#include "Shared/UnitKrypt.h"

#include <cstdio>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: zvpack pack PASSPHRASE IN.xml OUT.dat\n"
                 "       zvpack unpack PASSPHRASE IN.dat OUT.xml\n");
    return 2;
}

void Pack(TMemoryStream& stream, const std::string& passPhrase)
{
    TStreamCompression::Compress(stream, TCompressionLevel::clMax);
    const TMD5Digest digest = THashing::HashStream(stream);
    TMemoryStream plain;
    plain.WriteBuffer(digest.data(), static_cast<std::int64_t>(digest.size()));
    plain.CopyFrom(stream, 0);
    TKryptHelperPassPhrase(passPhrase).EncryptStream(plain);
    stream.SetSize(0);
    stream.CopyFrom(plain, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return Usage();
    const std::string command = argv[1];
    const std::string passPhrase = argv[2];
    if (command != "pack" && command != "unpack")
        return Usage();
    try {
        TMemoryStream stream;
        stream.LoadFromFile(argv[3]);
        if (command == "pack")
            Pack(stream, passPhrase);
        else
            TKryptCompressionUtils::DecryptAndDecompress(stream, passPhrase);
        zv::SaveFileAtomically(argv[4], stream.DataString());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zvpack: %s: %s\n", ExceptionClassName(e).c_str(), e.what());
        return 1;
    }
    return 0;
}
