// The BER reader as a tree and as a stream of events, and the DER writer on what the tree read.
#include "crypto/ScASN1.h"
#include "crypto/ScASN1Tree.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Reads the same bytes in three independent ways: as a tree that is written out and read again, as
// a single load, and as parser events. Each way has its own try block, so an ASN.1 error ends only
// that one and the next still runs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int n = int(size);
    try {
        TScASN1ConstrainedTag tree;
        tree.LoadFromBuffer(data, n);
        int need = 0;
        // Called without a buffer to learn the size: false with a positive need means that much
        // room is required.
        if (!tree.SaveToBuffer(nullptr, need) && need > 0) {
            std::vector<std::uint8_t> out(static_cast<std::size_t>(need));
            int room = need;
            if (tree.SaveToBuffer(out.data(), room)) {
                TScASN1ConstrainedTag again;
                again.LoadFromBuffer(out.data(), room);
            }
        }
    } catch (const EASN1Error&) {
    } catch (const EASN1ReadError&) {
    }
    try {
        TScASN1ConstrainedTag single;
        (void)single.LoadFromBufferSingle(data, n);
    } catch (const EASN1Error&) {
    } catch (const EASN1ReadError&) {
    }
    try {
        TScASN1Parser parser;
        parser.ReportEndOfContents = true;
        int pos = 0;
        parser.OnRead = [&](TScASN1Parser*, void* buf, int& want) {
            // want carries the request in and the count out: with n 10 and pos 8, a request for 4
            // becomes 2, then 0 at the end.
            want = std::min(want, n - pos);
            if (want > 0)
                std::memcpy(buf, data + pos, std::size_t(want));
            pos += want;
        };
        std::uint32_t sum = 0;
        parser.OnTag = [&](TScASN1Parser*, std::uint8_t, bool, const std::uint8_t* tag, int tagSize, int len,
                           const std::uint8_t* content, std::uint8_t, bool&) {
            // Summing touches the full reported length of tag and content; null pointers are
            // skipped.
            for (int i = 0; tag && i < tagSize; ++i)
                sum += tag[i];
            for (int i = 0; content && i < len; ++i)
                sum += content[i];
        };
        parser.Parse();
        (void)sum;
    } catch (const EASN1Error&) {
    } catch (const EASN1ReadError&) {
    }
    return 0;
}
