/*
 * Reads a key's integers out of its DER form and hands three of them to the caller's buffers. The
 * helper checks the whole shape and returns either all Count values or an empty vector, so its
 * caller needs just one test for failure. Count must be at least 1, because the first integer is
 * checked as the version.
 */
#include "crypto/ScRSA.h"

#include "crypto/ScKeyDecode.h"

#include <cstring>

namespace zv {

std::vector<TBytes> DecodeKeyIntegers(const void* Blob, int BlobSize, int Count)
{
    TScASN1ConstrainedTag root;
    root.LoadFromBuffer(Blob, BlobSize);
    const TScASN1ConstrainedTag* seq = root.GetConstrained(0);
    if (!seq || seq->TagId != 0x30 || seq->Count() != Count)
        return {};
    std::vector<TBytes> out;
    for (int i = 0; i < Count; ++i) {
        const TScASN1SimpleTag* v = seq->GetSimple(i);
        if (!v || v->TagId != 0x02)
            return {};
        out.push_back(v->Content());
    }
    if (out[0] != TBytes{0})
        return {};
    return out;
}

} // namespace zv

bool DecodeRSAPrivateKey(const void* Blob, int BlobSize, void* Modulus, int& ModulusSize, void* PublicExponent,
                         int& PublicExponentSize, void* PrivateExponent, int& PrivateExponentSize)
{
    const std::vector<TBytes> v = zv::DecodeKeyIntegers(Blob, BlobSize, 9);
    if (v.empty())
        return false;
    const TBytes& n = v[1];
    const TBytes& e = v[2];
    const TBytes& d = v[3];
    // Capacities are compared before the sizes are overwritten with the needed lengths. A 257-byte
    // modulus offered a 256-byte buffer gives false, copies nothing and leaves 257 in ModulusSize,
    // so the caller can retry with enough room.
    const bool fits = ModulusSize >= int(n.size()) && PublicExponentSize >= int(e.size()) &&
                      PrivateExponentSize >= int(d.size());
    ModulusSize = int(n.size());
    PublicExponentSize = int(e.size());
    PrivateExponentSize = int(d.size());
    if (!fits)
        return false;
    if (!n.empty())
        std::memcpy(Modulus, n.data(), n.size());
    if (!e.empty())
        std::memcpy(PublicExponent, e.data(), e.size());
    if (!d.empty())
        std::memcpy(PrivateExponent, d.data(), d.size());
    return true;
}
