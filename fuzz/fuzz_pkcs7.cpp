// PKCS#7 messages of every content type, read and written back.
#include "crypto/ScPKCS7.h"

#include <exception>
#include <vector>

// The message is written in two calls, one for the size and one into a buffer, then read again.
// The first load's result is ignored, so writing is tried even after a reported failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        TScPKCS7Message message;
        (void)message.LoadFromBuffer(data, int(size));
        int need = 0;
        // Buffers of 16 MiB or more are not made.
        if (!message.SaveToBuffer(nullptr, need) && need > 0 && need < (1 << 24)) {
            std::vector<std::uint8_t> out(static_cast<std::size_t>(need));
            if (message.SaveToBuffer(out.data(), need)) {
                TScPKCS7Message again;
                (void)again.LoadFromBuffer(out.data(), need);
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
