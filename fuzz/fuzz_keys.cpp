// Private keys: the RSA and DSA decoders with room and without, and a key given to a certificate.
#include "crypto/ScDSA.h"
#include "crypto/ScKeyDecode.h"
#include "crypto/ScRSA.h"
#include "fuzz/CryptoFixtures.h"

#include <exception>
#include <vector>

// The RSA decoder, the DSA decoder, the integer reader and the loading into certificates stand in
// separate try blocks, so a refusal by one does not stop the next. Both decoders are called first
// with null buffers to learn the sizes, then with buffers made from them.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    (void)zv::fuzz::CryptoFixtures::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& fx = zv::fuzz::CryptoFixtures::Get();
    const int n = int(size);
    try {
        int ms = 0, es = 0, ds = 0;
        (void)DecodeRSAPrivateKey(data, n, nullptr, ms, nullptr, es, nullptr, ds);
        // The sizes come from the input, so their sum must stay below 1 MiB before memory is taken
        // for them.
        if (ms > 0 && es > 0 && ds > 0 && ms + es + ds < (1 << 20)) {
            std::vector<std::uint8_t> m(static_cast<std::size_t>(ms)), e(static_cast<std::size_t>(es)),
                d(static_cast<std::size_t>(ds));
            (void)DecodeRSAPrivateKey(data, n, m.data(), ms, e.data(), es, d.data(), ds);
        }
    } catch (const Exception&) {
    }
    try {
        int ps = 0, qs = 0, gs = 0, ys = 0, xs = 0;
        (void)DecodeDSAPrivateKey(data, n, nullptr, ps, nullptr, qs, nullptr, gs, nullptr, ys, nullptr, xs);
        // One byte more than reported, so a size of 0 still gives a real pointer and not the null
        // that asks for sizes.
        std::vector<std::uint8_t> p(std::size_t(ps) + 1), q(std::size_t(qs) + 1), g(std::size_t(gs) + 1),
            y(std::size_t(ys) + 1), x(std::size_t(xs) + 1);
        (void)DecodeDSAPrivateKey(data, n, p.data(), ps, q.data(), qs, g.data(), gs, y.data(), ys, x.data(), xs);
    } catch (const Exception&) {
    }
    try {
        (void)zv::DecodeKeyIntegers(data, n, 9);
    } catch (const Exception&) {
    }
    for (TScX509Certificate* owner : {fx.leaf.get(), fx.dsa.get()}) {
        try {
            TScX509Certificate cert;
            // The key goes into a clone, so the shared fixture stays the same for the next input.
            owner->Clone(&cert, false);
            cert.LoadPrivateKeyFromBuffer(data, n);
            int room = 0;
            // With no buffer and room 0 the call returns false and leaves the needed size in room.
            if (!cert.SavePrivateKeyToBuffer(nullptr, room) && room > 0) {
                std::vector<std::uint8_t> out(static_cast<std::size_t>(room));
                (void)cert.SavePrivateKeyToBuffer(out.data(), room);
            }
        } catch (const Exception&) {
        }
    }
    return 0;
}
