// Reads the raw value of a certificate extension into the extension objects, and the general-name
// readers that work on ASN.1 trees.
#pragma once

#include "crypto/ScASN1.h"
#include "crypto/ScX509Ext.h"

#include <string>
#include <vector>

// Reads one extension value: created, used once, freed. The streaming reader runs over the value and a
// handler per extension kind picks the fields out of the tag events; the CRL distribution points are read
// from a tree. Malformed BER raises the ASN.1 errors; any other unexpected shape stops the reading and the
// extension keeps what was read so far.
class TScExtensionParser {
public:
    TScExtensionParser();
    TScExtensionParser(const TScExtensionParser&) = delete;
    TScExtensionParser& operator=(const TScExtensionParser&) = delete;

    // Kind: see the ek* constants; kinds above 22 read nothing.
    void Parse(const std::string& Value, TScCustomExtension* Extension, int Kind);

private:
    struct Open {
        std::uint8_t cls;
        std::uint8_t num;
        std::int64_t end; // position after the content; -1 for indefinite length
        int children;     // elements read inside so far
        int index;        // its place among its parent's elements
    };
    struct Event {
        std::uint8_t cls;
        std::uint8_t num; // first tag-number byte
        bool constructed;
        const std::uint8_t* data;
        int size;
        std::int64_t start; // position of the identifier
        int depth;          // open tags around this one
        int index;          // its place among its parent's elements
    };

    void OnTag(std::uint8_t TagClass, bool Constructed, const std::uint8_t* Tag, int TagSize, int Size,
               const std::uint8_t* Data, std::uint8_t BitRest, bool& Continue);
    void Handle(const Event& E, bool& Continue);
    std::string Content(const Event& E) const;
    // The open tag at a depth (0 outermost).
    const Open& At(int Depth) const { return open_[std::size_t(Depth)]; }

    void AuthorityKeyIdentifier(const Event& E, bool& Continue);
    void PrivateKeyUsagePeriod(const Event& E);
    void CertificatePolicies(const Event& E);
    void AlternativeName(const Event& E, bool& Continue);
    void NameConstraints(const Event& E, bool& Continue);
    void AuthorityInformationAccess(const Event& E, bool& Continue);
    void CRLDistributionPoints();
    // A GeneralName element met at the top of a general-name position: fields of Name.
    void GeneralNameElement(const Event& E, TScGeneralName* Name, bool& Continue);

    TScASN1Parser Parser;
    std::string Data;
    std::int64_t Position = 0;
    int State = 1; // 255: ignore every further tag
    TScCustomExtension* Extension = nullptr;
    int Kind = -1;
    std::string Scratch;      // qualifier id of a policy being read
    std::string PendingOID;   // type of an otherName value awaiting its value
    std::vector<Open> open_;
    int topLevelCount_ = 0;
};

// Sets one field of Name from a general name's tag number and content octets: 1 RFC822Name, 2 DNSName,
// 4 DirectoryName (Content is an encoded Name), 5 EdiPartyName, 6 UniformResourceIdentifier, 7 IPAddress,
// 8 RegisteredID; any other number is ignored.
void SetGeneralNameField(TScGeneralName* Name, int TagNumber, const std::string& Content);

// Reads an encoded Name into Target attribute by attribute (value tag 4); a second attribute in one SET,
// or any other shape, ends the reading.
class TScAuxiliaryASNParser {
public:
    TScAuxiliaryASNParser() = default;
    void Parse(const std::string& Data, TScRelativeDistinguishedName* Target);

private:
    TScASN1Parser Parser;
    TScRelativeDistinguishedName* Target = nullptr;
    std::string Data;
    std::int64_t Position = 0;
    int State = 1;
};

// Every child of Tag appends one name to Names, filled by the child's identifier.
void ReadGeneralNames(const TScASN1ConstrainedTag* Tag, TScGeneralNames* Names);
