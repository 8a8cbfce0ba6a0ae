// A tree of ASN.1 tags read from a buffer with the streaming reader and written back as DER.
//
// Primitive content is kept as the reader hands it to the tree: tag number 2 (whatever the class) is
// stored with its bytes reversed against the reader's order, so a universal INTEGER holds its encoded
// big-endian bytes while e.g. a context-specific [2] holds its bytes reversed; tag number 3 gets a zero
// byte in front (a BIT STRING's unused-bit count is read as 0). Writers of such fields undo it.
#pragma once

#include "crypto/ScASN1.h"
#include "crypto/ScUtils.h"

#include <memory>
#include <vector>

class TScASN1ConstrainedTag;

class TScASN1CustomTag {
public:
    TScASN1CustomTag() = default;
    virtual ~TScASN1CustomTag() = default;
    TScASN1CustomTag(const TScASN1CustomTag&) = delete;
    TScASN1CustomTag& operator=(const TScASN1CustomTag&) = delete;

    // Class in bits 7-6, constructed flag in bit 5, tag number in bits 4-0 (0x1F: see LongTagNumber).
    std::uint8_t TagId = 0;
    // When false, SaveToBuffer writes the content only.
    bool WriteHeader = true;
    // The tag this one was read into; nullptr for a root.
    TScASN1ConstrainedTag* Parent = nullptr;
    // Read, and written, in indefinite-length form.
    bool UndefSize = false;
    // A tag number of 31 or more, little-endian bytes (TagId then has 0x1F in its number bits).
    TBytes LongTagNumber;

    virtual bool IsConstrained() const { return false; }
    virtual bool LoadFromBuffer(const void* Buffer, int Size);
    // On entry Size is the room in Buffer, on return the size of the encoding. Too little room: nothing is
    // written and the result is false.
    virtual bool SaveToBuffer(void* Buffer, int& Size) const;

    std::uint8_t TagNum() const { return TagId & 0x1F; }
    // The whole encoding, sized to fit.
    TBytes Encode() const;

protected:
    // Bytes of the encoding and of the content alone.
    virtual std::int64_t ContentSize() const = 0;
    virtual void WriteContent(std::uint8_t* Out) const = 0;
    std::int64_t EncodedSize() const;
    void WriteTo(std::uint8_t* Out) const;
    friend class TScASN1ConstrainedTag;
};

class TScASN1SimpleTag : public TScASN1CustomTag {
public:
    const TBytes& Content() const { return content_; }
    void SetContent(const TBytes& Value) { content_ = Value; }
    void SetContent(const void* Data, int Size);

    bool IsConstrained() const override { return false; }
    bool LoadFromBuffer(const void*, int) override { return false; }

protected:
    std::int64_t ContentSize() const override { return std::int64_t(content_.size()); }
    void WriteContent(std::uint8_t* Out) const override;

private:
    TBytes content_;
};

class TScASN1ConstrainedTag : public TScASN1CustomTag {
public:
    TScASN1ConstrainedTag() = default;

    bool IsConstrained() const override { return true; }

    // Appends a new constrained or simple child and returns its index.
    int AddField(bool Constrained);
    // nullptr when Index is out of range.
    TScASN1CustomTag* GetField(int Index) const;
    // The child as a constrained or simple tag; nullptr when out of range or of the other kind.
    TScASN1ConstrainedTag* GetConstrained(int Index) const;
    TScASN1SimpleTag* GetSimple(int Index) const;
    int Count() const { return int(children_.size()); }
    void Clear();

    // Parses the whole buffer into children appended after the existing ones. True, or an ASN.1 exception;
    // children read before the error stay.
    bool LoadFromBuffer(const void* Buffer, int Size) override;
    // Parses only the first element of the buffer; returns the bytes it occupied.
    int LoadFromBufferSingle(const void* Buffer, int Size);

protected:
    std::int64_t ContentSize() const override;
    void WriteContent(std::uint8_t* Out) const override;

private:
    static TBytes PrivateCopy(const void* Buffer, int Size);
    int Load(const std::uint8_t* Data, int Size, bool Single, int Depth);
    int NestingDepth() const;

    std::vector<std::unique_ptr<TScASN1CustomTag>> children_;
    // Open indefinite-length tags while loading (not owned).
    std::vector<TScASN1ConstrainedTag*> stack_;
};

namespace zv {

// A child read from a tree, as a constructed or primitive tag with the given identifier octet;
// nullptr when it is missing, of the other kind or another tag.
const TScASN1ConstrainedTag* Constructed(const TScASN1CustomTag* t, std::uint8_t id);
const TScASN1SimpleTag* Primitive(const TScASN1CustomTag* t, std::uint8_t id);
// Appends a primitive tag with the content, or an empty constructed one, to a tree being written.
TScASN1SimpleTag* AddSimple(TScASN1ConstrainedTag* parent, std::uint8_t id, const TBytes& content);
TScASN1ConstrainedTag* AddConstructed(TScASN1ConstrainedTag* parent, std::uint8_t id);
// The encoding of a tag read into a tree as it was read: undoes the tree's reversal of tag number 2 and
// the unused-bit byte it puts in front of tag number 3.
TBytes EncodingAsRead(const TScASN1CustomTag* Tag);
// The content octets of a primitive tag as they were read.
TBytes ContentAsRead(const TScASN1SimpleTag* Tag);
// The content octets of a non-negative INTEGER: minimal big-endian bytes, with a zero byte in front of a
// set top bit; 0 is one zero byte.
TBytes UnsignedIntegerContent(std::uint32_t Value);

} // namespace zv
