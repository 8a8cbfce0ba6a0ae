// A patch file applied to a fixed source file.
#include "updater/UnitDelta2Bin.h"
#include "fuzz/FuzzSupport.h"

#include <exception>

// Each input becomes the patch file, while the source is written on the first call only and its
// path kept for later ones. A patch refused with an Exception ends the input normally.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& scratch = zv::fuzz::ScratchDir::Get();
    static const std::string source =
        scratch.Write("source", "Version eins der Datei, mit etwas Text, der bleibt.\n0123456789abcdef");
    TPatch patch;
    patch.FileName = scratch.Write("p.pch", data, size);
    TPatchFile file;
    try {
        file.Execute(source, scratch.Path("target"), patch);
    } catch (const Exception&) {
    }
    return 0;
}
