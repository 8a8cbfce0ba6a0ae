#include "crypto/ScASN1.h"

#include <algorithm>
#include <vector>

namespace {

// The longest tag number we accept, in bytes; no format we read uses numbers above 30 at all.
constexpr int MaxTagNumberBytes = 100;
// Content is read in pieces of this size, so a length field claiming gigabytes allocates no more than
// the data actually delivered before the short read is noticed.
constexpr int ContentChunk = 64 * 1024;

} // namespace

void TScASN1Parser::Read(void* Buffer, int Size)
{
    int got = Size;
    if (OnRead)
        OnRead(this, Buffer, got);
    else
        got = 0;
    if (got != Size)
        throw EASN1ReadError("Invalid ASN1 sequence");
    BytesRead += Size;
}

std::uint8_t TScASN1Parser::ReadByte()
{
    std::uint8_t b = 0;
    Read(&b, 1);
    return b;
}

int TScASN1Parser::ParseTag(bool ReportEvents)
{
    return ParseTagAt(ReportEvents, 0);
}

void TScASN1Parser::Parse()
{
    while (ParseTag(true) >= 0) {
    }
}

int TScASN1Parser::ParseTagAt(bool ReportEvents, int Depth)
{
    if (Depth > ASN1MaxNesting)
        throw EASN1Error("Nesting too deep");

    BytesRead = 1;
    std::uint8_t id = 0;
    int got = 1;
    if (OnRead)
        OnRead(this, &id, got);
    else
        got = 0;
    if (got != 1)
        return -1;

    if (id == 0) {
        if (ReadByte() != 0)
            throw EASN1Error("Invalid ASN1 Sequence");
        if (ReportEvents && ReportEndOfContents && OnTag) {
            const std::uint8_t zero = 0;
            bool cont = true;
            OnTag(this, 4, false, &zero, 1, 0, nullptr, 0, cont);
        }
        return 2;
    }

    const std::uint8_t tagClass = id >> 6;
    const bool constructed = (id & 0x20) != 0;
    // Tag number as little-endian bytes; numbers below 31 are one byte.
    std::vector<std::uint8_t> tagNumber(1, std::uint8_t(id & 0x1F));
    if ((id & 0x1F) == 0x1F) {
        tagNumber.assign(1, 0);
        std::uint8_t digit;
        do {
            digit = ReadByte();
            // value := value * 128 + digit, on the little-endian byte string.
            unsigned carry = digit & 0x7F;
            for (auto& b : tagNumber) {
                const unsigned v = (unsigned(b) << 7) | carry;
                b = std::uint8_t(v);
                carry = v >> 8;
            }
            if (carry)
                tagNumber.push_back(std::uint8_t(carry));
            if (int(tagNumber.size()) > MaxTagNumberBytes)
                throw EASN1Error("Tag size too large");
        } while (digit & 0x80);
        while (tagNumber.size() > 1 && tagNumber.back() == 0)
            tagNumber.pop_back();
    }

    // BOOLEAN, INTEGER, NULL, OBJECT IDENTIFIER, REAL, ENUMERATED and RELATIVE-OID have no constructed
    // form; readers of their content would find none.
    if (tagClass == 0 && constructed) {
        switch (id & 0x1F) {
        case 1: case 2: case 5: case 6: case 9: case 10: case 13:
            throw EASN1Error("Invalid ASN1 sequence");
        default:
            break;
        }
    }

    std::int32_t size;
    const std::uint8_t l = ReadByte();
    if (l > 0x80) {
        const int n = l & 0x7F;
        if (n > 4)
            throw EASN1Error("Block size too large");
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | ReadByte();
        // Sizes are signed 32-bit; a length beyond that cannot be honest and must not turn negative.
        if (v > 0x7FFFFFFFu)
            throw EASN1Error("Block size too large");
        size = std::int32_t(v);
    } else if (l == 0x80) {
        if (!constructed)
            throw EASN1Error("Invalid ASN1 sequence");
        size = 0;
    } else {
        size = l;
    }

    std::uint8_t bitRest = 0;
    if (!constructed && tagClass == 0 && id == 0x03 && size > 0) {
        bitRest = ReadByte();
        --size;
    }

    std::vector<std::uint8_t> content;
    if (!constructed && size > 0) {
        int left = size;
        while (left > 0) {
            const int piece = std::min(left, ContentChunk);
            const std::size_t at = content.size();
            content.resize(at + std::size_t(piece));
            Read(content.data() + at, piece);
            left -= piece;
        }
        if (tagClass == 0 && id == 0x02)
            std::reverse(content.begin(), content.end());
    }

    // Events go out only while they are wanted; a silenced tag silences its children and its end.
    bool cont = ReportEvents;
    if (ReportEvents && OnTag)
        OnTag(this, tagClass, constructed, tagNumber.data(), int(tagNumber.size()), size,
              content.empty() ? nullptr : content.data(), bitRest, cont);
    std::int64_t result = BytesRead;

    if (constructed && size > 0) {
        std::int64_t sum = 0;
        while (sum < size) {
            const int r = ParseTagAt(cont, Depth + 1);
            if (r < 0)
                throw EASN1Error("Unexpected stream end");
            sum += r;
        }
        if (sum > size)
            throw EASN1Error("Invalid stream data");
        if (cont && OnTag)
            OnTag(this, 0, false, nullptr, 0, 0, nullptr, 0, cont);
        result += sum;
    }
    return int(std::min<std::int64_t>(result, 0x7FFFFFFF));
}
