/*
 * Builds a tree of tags from BER bytes and turns such a tree back into bytes. Loading copies the
 * input once, then Load drives the streaming reader, whose tag events append children;
 * definite-length constructed tags recurse into Load, while indefinite-length ones stay open on a
 * stack until their end marker. Writing runs in two passes: sizes are summed from the leaves up,
 * then the same sizes steer the write, so the two must agree byte for byte. The zv helpers look
 * up, add and copy tags and undo the changes loading makes to some primitive contents.
 */
#include "crypto/ScASN1Tree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

namespace {

// Below 128 the length is its own single byte. Otherwise a count byte precedes the big-endian
// length: 300 is 0x012C, k becomes 2 and the result is 3.
int LengthBytes(std::int64_t n)
{
    if (n < 128)
        return 1;
    int k = 0;
    while (n > 0) {
        ++k;
        n >>= 8;
    }
    return 1 + k;
}

// Bytes of the identifier: one, or the 0x1F byte and the base-128 digits of a long tag number.
int IdentifierBytes(const TScASN1CustomTag& t)
{
    if ((t.TagId & 0x1F) != 0x1F)
        return 1;
    // The number is little-endian, so the scan starts at the last byte and skips zero bytes at the
    // top. 201 (0xC9) has 8 significant bits, giving (8 + 6) / 7 = 2 digits and 3 identifier
    // bytes. An empty or zero number still gets one digit.
    int bits = 0;
    for (std::size_t i = t.LongTagNumber.size(); i-- > 0;) {
        if (t.LongTagNumber[i]) {
            bits = int(i) * 8;
            for (unsigned v = t.LongTagNumber[i]; v; v >>= 1)
                ++bits;
            break;
        }
    }
    return 1 + std::max(1, (bits + 6) / 7);
}

} // namespace

// ---- TScASN1CustomTag ----

bool TScASN1CustomTag::LoadFromBuffer(const void*, int)
{
    return false;
}

// The sum is kept in 64 bits so that a large tree does not wrap before SaveToBuffer compares it
// with the int limit. The indefinite form costs one 0x80 length byte and two closing zero bytes.
std::int64_t TScASN1CustomTag::EncodedSize() const
{
    const std::int64_t c = ContentSize();
    if (!WriteHeader)
        return c;
    if (UndefSize)
        return IdentifierBytes(*this) + 1 + c + 2;
    return IdentifierBytes(*this) + LengthBytes(c) + c;
}

// Does no bounds check: Out must have room for EncodedSize() bytes, which SaveToBuffer establishes
// for the whole tree before the first byte is written.
void TScASN1CustomTag::WriteTo(std::uint8_t* Out) const
{
    const std::int64_t c = ContentSize();
    if (WriteHeader) {
        *Out++ = TagId;
        const int idBytes = IdentifierBytes(*this);
        if (idBytes > 1) {
            // Base-128 digits, most significant first, bit 7 set on all but the last.
            for (int d = idBytes - 2; d >= 0; --d) {
                // Collects seven bits of the number, whose bit pos sits in byte pos / 8. For 201
                // the digits are 1 and 0x49, written as 0x81 0x49. Positions past the last stored
                // byte count as zero, since the top digit may reach beyond it.
                unsigned digit = 0;
                for (int bit = 6; bit >= 0; --bit) {
                    const int pos = d * 7 + bit;
                    const std::size_t byte = std::size_t(pos / 8);
                    if (byte < LongTagNumber.size() && (LongTagNumber[byte] >> (pos % 8)) & 1)
                        digit |= 1u << bit;
                }
                *Out++ = std::uint8_t(digit | (d > 0 ? 0x80 : 0));
            }
        }
        if (UndefSize) {
            *Out++ = 0x80;
        } else if (c < 128) {
            *Out++ = std::uint8_t(c);
        } else {
            // LengthBytes includes the count byte, hence the minus one. A length of 300 is written
            // as 0x82 0x01 0x2C.
            const int n = LengthBytes(c) - 1;
            *Out++ = std::uint8_t(0x80 + n);
            for (int i = n - 1; i >= 0; --i)
                *Out++ = std::uint8_t(c >> (8 * i));
        }
    }
    WriteContent(Out);
    if (WriteHeader && UndefSize) {
        // WriteContent received Out by value, so the pointer still stands at the start of the
        // content and has to be moved before the end marker is written.
        Out += c;
        *Out++ = 0;
        *Out++ = 0;
    }
}

