/*
 * Produces random bytes by stepping a permutation that a key schedule has shuffled. Seeding either
 * starts from the identity permutation or mixes into the present state, then sets both indices to
 * zero; generating carries on from wherever the last call stopped. The same seed given to
 * Randomize therefore repeats the same output, while an empty one draws on the clock and the
 * kernel.
 */
#include "crypto/ScRandom.h"

#include "Shared/Exceptions.h"
#include "Shared/SysUtils.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <unistd.h>

namespace zv {

void RandomKeySchedule(std::uint8_t* S, const std::uint8_t* Key, int Count)
{
    for (int offset = 0; offset < Count; offset += 64) {
        const int n = Count - offset < 64 ? Count - offset : 64;
        std::uint8_t k[256];
        // A full 64-byte piece fills the array exactly, four entries per byte. With 40 bytes the
        // key wraps at i = 160, so entry 161 is byte 0 shifted right by 1.
        for (int i = 0; i < 256; ++i)
            k[i] = std::uint8_t(Key[offset + (i / 4) % n] >> (i % 4));
        int j = 0;
        for (int i = 0; i < 256; ++i) {
            // Entries are only swapped, so S stays a permutation. It carries over from one 64-byte
            // pass to the next, while j starts again at 0.
            j = (S[i] + j + k[i]) & 0xFF;
            const std::uint8_t t = S[i];
            S[i] = S[j];
            S[j] = t;
        }
    }
}

void ReadSystemRandom(void* Buffer, std::size_t Size)
{
    auto* p = static_cast<std::uint8_t*>(Buffer);
    std::size_t done = 0;
    while (done < Size) {
        // The call may deliver fewer bytes than asked or be interrupted by a signal, hence the
        // loop. Bytes already obtained are kept, and the device read below continues after them.
        const ssize_t got = getrandom(p + done, Size - done, 0);
        if (got > 0) {
            done += std::size_t(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    if (done == Size)
        return;
    // Kernels without the system call still have the device.
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        while (done < Size) {
            const ssize_t got = read(fd, p + done, Size - done);
            if (got > 0)
                done += std::size_t(got);
            else if (!(got < 0 && errno == EINTR))
                break;
        }
        close(fd);
    }
    if (done != Size)
        throw EOSError("ReadSystemRandom: the kernel's random source cannot be read (" +
                       std::string(std::strerror(errno)) + ")");
}

} // namespace zv

namespace {

// The identity, then the key bytes: the clock's day count and 32 bytes of the kernel's randomness, so
// that the state does not rest on the clock alone.
void SeedFromSystem(std::uint8_t* S)
{
    std::uint8_t key[8 + 32];
    const TDateTime now = Now();
    std::memcpy(key, &now, 8);
    // This may raise, and it runs before S is written, so a failed reseed leaves the old
    // permutation in place.
    zv::ReadSystemRandom(key + 8, 32);
    for (int i = 0; i < 256; ++i)
        S[i] = std::uint8_t(i);
    zv::RandomKeySchedule(S, key, int(sizeof key));
}

} // namespace

TScRandom::TScRandom()
{
    SeedFromSystem(S);
}

void TScRandom::Randomize(const std::vector<std::uint8_t>& Seed)
{
    RandomizeBuffer(Seed.data(), int(Seed.size()));
}

void TScRandom::RandomizeBuffer(const void* Buffer, int Count)
{
    if (Count <= 0 || !Buffer) {
        SeedFromSystem(S);
    } else {
        for (int i = 0; i < 256; ++i)
            S[i] = std::uint8_t(i);
        zv::RandomKeySchedule(S, static_cast<const std::uint8_t*>(Buffer), Count);
    }
    I = 0;
    J = 0;
}

void TScRandom::Seed(const void* Buffer, int Count)
{
    if (Count <= 0 || !Buffer)
        return;
    // S is not reset to the identity here, so the result depends on the earlier state as well as
    // on these bytes.
    zv::RandomKeySchedule(S, static_cast<const std::uint8_t*>(Buffer), Count);
    I = 0;
    J = 0;
}

void TScRandom::Generate(void* Buffer, int Count)
{
    if (Count <= 0 || !Buffer)
        return;
    auto* out = static_cast<std::uint8_t*>(Buffer);
    for (int n = 0; n < Count; ++n)
        out[n] = zv::RandomOutputByte(S, I, J);
}

std::vector<std::uint8_t> TScRandom::GenerateString(int Count)
{
    std::vector<std::uint8_t> result(Count > 0 ? std::size_t(Count) : 0);
    Generate(result.data(), int(result.size()));
    return result;
}
