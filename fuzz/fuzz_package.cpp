// Update packages unpacked into a scratch directory, one entry taken out of them, and patch packages
// applied to a file of a program directory. The first byte chooses.
#include "Shared/Streams.h"
#include "Shared/StringList.h"
#include "fuzz/FuzzSupport.h"
#include "updater/UnitPatching.h"
#include "updater/UnitStream.h"

#include <exception>
#include <filesystem>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A file still held by another process is no case here: fail at once instead of after pauses.
    TFileHelper::RetryPauseMs = 0;
    // Low bounds, so that inputs reach the entries that inflate past them.
    TFileCompression::MaxEntrySize = 1 << 20;
    TFileCompression::MaxPackageSize = 3 << 20;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& scratch = zv::fuzz::ScratchDir::Get();
    scratch.Clean();
    const zv::fuzz::Selected in = zv::fuzz::Select(data, size, 3);
    const std::string package = scratch.Write("update.zvz", in.data, in.size);
    try {
        switch (in.choice) {
        case 0: {
            std::filesystem::create_directory(scratch.Path("out"));
            TStringList names;
            TFileCompression::ExtractPackage(package, scratch.Path("out"), names);
            // Nothing may land outside the directory it was unpacked into.
            for (const auto& entry : std::filesystem::directory_iterator(scratch.Dir()))
                if (entry.path().filename() != "out" && entry.path().filename() != "update.zvz")
                    std::abort();
            break;
        }
        case 1: {
            TMemoryStream entry;
            (void)TFileCompression::ExtractPackageEntry(package, "file.nfo", entry);
            break;
        }
        default: {
            const std::string app = scratch.Path("app") + "/";
            std::filesystem::create_directory(app);
            scratch.Write("app/file.dat", "Version eins der Datei, mit etwas Text, der bleibt.");
            TPatchingExeExchange patching(app);
            (void)patching.Run(package);
            break;
        }
        }
    } catch (const Exception&) {
    }
    return 0;
}
