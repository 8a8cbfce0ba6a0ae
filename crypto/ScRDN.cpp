/*
 * Keeps a name as three parallel lists, where one index selects an attribute's type, value and
 * tag, so adding, dropping and copying entries must treat all three alike. Loading flattens an
 * ASN.1 tree into the lists through Add, and saving builds a tree from them. The grouping into
 * SETs is not stored: a SET read with two attributes is written back as two SETs of one. Of the
 * two free comparisons, one asks whether a name's values occur in another, the other pairs the
 * attributes off one to one.
 */
#include "crypto/ScRDN.h"

void TScRelativeDistinguishedName::SetCount(int N)
{
    if (N < 0)
        N = 0;
    while (Count() < N)
        Add(std::string(), std::string(), 4);
    while (Count() > N) {
        OIDs.Delete(Count() - 1);
        // Count() reads OIDs, which is already one shorter here, so Values needs its own count.
        // With three entries, Count() - 1 would now be 1 and remove the middle value instead of
        // the last.
        Values.Delete(Values.Count() - 1);
        Tags.pop_back();
    }
}

std::uint8_t TScRelativeDistinguishedName::GetTag(int I) const
{
    OIDs.Strings(I); // the same index check as the other lists
    return std::uint8_t(Tags.at(std::size_t(I)));
}

void TScRelativeDistinguishedName::SetTag(int I, std::uint8_t Tag)
{
    OIDs.Strings(I);
    Tags.at(std::size_t(I)) = Tag;
}

void TScRelativeDistinguishedName::Add(const std::string& OID, const std::string& Value, std::uint8_t Tag)
{
    OIDs.Add(OID);
    Values.Add(Value);
    Tags.push_back(Tag);
}

void TScRelativeDistinguishedName::GetValuesByOID(const std::string& OID, TStringList& Result) const
{
    Result.Clear();
    for (int i = 0; i < Count(); ++i)
        if (OIDs.Strings(i) == OID)
            Result.Add(Values.Strings(i));
}

bool TScRelativeDistinguishedName::LoadFromTag(const TScASN1ConstrainedTag* Tag)
{
    if (!Tag || Tag->TagId != 0x30)
        return false;
    // The old attributes go only after the outer tag has proved to be a SEQUENCE, so a null or
    // wrong tag leaves the name as it was. A mismatch further in leaves a partly filled name.
    SetCount(0);
    for (int i = 0; i < Tag->Count(); ++i) {
        const TScASN1ConstrainedTag* set = Tag->GetConstrained(i);
        if (!set || set->TagId != 0x31)
            return false;
        for (int k = 0; k < set->Count(); ++k) {
            const TScASN1ConstrainedTag* atv = set->GetConstrained(k);
            if (!atv || atv->TagId != 0x30 || atv->Count() != 2)
                return false;
            const TScASN1SimpleTag* oid = atv->GetSimple(0);
            if (!oid || oid->TagId != 0x06)
                return false;
            const TScASN1CustomTag* value = atv->GetField(1);
            // The value goes through its encoding once more, which yields its content octets as encoded
            // (undoing the tree's byte order for tag numbers 2) and, for a constructed value, its children.
            const TBytes enc = value->Encode();
            std::uint8_t tag = value->TagId;
            std::string text;
            TScASN1ConstrainedTag scratch;
            scratch.LoadFromBuffer(enc.data(), int(enc.size()));
            if (TScASN1CustomTag* c = scratch.GetField(0)) {
                tag = enc.empty() ? tag : enc[0];
                // Without its header the field encodes to its content octets alone, the form
                // Values holds. An encoding of 13 02 55 53 gives the tag 0x13 and the text "US".
                c->WriteHeader = false;
                const TBytes content = c->Encode();
                text.assign(content.begin(), content.end());
            }
            const TBytes& o = oid->Content();
            Add(std::string(o.begin(), o.end()), text, tag);
        }
    }
    return true;
}

bool TScRelativeDistinguishedName::SaveToTag(TScASN1ConstrainedTag* Tag) const
{
    Tag->TagId = 0x30;
    // Each level is added to its parent first and then fetched by the index AddField returns, so
    // the tree owns the nodes and these pointers are only borrowed.
    for (int i = 0; i < Count(); ++i) {
        auto* set = Tag->GetConstrained(Tag->AddField(true));
        set->TagId = 0x31;
        auto* atv = set->GetConstrained(set->AddField(true));
        atv->TagId = 0x30;
        auto* oid = atv->GetSimple(atv->AddField(false));
        oid->TagId = 0x06;
        const std::string& o = OIDs.Strings(i);
        oid->SetContent(o.data(), int(o.size()));
        auto* value = atv->GetSimple(atv->AddField(false));
        value->TagId = std::uint8_t(Tags[std::size_t(i)]);
        const std::string& v = Values.Strings(i);
        value->SetContent(v.data(), int(v.size()));
    }
    return true;
}

void TScRelativeDistinguishedName::Assign(const TPersistent* Source)
{
    const auto* src = dynamic_cast<const TScRelativeDistinguishedName*>(Source);
    if (!src) {
        AssignError(Source);
        return;
    }
    // Copying a name onto itself must stop here, since the clearing below would empty the source
    // before it is read.
    if (src == this)
        return;
    OIDs.Clear();
    Values.Clear();
    Tags.clear();
    OIDs.AddStrings(src->OIDs);
    Values.AddStrings(src->Values);
    Tags = src->Tags;
}

void TScRelativeDistinguishedName::AssignTo(TPersistent* Dest) const
{
    if (!Dest)
        throw EConvertError(std::string("Can not assign ") + ClassName() + " to nil");
    // Only a name takes a name; handing any other destination back to its Assign would bounce between
    // the two for ever.
    if (!dynamic_cast<TScRelativeDistinguishedName*>(Dest))
        throw EConvertError(std::string("Can not assign ") + ClassName() + " to " + Dest->ClassName());
    Dest->Assign(this);
}

bool DistinguishedNameValuesIn(const TScRelativeDistinguishedName& A, const TScRelativeDistinguishedName& B)
{
    TStringList values;
    for (int i = 0; i < A.Count(); ++i) {
        // GetValuesByOID clears the list first, so values holds B's matches for this one type
        // only. Tags are not compared, a value repeated in A may match the same entry of B twice,
        // and an empty A gives true.
        B.GetValuesByOID(A.GetOID(i), values);
        if (values.IndexOf(A.GetValue(i)) < 0)
            return false;
    }
    return true;
}

bool SameDistinguishedName(const TScRelativeDistinguishedName& A, const TScRelativeDistinguishedName& B)
{
    if (A.Count() != B.Count())
        return false;
    // Each attribute of B answers for one attribute of A only: otherwise a name that repeats one of its
    // attributes would equal a name that has another attribute in the repeat's place.
    std::vector<bool> used(std::size_t(B.Count()), false);
    for (int i = 0; i < A.Count(); ++i) {
        bool found = false;
        for (int k = 0; k < B.Count() && !found; ++k) {
            // With values x, x in A and x, y in B under one type and tag, the first x takes entry
            // 0; the second finds it used and y different, so the names differ. Taking the first
            // free match is enough, because entries that match the same attribute are
            // interchangeable.
            found = !used[std::size_t(k)] && A.OIDs.Strings(i) == B.OIDs.Strings(k) &&
                    A.Values.Strings(i) == B.Values.Strings(k) && A.Tags[std::size_t(i)] == B.Tags[std::size_t(k)];
            if (found)
                used[std::size_t(k)] = true;
        }
        if (!found)
            return false;
    }
    return true;
}
