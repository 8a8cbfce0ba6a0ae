// The TLS client fed a server's flights: the first byte chooses the versions the client offers, the
// rest arrives as what the server sent. The random source restarts from a fixed key for each input, so
// a recorded input replays the same handshake.
#include "crypto/ScUtils.h"
#include "fuzz/FuzzSupport.h"
#include "tls/ScClient.h"

#include <algorithm>
#include <cstring>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zv::fuzz::Selected in = zv::fuzz::Select(data, size, 5);
    static const TScVersions offers[] = {
        {TScVersion::scSSL2, TScVersion::scSSL3, TScVersion::scTLS1}, // the program's own configuration
        {TScVersion::scTLS1},
        {TScVersion::scSSL3},
        {TScVersion::scSSL2},
        {TScVersion::scSSL3, TScVersion::scTLS1},
    };
    static const char key[] = "zandrovik fuzz";
    RestartGlobalRandom(key, int(sizeof key - 1));

    TScSecureClient client;
    client.SetVersions(offers[in.choice]);
    std::size_t pos = 0;
    client.OnSend = [](TScSecureClient*, const void*, int) {};
    client.OnReceive = [&](TScSecureClient*, void* buf, int maxSize, int& written) {
        written = int(std::min<std::size_t>(std::size_t(std::max(maxSize, 0)), in.size - pos));
        if (written > 0)
            std::memcpy(buf, in.data + pos, std::size_t(written));
        pos += std::size_t(written);
    };
    client.OnCloseConnection = [](TScSecureClient*, TScCloseReason) {};
    try {
        client.Open();
        // Every pump either takes bytes or ends the session; a few extra rounds let a complete
        // handshake's application data through.
        for (int idle = 0; !client.Aborted() && idle < 4;) {
            const std::size_t before = pos;
            client.PumpIncomingData();
            idle = pos == before ? idle + 1 : 0;
        }
        if (client.Active()) {
            const char request[] = "GET / HTTP/1.0\r\n\r\n";
            client.SendApplicationData(request, int(sizeof request - 1));
        }
    } catch (const Exception&) {
    }
    return 0;
}
