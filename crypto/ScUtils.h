// Helpers shared by the cryptographic code: the process-wide random generator, byte strings and byte
// order, object lists, algorithm identifiers, text and time conversions, and long integers to and from
// big-endian buffers.
#pragma once

#include "crypto/ScMath.h"
#include "Shared/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A byte string; object identifiers travel as the DER content octets of the identifier.
using TBytes = std::vector<std::uint8_t>;

// ---- the process-wide random generator ----
// Created and seeded (from the kernel's random source, the clock and the uptime) on first use; every
// routine holds its lock for the whole call, so any thread may call them.
void SeedGlobalRandom(const std::string& Text);
void SeedGlobalRandomWithBuffer(const void* Buffer, int Size);
void SeedGlobalRandomFromClock();
// Resets the generator to a state keyed by Buffer alone, so that what follows repeats run after run
// (fuzzing and the replay of a recorded input); never called by the programs themselves.
void RestartGlobalRandom(const void* Buffer, int Size);
void FillGlobalRandom(void* Buffer, int Size);
// Four output bytes as an unsigned value (first byte least significant), reduced modulo N unless N is 0.
std::uint32_t GlobalRandomBelow(std::uint32_t N);
// Milliseconds since boot from the first number of /proc/uptime; raises EInOutError when unreadable.
std::uint32_t ReadUptime();

// ---- an owning list of objects ----
// Frees an item when it leaves the list (deleted, cleared, or with the list) while OwnsObjects is true.
template <class T>
class TScObjectList {
public:
    TScObjectList() = default;
    ~TScObjectList() { Clear(); }
    TScObjectList(const TScObjectList&) = delete;
    TScObjectList& operator=(const TScObjectList&) = delete;

    bool OwnsObjects = true;

    int Add(T* Item)
    {
        items_.push_back(Item);
        return int(items_.size()) - 1;
    }
    T* GetItem(int Index) const { return items_.at(CheckIndex(Index)); }
    int Count() const { return int(items_.size()); }
    int IndexOf(const T* Item) const
    {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i] == Item)
                return int(i);
        return -1;
    }
    void Delete(int Index)
    {
        const std::size_t i = CheckIndex(Index);
        T* item = items_[i];
        items_.erase(items_.begin() + std::ptrdiff_t(i));
        if (OwnsObjects)
            delete item;
    }
    void Clear()
    {
        while (!items_.empty())
            Delete(int(items_.size()) - 1);
    }

private:
    std::size_t CheckIndex(int Index) const
    {
        if (Index < 0 || std::size_t(Index) >= items_.size())
            throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
        return std::size_t(Index);
    }

    std::vector<T*> items_;
};

// Sets the variable to nullptr, then frees the object it held.
template <class T>
void FreeAndNilObject(T*& Obj)
{
    T* old = Obj;
    Obj = nullptr;
    delete old;
}

// ---- byte strings and byte order ----
TBytes CloneBuffer(const TBytes& Source);
bool SameBuffer(const TBytes& A, const TBytes& B);
TBytes EmptyBuffer();
std::uint32_t SwapUInt32(std::uint32_t V);
// Exchanges the two bytes of every 16-bit unit in place; an odd last byte stays.
void SwapBytes16(void* Buffer, int Size);

// ---- algorithm identifiers ----
constexpr std::uint16_t SC_ALG_PBE_SHA1_RC4_128 = 0x7201;
constexpr std::uint16_t SC_ALG_PBE_SHA1_RC4_40 = 0x7202;
constexpr std::uint16_t SC_ALG_PBE_SHA1_3DES = 0x7203;
constexpr std::uint16_t SC_ALG_PBE_SHA1_RC2_128 = 0x7204;
constexpr std::uint16_t SC_ALG_PBE_SHA1_RC2_40 = 0x7205;
constexpr std::uint16_t SC_ALG_UNKNOWN = 0x7FFF;
constexpr std::uint16_t SC_ALG_PK_RSA = 0;
constexpr std::uint16_t SC_ALG_PK_DSA = 4;
constexpr std::uint16_t SC_ALG_PK_DH = 6;

std::uint16_t GetPBEAlgorithmByOID(const TBytes& OID);  // SC_ALG_UNKNOWN when unknown
TBytes GetOIDByPBEAlgorithm(std::uint16_t Id);          // empty when unknown
TBytes GetOIDByPKAlgorithm(std::uint16_t Id);           // empty when unknown

// ---- text and time ----
enum : int { UTF_CONVERSION_OK = 0, UTF_SOURCE_ILLEGAL = 3 };
// UTF-16 to UTF-8 (surrogate pairs joined). Unless Lenient, an unpaired surrogate ends the conversion
// with UTF_SOURCE_ILLEGAL and Target holds what came before it; a high surrogate as the last unit, and
// with Lenient every unpaired surrogate, is encoded as it stands. AddBOM puts EF BB BF in front unless
// the text starts with them already.
int ConvertUTF16ToUTF8(const std::u16string& Source, std::string& Target, bool Lenient, bool AddBOM);
// YYMMDDhhmmss..., years below 50 in the 2000s; text shorter than 6 characters gives 0. Fields that are
// not numbers count as 0 (1 for month and day); an impossible date or time raises EConvertError.
TDateTime UTCTimeToDateTime(const std::string& Text);
// YYYYMMDDhhmmss..., with the same rules.
TDateTime GeneralizedTimeToDateTime(const std::string& Text);

// ---- long integers and big-endian buffers ----
// Reads Size bytes as an unsigned big-endian number into A (Sign unchanged). Leading zero bytes are
// skipped; a value longer than the capacity (LIntMaxBufferBytes significant bytes) raises ELIntError.
void BufferToLInt(PLInt& A, const void* Buffer, int Size);
// Writes 4 * Length bytes, top limb first and each limb most significant byte first, so leading zero bytes
// of the top limb are kept. On entry Size is the buffer's capacity; when it is too small, nothing is
// written, Size becomes the count needed and the result is false.
bool LIntToBuffer(PLInt A, void* Buffer, int& Size);
// The same into a byte vector that is sized to fit; Size is the count written.
void LIntToBuffer(PLInt A, std::vector<std::uint8_t>& Buffer, int& Size);
