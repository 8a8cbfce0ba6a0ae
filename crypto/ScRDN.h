// A distinguished name as a flat list of attributes (type, value, value tag), read from and written to an
// ASN.1 tree; and the comparison that matches an issuer to a subject.
#pragma once

#include "crypto/ScASN1Tree.h"
#include "crypto/ScPersistent.h"
#include "Shared/StringList.h"

#include <cstdint>
#include <string>
#include <vector>

class TScRelativeDistinguishedName : public TPersistent {
public:
    TScRelativeDistinguishedName() = default;

    const char* ClassName() const override { return "TScRelativeDistinguishedName"; }

    int Count() const { return OIDs.Count(); }
    // Appends entries (empty type and value, tag 4) or drops them from the end.
    void SetCount(int N);
    // Index errors raise EStringListError.
    std::string GetOID(int I) const { return OIDs.Strings(I); }
    void SetOID(int I, const std::string& OID) { OIDs.Put(I, OID); }
    std::string GetValue(int I) const { return Values.Strings(I); }
    void SetValue(int I, const std::string& Value) { Values.Put(I, Value); }
    std::uint8_t GetTag(int I) const;
    void SetTag(int I, std::uint8_t Tag);
    // Clears Values and adds the value of every entry of that type, in order.
    void GetValuesByOID(const std::string& OID, TStringList& Result) const;
    // Appends one attribute.
    void Add(const std::string& OID, const std::string& Value, std::uint8_t Tag);

    // Reads a Name (SEQUENCE of SET of SEQUENCE { OID, value }); false for any other shape, keeping the
    // attributes read before it. ASN.1 errors propagate.
    bool LoadFromTag(const TScASN1ConstrainedTag* Tag);
    // Writes the name into an empty constrained tag, one SET per attribute.
    bool SaveToTag(TScASN1ConstrainedTag* Tag) const;

    void Assign(const TPersistent* Source) override;

    // Attribute types (object identifier content octets) and values (content octets), side by side with
    // the value tags.
    TStringList OIDs;
    TStringList Values;
    std::vector<int> Tags;

protected:
    void AssignTo(TPersistent* Dest) const override;
};

// Each attribute value of A is among B's values of the same type, compared without regard to case.
bool DistinguishedNameValuesIn(const TScRelativeDistinguishedName& A, const TScRelativeDistinguishedName& B);

// Same number of attributes, and each attribute of A has its own one in B with the same type, value and
// tag; the order does not matter.
bool SameDistinguishedName(const TScRelativeDistinguishedName& A, const TScRelativeDistinguishedName& B);
