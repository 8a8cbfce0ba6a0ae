/*
 * Ties DES key schedules to the shared CBC runner. The Init functions cut the 24-byte key into
 * three 8-byte parts, schedule each for the direction its pass needs and start the chain from the
 * IV. The data functions then give the runner a cipher for one 8-byte block. Nothing in the
 * context records its direction, so each Init must be paired with the data function of the same
 * direction.
 */
#include "crypto/SB3DES.h"

#include "crypto/ScCBC.h"

#include <cstring>

void TripleDESInitEncrypt(TTripleDESContext& context, const TTripleDESKey& key, const TDESIV& iv)
{
    std::memset(context.KeySchedule, 0, sizeof context.KeySchedule);
    zv::DESKeySchedule(key.data(), false, context.KeySchedule[0]);
    // The middle pass runs against the outer two, so three equal key parts amount to single DES.
    zv::DESKeySchedule(key.data() + 8, true, context.KeySchedule[1]);
    zv::DESKeySchedule(key.data() + 16, false, context.KeySchedule[2]);
    zv::cbc::Start(context, iv);
}

void TripleDESInitDecrypt(TTripleDESContext& context, const TTripleDESKey& key, const TDESIV& iv)
{
    std::memset(context.KeySchedule, 0, sizeof context.KeySchedule);
    zv::DESKeySchedule(key.data(), true, context.KeySchedule[0]);
    zv::DESKeySchedule(key.data() + 8, false, context.KeySchedule[1]);
    zv::DESKeySchedule(key.data() + 16, true, context.KeySchedule[2]);
    zv::cbc::Start(context, iv);
}

bool TripleDESEncrypt(TTripleDESContext& context, const void* input, uint32_t inputSize,
                      uint32_t& outputSize, void* output)
{
    const auto& ks = context.KeySchedule;
    return zv::cbc::Run<8, true>(context, input, inputSize, outputSize, output,
                                 [&ks](const uint8_t* in, uint8_t* out) {
                                     zv::DESBlock3(ks[0], ks[1], ks[2], in, out);
                                 });
}

bool TripleDESDecrypt(TTripleDESContext& context, const void* input, uint32_t inputSize,
                      uint32_t& outputSize, void* output)
{
    const auto& ks = context.KeySchedule;
    return zv::cbc::Run<8, false>(context, input, inputSize, outputSize, output,
                                  [&ks](const uint8_t* in, uint8_t* out) {
                                      // The pass that encryption made last is undone first.
                                      zv::DESBlock3(ks[2], ks[1], ks[0], in, out);
                                  });
}
