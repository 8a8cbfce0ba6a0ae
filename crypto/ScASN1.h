// A streaming BER reader: bytes come in through a read event, every tag goes out through a tag event.
//
// Input comes from peers (a server's certificate chain), so the reader checks every length it reads: a
// short read, a length beyond what a signed 32-bit size holds, a tag number of absurd size or nesting
// deeper than any format we read ends in an EASN1Error or EASN1ReadError, never in a read past the data.
#pragma once

#include "Shared/Exceptions.h"

#include <cstdint>
#include <functional>

ZV_DECLARE_EXCEPTION(EASN1Error, Exception);
ZV_DECLARE_EXCEPTION(EASN1ReadError, Exception);

class TScASN1Parser;

// Copies up to Size bytes into Buffer and sets Size to the number delivered (0 at the end of the data).
using TScASN1ReadEvent = std::function<void(TScASN1Parser* Sender, void* Buffer, int& Size)>;

// TagClass: 0 universal, 1 application, 2 context-specific, 3 private, 4 an end-of-contents marker.
// Tag/TagSize: the tag number, one byte for numbers below 31; larger numbers arrive as little-endian bytes.
// Size: content length (0 for indefinite length). Data: the content of a primitive tag (nullptr when
// empty or constructed); a universal INTEGER arrives least significant byte first. BitRest: the unused-bit
// count of a universal BIT STRING (its first content byte, which is not part of Data/Size).
// The end of a constructed tag of definite length is reported with TagClass 0 and Tag nullptr.
// Continue tells whether events are being reported; setting it false silences this tag's children and end.
using TScASN1TagEvent =
    std::function<void(TScASN1Parser* Sender, std::uint8_t TagClass, bool Constructed, const std::uint8_t* Tag,
                       int TagSize, int Size, const std::uint8_t* Data, std::uint8_t BitRest, bool& Continue)>;

// Deeper nesting of definite-length tags than this raises EASN1Error "Nesting too deep": no format we
// read comes near it, and it keeps hostile input from exhausting the stack.
constexpr int ASN1MaxNesting = 100;

class TScASN1Parser {
public:
    TScASN1Parser() = default;
    virtual ~TScASN1Parser() = default;
    TScASN1Parser(const TScASN1Parser&) = delete;
    TScASN1Parser& operator=(const TScASN1Parser&) = delete;

    TScASN1ReadEvent OnRead;
    TScASN1TagEvent OnTag;
    // Bytes of the current tag's identifier, length and primitive content read so far.
    std::int32_t BytesRead = 0;
    // When true, an end-of-contents marker is reported as TagClass 4.
    bool ReportEndOfContents = false;

    // Reads one tag with everything inside it; returns the bytes it took, 2 for an end-of-contents marker,
    // or -1 when the data ends before a tag starts.
    int ParseTag(bool ReportEvents);
    // Reads tags until the data ends.
    void Parse();

private:
    int ParseTagAt(bool ReportEvents, int Depth);
    void Read(void* Buffer, int Size);
    std::uint8_t ReadByte();
};
