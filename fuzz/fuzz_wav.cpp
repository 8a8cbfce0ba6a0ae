// The reminder sound's decoder on any file.
#include "Shared/UnitExecute.h"
#include "fuzz/FuzzSupport.h"

// The input goes through a scratch file because the decoder takes a path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string file = zv::fuzz::ScratchDir::Get().Write("remind.wav", data, size);
    zv::TDecodedSound sound;
    // The channel count is tested first, since a remainder by zero is undefined.
    if (zv::DecodeWaveFile(file, sound) && sound.channels > 0)
        (void)(sound.samples.size() % sound.channels);
    return 0;
}