bool TScASN1CustomTag::SaveToBuffer(void* Buffer, int& Size) const
{
    const std::int64_t need = EncodedSize();
    // An encoding beyond the int range cannot be reported exactly, so Size is set to the largest
    // int and the call fails.
    if (need > std::numeric_limits<int>::max()) {
        Size = std::numeric_limits<int>::max();
        return false;
    }
    // The caller's room must be saved before Size is overwritten with the needed size. That order
    // lets a call with no buffer serve as a size query.
    const int room = Size;
    Size = int(need);
    if (room < need || (need > 0 && !Buffer))
        return false;
    WriteTo(static_cast<std::uint8_t*>(Buffer));
    return true;
}

// The first call offers no room and thus only fetches the size; the second fills a vector of
// exactly that size.
TBytes TScASN1CustomTag::Encode() const
{
    int size = 0;
    SaveToBuffer(nullptr, size);
    TBytes out(static_cast<std::size_t>(size));
    SaveToBuffer(out.data(), size);
    return out;
}

// ---- TScASN1SimpleTag ----

void TScASN1SimpleTag::SetContent(const void* Data, int Size)
{
    // A null pointer or a size of zero or less empties the content instead of failing.
    const auto* p = static_cast<const std::uint8_t*>(Data);
    if (Size > 0 && p)
        content_.assign(p, p + Size);
    else
        content_.clear();
}

void TScASN1SimpleTag::WriteContent(std::uint8_t* Out) const
{
    if (!content_.empty())
        std::memcpy(Out, content_.data(), content_.size());
}

// ---- TScASN1ConstrainedTag ----

int TScASN1ConstrainedTag::AddField(bool Constrained)
{
    std::unique_ptr<TScASN1CustomTag> t;
    if (Constrained)
        t = std::make_unique<TScASN1ConstrainedTag>();
    else
        t = std::make_unique<TScASN1SimpleTag>();
    // Parent is what NestingDepth follows upwards. Children are held by pointer, so a child's
    // address stays valid while the vector grows; the stack of open tags depends on that.
    t->Parent = this;
    children_.push_back(std::move(t));
    return int(children_.size()) - 1;
}

TScASN1CustomTag* TScASN1ConstrainedTag::GetField(int Index) const
{
    if (Index < 0 || Index >= int(children_.size()))
        return nullptr;
    return children_[std::size_t(Index)].get();
}

TScASN1ConstrainedTag* TScASN1ConstrainedTag::GetConstrained(int Index) const
{
    TScASN1CustomTag* t = GetField(Index);
    // The cast is sound because AddField creates just two kinds of child and IsConstrained tells
    // them apart.
    return t && t->IsConstrained() ? static_cast<TScASN1ConstrainedTag*>(t) : nullptr;
}

TScASN1SimpleTag* TScASN1ConstrainedTag::GetSimple(int Index) const
{
    TScASN1CustomTag* t = GetField(Index);
    return t && !t->IsConstrained() ? static_cast<TScASN1SimpleTag*>(t) : nullptr;
}

void TScASN1ConstrainedTag::Clear()
{
    // The stack holds bare pointers to tags owned through children_, so it is emptied before they
    // are destroyed.
    stack_.clear();
    children_.clear();
}

std::int64_t TScASN1ConstrainedTag::ContentSize() const
{
    std::int64_t n = 0;
    for (const auto& c : children_)
        n += c->EncodedSize();
    return n;
}

void TScASN1ConstrainedTag::WriteContent(std::uint8_t* Out) const
{
    for (const auto& c : children_) {
        c->WriteTo(Out);
        // WriteTo does not return its end position; the step relies on a child writing exactly
        // EncodedSize() bytes.
        Out += c->EncodedSize();
    }
}

// Counts the ancestors so that loading into an inner tag obeys the same depth limit as loading at
// the root. The walk stops at ASN1MaxNesting + 1, already enough for Load to refuse.
int TScASN1ConstrainedTag::NestingDepth() const
{
    int d = 0;
    for (const TScASN1ConstrainedTag* p = Parent; p && d <= ASN1MaxNesting; p = p->Parent)
        ++d;
    return d;
}

bool TScASN1ConstrainedTag::LoadFromBuffer(const void* Buffer, int Size)
{
    const TBytes copy = PrivateCopy(Buffer, Size);
    Load(copy.data(), int(copy.size()), false, NestingDepth());
    return true;
}

int TScASN1ConstrainedTag::LoadFromBufferSingle(const void* Buffer, int Size)
{
    const TBytes copy = PrivateCopy(Buffer, Size);
    return Load(copy.data(), int(copy.size()), true, NestingDepth());
}

// A null buffer or a size of zero or less yields an empty copy, so loading it adds no children and
// raises no error.
TBytes TScASN1ConstrainedTag::PrivateCopy(const void* Buffer, int Size)
{
    if (Size <= 0 || !Buffer)
        return {};
    const auto* in = static_cast<const std::uint8_t*>(Buffer);
    return TBytes(in, in + Size);
}

// Returns the number of bytes consumed. Depth is the level of this tag, and a child's level is
// derived from it plus the number of open indefinite-length tags.
int TScASN1ConstrainedTag::Load(const std::uint8_t* Data, int Size, bool Single, int Depth)
{
    if (Depth > ASN1MaxNesting)
        throw EASN1Error("Nesting too deep");
    // Data lies in the one private copy made by the outermost load; nested constructed children parse
    // their part of it in place, so deep nesting costs no copy per level.
    const std::span<const std::uint8_t> data(Data, std::size_t(Size));
    int pos = 0;
    // Single-element mode: once the first element is complete, `done` is set and `budget` bytes (its
    // content, which the reader still skips) are delivered before the end of the data is reported.
    bool done = false;
    int budget = 0;

    stack_.clear();
    TScASN1Parser parser;
    parser.ReportEndOfContents = true;
    parser.OnRead = [&](TScASN1Parser*, void* Out, int& Want) {
        int avail = int(data.size()) - pos;
        // Once the single element is complete, the reader sees the data end after the budget,
        // which makes Parse stop although more bytes may follow.
        if (done)
            avail = std::min(avail, budget);
        const int n = std::max(0, std::min(Want, avail));
        if (n > 0)
            std::memcpy(Out, data.data() + pos, std::size_t(n));
        pos += n;
        if (done)
            budget -= n;
        Want = n;
    };
    parser.OnTag = [&](TScASN1Parser*, std::uint8_t TagClass, bool Constructed, const std::uint8_t* Tag,
                       int TagSize, int TagLen, const std::uint8_t* Content, std::uint8_t, bool& Continue) {
        // An end marker closes the innermost open tag. In single mode, closing the outermost one
        // completes the element.
        if (TagClass == 4) {
            if (!stack_.empty())
                stack_.pop_back();
            if (Single && stack_.empty())
                done = true;
            return;
        }
        if (!Tag || TagSize < 1)
            return; // end of a constructed tag: the tree has nothing to do
        TScASN1ConstrainedTag* parent = stack_.empty() ? this : stack_.back();
        TScASN1CustomTag* child = parent->GetField(parent->AddField(Constructed));
        const bool longForm = TagSize > 1 || Tag[0] > 30;
        // Packs class, form and number into one octet: class 2, constructed, number 1 gives 0xA1.
        // Numbers above 30 put 0x1F in the low bits and their bytes in LongTagNumber.
        child->TagId = std::uint8_t((TagClass << 6) | (Constructed ? 0x20 : 0) | (longForm ? 0x1F : Tag[0]));
        if (longForm)
            child->LongTagNumber.assign(Tag, Tag + TagSize);
        const int childDepth = Depth + 1 + int(stack_.size());
        if (Constructed) {
            auto* c = static_cast<TScASN1ConstrainedTag*>(child);
            // The reader reports length 0 both for an empty tag and for the indefinite form. The
            // byte just consumed tells them apart: 0x80 is the indefinite form, 0x00 an empty tag.
            if (TagLen == 0 && pos > 0 && data[std::size_t(pos - 1)] == 0x80) {
                if (childDepth > ASN1MaxNesting)
                    throw EASN1Error("Nesting too deep");
                c->UndefSize = true;
                stack_.push_back(c);
            } else {
                // The content follows the header directly; the reader skips it silently afterwards.
                if (TagLen > int(data.size()) - pos)
                    throw EASN1Error("Unexpected stream end");
                // The recursive call adds the children, so Continue is cleared to keep the reader
                // from reporting them again. The length check above must come first, because the
                // call takes a pointer into the data and trusts TagLen.
                c->Load(data.data() + pos, TagLen, false, childDepth);
                Continue = false;
                if (Single && stack_.empty()) {
                    done = true;
                    // The header is consumed but the content is not, so it must still be delivered
                    // for pos to reach the element's end. For 30 03 02 01 05, pos is 2 here and 5
                    // on return.
                    budget = TagLen;
                }
            }
        } else {
            auto* s = static_cast<TScASN1SimpleTag*>(child);
            TBytes v;
            if (Content && TagLen > 0)
                v.assign(Content, Content + TagLen);
            // An INTEGER with content 01 2C arrives as 2C 01 and is turned back here. Other
            // classes arrive in encoded order and end up reversed, which ContentAsRead undoes.
            if (!longForm && Tag[0] == 2)
                std::reverse(v.begin(), v.end());
            if (!longForm && Tag[0] == 3)
                v.insert(v.begin(), 0);
            s->SetContent(v);
            if (Single && stack_.empty())
                done = true;
        }
    };
    try {
        parser.Parse();
    } catch (...) {
        // Children read so far stay in the tree, but no open-tag pointer may outlive the load.
        stack_.clear();
        throw;
    }
    stack_.clear();
    return pos;
}

namespace {

// Appends a copy of a tag read into a tree to Parent, with the content octets as they were read.
void CopyAsRead(const TScASN1CustomTag* Src, TScASN1ConstrainedTag* Parent)
{
    // The copy is created as the same kind as the source, which the casts below depend on.
    TScASN1CustomTag* d = Parent->GetField(Parent->AddField(Src->IsConstrained()));
    d->TagId = Src->TagId;
    d->LongTagNumber = Src->LongTagNumber;
    d->UndefSize = Src->UndefSize;
    d->WriteHeader = Src->WriteHeader;
    if (Src->IsConstrained()) {
        const auto* c = static_cast<const TScASN1ConstrainedTag*>(Src);
        for (int i = 0; i < c->Count(); ++i)
            CopyAsRead(c->GetField(i), static_cast<TScASN1ConstrainedTag*>(d));
    } else {
        static_cast<TScASN1SimpleTag*>(d)->SetContent(zv::ContentAsRead(static_cast<const TScASN1SimpleTag*>(Src)));
    }
}

} // namespace

namespace zv {

// The whole octet must match, class and constructed bit included. A null tag gives null, so the
// result of GetField can be passed in unchecked. Long tag numbers share the bits 0x1F and cannot
// be told apart by id.
const TScASN1ConstrainedTag* Constructed(const TScASN1CustomTag* t, std::uint8_t id)
{
    return t && t->IsConstrained() && t->TagId == id ? static_cast<const TScASN1ConstrainedTag*>(t) : nullptr;
}

const TScASN1SimpleTag* Primitive(const TScASN1CustomTag* t, std::uint8_t id)
{
    return t && !t->IsConstrained() && t->TagId == id ? static_cast<const TScASN1SimpleTag*>(t) : nullptr;
}

// The content is stored as given, without the changes loading makes, so pass the octets in encoded
// order. The parent owns the returned tag.
TScASN1SimpleTag* AddSimple(TScASN1ConstrainedTag* parent, std::uint8_t id, const TBytes& content)
{
    TScASN1SimpleTag* s = parent->GetSimple(parent->AddField(false));
    s->TagId = id;
    s->SetContent(content);
    return s;
}

TScASN1ConstrainedTag* AddConstructed(TScASN1ConstrainedTag* parent, std::uint8_t id)
{
    TScASN1ConstrainedTag* c = parent->GetConstrained(parent->AddField(true));
    c->TagId = id;
    return c;
}

TBytes UnsignedIntegerContent(std::uint32_t Value)
{
    TBytes b;
    // Testing after the body gives 0 its one byte. 300 becomes 01 2C, while 200 becomes C8 and
    // then 00 C8, since a set top bit would read as negative.
    do {
        b.insert(b.begin(), std::uint8_t(Value));
        Value >>= 8;
    } while (Value);
    if (b[0] & 0x80)
        b.insert(b.begin(), 0);
    return b;
}

// Meant for tags that came from a load; on content set by hand it would reverse or drop bytes that
// were never changed.
TBytes ContentAsRead(const TScASN1SimpleTag* Tag)
{
    TBytes b = Tag->Content();
    // The reader hands a universal INTEGER and BIT STRING over decoded; the tree then treats tag numbers
    // 2 and 3 of every class alike, which leaves the other classes altered.
    const bool universal = (Tag->TagId & 0xC0) == 0;
    if (!universal && (Tag->TagId & 0x1F) == 2)
        std::reverse(b.begin(), b.end());
    else if (!universal && (Tag->TagId & 0x1F) == 3 && !b.empty())
        b.erase(b.begin());
    return b;
}

TBytes EncodingAsRead(const TScASN1CustomTag* Tag)
{
    if (!Tag)
        return {};
    // The copy goes into a temporary root, so restoring the contents leaves the caller's tree
    // untouched. A null tag gives an empty result.
    TScASN1ConstrainedTag holder;
    CopyAsRead(Tag, &holder);
    return holder.GetField(0)->Encode();
}

} // namespace zv
