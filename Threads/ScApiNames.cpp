#include "Threads/ScApiNames.h"

#include "Shared/TextSearch.h"

#include "crypto/ScRDN.h"
#include "crypto/ScUtils.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// ---- the certificate's own encoding ----------------------------------------------------------

struct DerReader;

struct Der {
    std::uint8_t tag = 0;
    const std::uint8_t* content = nullptr;
    std::size_t length = 0;

    DerReader Inside() const;
    std::string Text() const { return std::string(reinterpret_cast<const char*>(content), length); }
};

// The elements of one level of an encoding, one after the other.
struct DerReader {
    const std::uint8_t* p;
    const std::uint8_t* end;

    bool AtEnd() const { return p == end; }

    // Reads the next element; false at the end or when it does not fit.
    bool Next(Der& element)
    {
        if (end - p < 2)
            return false;
        const std::uint8_t* q = p;
        element.tag = *q++;
        std::size_t length = *q++;
        if (length & 0x80) {
            const int bytes = int(length & 0x7F);
            if (bytes == 0 || bytes > 4 || end - q < bytes)
                return false;
            length = 0;
            for (int i = 0; i < bytes; ++i)
                length = (length << 8) | *q++;
        }
        if (std::size_t(end - q) < length)
            return false;
        element.content = q;
        element.length = length;
        p = q + length;
        return true;
    }
};

DerReader Der::Inside() const { return {content, content + length}; }

enum class Found { Absent, Present, Broken };

// The value (the content of the extnValue OCTET STRING) of the first extension with that
// identifier (content octets of an OID under 2.5.29).
Found FindExtension(const TScX509Certificate& certificate, const std::uint8_t (&oid)[3], Der& value)
{
    const TBytes& raw = certificate.RawData();
    const int offset = certificate.SignedPartOffset();
    const int length = certificate.SignedPartLength();
    if (offset < 0 || length <= 0 || std::size_t(offset) + std::size_t(length) > raw.size())
        return Found::Broken;
    DerReader signedPart{raw.data() + offset, raw.data() + offset + length};
    Der tbs;
    if (!signedPart.Next(tbs) || tbs.tag != 0x30)
        return Found::Broken;
    DerReader fields = tbs.Inside();
    Der field;
    while (fields.Next(field)) {
        if (field.tag != 0xA3)
            continue;
        DerReader wrapper = field.Inside();
        Der list;
        if (!wrapper.Next(list) || list.tag != 0x30)
            return Found::Broken;
        DerReader extensions = list.Inside();
        Der extension;
        while (extensions.Next(extension)) {
            DerReader parts = extension.Inside();
            Der id;
            if (extension.tag != 0x30 || !parts.Next(id) || id.tag != 0x06 || id.length != 3 ||
                !std::equal(id.content, id.content + 3, oid))
                continue;
            if (!parts.Next(value))
                return Found::Broken;
            if (value.tag == 0x01 && !parts.Next(value))  // the critical flag
                return Found::Broken;
            return value.tag == 0x04 && parts.AtEnd() ? Found::Present : Found::Broken;
        }
        return Found::Absent;
    }
    return Found::Absent;
}

const std::uint8_t SubjectAltNameOid[] = {0x55, 0x1D, 0x11};
const std::uint8_t NameConstraintsOid[] = {0x55, 0x1D, 0x1E};

// GeneralName tags of the kinds judged here.
constexpr std::uint8_t EmailTag = 0x81;
constexpr std::uint8_t DnsNameTag = 0x82;
constexpr std::uint8_t DirectoryNameTag = 0xA4;
constexpr std::uint8_t UriTag = 0x86;
constexpr std::uint8_t IpAddressTag = 0x87;

// The subject Name of the certificate, read from its encoding.
bool FindSubject(const TScX509Certificate& certificate, Der& subject)
{
    const TBytes& raw = certificate.RawData();
    const int offset = certificate.SignedPartOffset();
    const int length = certificate.SignedPartLength();
    if (offset < 0 || length <= 0 || std::size_t(offset) + std::size_t(length) > raw.size())
        return false;
    DerReader signedPart{raw.data() + offset, raw.data() + offset + length};
    Der tbs;
    if (!signedPart.Next(tbs) || tbs.tag != 0x30)
        return false;
    DerReader fields = tbs.Inside();
    Der field;
    if (!fields.Next(field))
        return false;
    if (field.tag == 0xA0 && !fields.Next(field))  // the version
        return false;
    // serial, signature algorithm, issuer, validity, then the subject
    for (int i = 0; i < 4; ++i)
        if (!fields.Next(field))
            return false;
    subject = field;
    return subject.tag == 0x30;
}

// A name attribute's value in UTF-8: BMPString and UniversalString are converted, a T61String is
// read as Latin-1, every other string type is taken as it stands.
std::string AttributeText(const std::string& value, std::uint8_t tag)
{
    std::string out;
    switch (tag) {
    case 0x1E: {
        std::u16string units;
        for (std::size_t k = 0; k + 1 < value.size(); k += 2)
            units.push_back(char16_t((std::uint8_t(value[k]) << 8) | std::uint8_t(value[k + 1])));
        ConvertUTF16ToUTF8(units, out, true, false);
        return out;
    }
    case 0x1C:
        for (std::size_t k = 0; k + 3 < value.size(); k += 4) {
            const std::uint32_t c = std::uint32_t(std::uint8_t(value[k])) << 24 |
                                    std::uint32_t(std::uint8_t(value[k + 1])) << 16 |
                                    std::uint32_t(std::uint8_t(value[k + 2])) << 8 | std::uint8_t(value[k + 3]);
            zv::AppendUtf8(out, std::min<std::uint32_t>(c, 0xFFFD));
        }
        return out;
    case 0x14:
        for (char c : value)
            zv::AppendUtf8(out, std::uint8_t(c));
        return out;
    default:
        return value;
    }
}

void AppendDer(std::string& out, std::uint8_t tag, const std::string& content)
{
    out += char(tag);
    const std::size_t n = content.size();
    if (n < 0x80) {
        out += char(n);
    } else {
        std::string bytes;
        for (std::size_t k = n; k > 0; k >>= 8)
            bytes.insert(bytes.begin(), char(k & 0xFF));
        out += char(0x80 | bytes.size());
        out += bytes;
    }
    out += content;
}

bool AsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A Name in the form in which two names compare: every text value as UTF-8 without spaces at its
// ends, each run of spaces as one, ASCII letters in lower case; the attributes of each relative
// name in a fixed order. One name begins another when its form begins the other's form.
bool ComparableName(const Der& name, std::string& out)
{
    out.clear();
    DerReader sets = name.Inside();
    Der set;
    while (sets.Next(set)) {
        if (set.tag != 0x31)
            return false;
        std::vector<std::string> attributes;
        DerReader entries = set.Inside();
        Der entry;
        while (entries.Next(entry)) {
            DerReader parts = entry.Inside();
            Der type, value;
            if (entry.tag != 0x30 || !parts.Next(type) || type.tag != 0x06 || !parts.Next(value) || !parts.AtEnd())
                return false;
            std::string attribute;
            AppendDer(attribute, 0x06, type.Text());
            static const std::string textTags("\x0C\x1E\x1C\x13\x14\x16\x1A", 7);
            if (textTags.find(char(value.tag)) == std::string::npos) {
                AppendDer(attribute, value.tag, value.Text());
            } else {
                const std::string text = AttributeText(value.Text(), value.tag);
                std::size_t from = 0, to = text.size();
                while (from < to && AsciiSpace(text[from]))
                    ++from;
                while (to > from && AsciiSpace(text[to - 1]))
                    --to;
                std::string folded;
                for (std::size_t i = from; i < to; ++i) {
                    if (AsciiSpace(text[i])) {
                        if (!AsciiSpace(text[i - 1]))
                            folded += ' ';
                    } else {
                        folded += text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
                    }
                }
                AppendDer(attribute, 0x0C, folded);
            }
            std::string sequence;
            AppendDer(sequence, 0x30, attribute);
            attributes.push_back(sequence);
        }
        if (!entries.AtEnd())
            return false;
        std::sort(attributes.begin(), attributes.end());
        std::string content;
        for (const std::string& a : attributes)
            content += a;
        AppendDer(out, 0x31, content);
    }
    return sets.AtEnd();
}

// ---- host names --------------------------------------------------------------------------------

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool AsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool StartsWithIdnaPrefix(const std::string& s, std::size_t at)
{
    return s.size() - at >= 4 && AsciiLower(s[at]) == 'x' && AsciiLower(s[at + 1]) == 'n' && s[at + 2] == '-' &&
           s[at + 3] == '-';
}

// Two texts of the same length with the same ASCII letters regardless of case.
bool SameNoCase(const char* a, std::size_t aLength, const char* b, std::size_t bLength)
{
    if (aLength != bLength)
        return false;
    for (std::size_t i = 0; i < aLength; ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// A certificate's name against a part of the host: the same letters regardless of case; a name
// holding a NUL byte never matches.
bool EqualNoCase(const char* pattern, std::size_t patternLength, const char* subject, std::size_t subjectLength)
{
    return std::memchr(pattern, '\0', patternLength) == nullptr &&
           SameNoCase(pattern, patternLength, subject, subjectLength);
}

// Where the one wildcard of a name stands, npos when the name has none that counts: a single "*"
// at the start or the end of the first label, not in an "xn--" label, and at least two labels of
// letters, digits and inner hyphens after it. A name with a wildcard that does not count is only
// compared as it stands.
std::size_t WildcardPosition(const std::string& p)
{
    enum { LabelStart = 1, Idna = 2, Hyphen = 4 };
    std::size_t star = std::string::npos;
    int state = LabelStart;
    int dots = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '*') {
            const bool atStart = (state & LabelStart) != 0;
            const bool atEnd = i == p.size() - 1 || p[i + 1] == '.';
            if (star != std::string::npos || (state & Idna) != 0 || dots > 0)
                return std::string::npos;
            if (!atStart && !atEnd)
                return std::string::npos;
            star = i;
            state &= ~LabelStart;
        } else if (AsciiAlnum(c)) {
            if ((state & LabelStart) != 0 && StartsWithIdnaPrefix(p, i))
                state |= Idna;
            state &= ~(Hyphen | LabelStart);
        } else if (c == '.') {
            if ((state & (Hyphen | LabelStart)) != 0)
                return std::string::npos;
            state = LabelStart;
            ++dots;
        } else if (c == '-') {
            if ((state & LabelStart) != 0)
                return std::string::npos;
            state |= Hyphen;
        } else {
            return std::string::npos;
        }
    }
    if ((state & (LabelStart | Hyphen)) != 0 || dots < 2)
        return std::string::npos;
    return star;
}

// A certificate's DNS name or common name against the host.
bool NameMatchesHost(const std::string& pattern, const std::string& host)
{
    const std::size_t star = WildcardPosition(pattern);
    if (star == std::string::npos)
        return EqualNoCase(pattern.data(), pattern.size(), host.data(), host.size());
    const std::size_t prefix = star;
    const std::size_t suffix = pattern.size() - star - 1;
    if (host.size() < prefix + suffix)
        return false;
    const std::size_t wildStart = prefix;
    const std::size_t wildEnd = host.size() - suffix;
    if (!EqualNoCase(pattern.data(), prefix, host.data(), prefix) ||
        !EqualNoCase(host.data() + wildEnd, suffix, pattern.data() + star + 1, suffix))
        return false;
    // A wildcard that is the whole label stands for at least one character, and may stand for an
    // internationalised label; a partial one may not.
    bool wholeLabel = false;
    if (prefix == 0 && pattern[star + 1] == '.') {
        if (wildStart == wildEnd)
            return false;
        wholeLabel = true;
    }
    if (!wholeLabel && StartsWithIdnaPrefix(host, 0))
        return false;
    if (wildEnd == wildStart + 1 && host[wildStart] == '*')
        return true;
    return std::all_of(host.begin() + std::ptrdiff_t(wildStart), host.begin() + std::ptrdiff_t(wildEnd),
                       [](char c) { return AsciiAlnum(c) || c == '-'; });
}

// The octets of an address written as a host (dotted IPv4 or IPv6); empty for any other host.
std::string AddressOctets(const std::string& host)
{
    std::uint8_t address[16];
    if (inet_pton(AF_INET, host.c_str(), address) == 1)
        return std::string(reinterpret_cast<const char*>(address), 4);
    if (inet_pton(AF_INET6, host.c_str(), address) == 1)
        return std::string(reinterpret_cast<const char*>(address), 16);
    return {};
}

// ---- name constraints ----------------------------------------------------------------------------

enum class Verdict { Within, Outside, Unreadable };

// A DNS name within a subtree: the base itself, or a name that ends in it at a label boundary; a
// base with a leading dot holds the names below it. An empty base holds every name.
bool DnsWithin(const std::string& name, const std::string& base)
{
    if (base.empty())
        return true;
    if (name.size() < base.size())
        return false;
    const std::size_t offset = name.size() - base.size();
    if (offset > 0 && base[0] != '.' && name[offset - 1] != '.')
        return false;
    return SameNoCase(name.data() + offset, base.size(), base.data(), base.size());
}

// An address within a subtree of address and mask. An address or a subtree of a length no address
// family has cannot be judged.
Verdict IpWithin(const std::string& address, const std::string& subtree)
{
    if (address.size() != 4 && address.size() != 16)
        return Verdict::Unreadable;
    if (subtree.size() != 8 && subtree.size() != 32)
        return Verdict::Unreadable;
    if (subtree.size() != address.size() * 2)
        return Verdict::Outside;
    for (std::size_t i = 0; i < address.size(); ++i) {
        const auto mask = std::uint8_t(subtree[address.size() + i]);
        if ((std::uint8_t(address[i]) & mask) != (std::uint8_t(subtree[i]) & mask))
            return Verdict::Outside;
    }
    return Verdict::Within;
}

// The permitted and excluded subtrees of a name-constraints extension's value; false when it does
// not decode.
bool ReadSubtrees(const Der& value, zv::TScNameConstraintSet::Issuer& own)
{
    using Set = zv::TScNameConstraintSet;
    DerReader octets = value.Inside();
    Der constraints;
    if (!octets.Next(constraints) || constraints.tag != 0x30 || !octets.AtEnd())
        return false;
    DerReader lists = constraints.Inside();
    Der list;
    while (lists.Next(list)) {
        if (list.tag != 0xA0 && list.tag != 0xA1)
            return false;
        const bool permitted = list.tag == 0xA0;
        DerReader subtrees = list.Inside();
        Der subtree;
        while (subtrees.Next(subtree)) {
            DerReader parts = subtree.Inside();
            Der base, bound;
            if (subtree.tag != 0x30 || !parts.Next(base))
                return false;
            Set::Subtree s{base.Text(), false};
            // minimum [0] (0 by default; any other value is a bound) and maximum [1].
            while (parts.Next(bound)) {
                if (bound.tag == 0x80)
                    s.bounded = s.bounded || std::any_of(bound.content, bound.content + bound.length,
                                                         [](std::uint8_t b) { return b != 0; });
                else if (bound.tag == 0x81)
                    s.bounded = true;
                else
                    return false;
            }
            if (!parts.AtEnd())
                return false;
            Set::Kind kind = Set::KindCount;
            switch (base.tag) {
            case DnsNameTag: kind = Set::Dns; break;
            case IpAddressTag: kind = Set::Ip; break;
            case EmailTag: kind = Set::Email; break;
            case UriTag: kind = Set::Uri; break;
            case DirectoryNameTag: {
                DerReader inside = base.Inside();
                Der name;
                if (!inside.Next(name) || name.tag != 0x30 || !inside.AtEnd() || !ComparableName(name, s.base))
                    return false;
                kind = Set::Directory;
                break;
            }
            default: break;  // other names, X.400 addresses, EDI parties, registered ids: not judged
            }
            if (kind != Set::KindCount)
                (permitted ? own.permitted : own.excluded)[kind].push_back(s);
        }
        if (!subtrees.AtEnd())
            return false;
    }
    return lists.AtEnd();
}

// An e-mail address within a subtree: a base with a leading dot holds the addresses of the hosts
// below it; a base with a local part holds that mailbox (the local part compared exactly), one
// without it every mailbox of that host. An address without "@" cannot be judged.
Verdict EmailWithin(const std::string& address, const std::string& base)
{
    const std::size_t at = address.rfind('@');
    if (at == std::string::npos)
        return Verdict::Unreadable;
    const std::size_t baseAt = base.rfind('@');
    if (baseAt == std::string::npos && !base.empty() && base[0] == '.')
        return address.size() > base.size() && SameNoCase(base.data(), base.size(),
                                                           address.data() + address.size() - base.size(), base.size())
                   ? Verdict::Within
                   : Verdict::Outside;
    std::size_t host = 0;
    if (baseAt != std::string::npos) {
        if (baseAt != 0) {
            if (baseAt != at)
                return Verdict::Outside;
            if (base.find('\0') < baseAt || address.find('\0') < at)
                return Verdict::Unreadable;
            if (base.compare(0, baseAt, address, 0, at) != 0)
                return Verdict::Outside;
        }
        host = baseAt + 1;
    }
    return SameNoCase(base.data() + host, base.size() - host, address.data() + at + 1, address.size() - at - 1)
               ? Verdict::Within
               : Verdict::Outside;
}

// A URI within a subtree, by its host (between "//" and the port or the path): the host itself, or
// any host below a base with a leading dot. A URI without "scheme://host" cannot be judged.
Verdict UriWithin(const std::string& uri, const std::string& base)
{
    const std::size_t colon = uri.find(':');
    if (colon == std::string::npos || uri.size() - colon < 3 || uri[colon + 1] != '/' || uri[colon + 2] != '/')
        return Verdict::Unreadable;
    const std::size_t start = colon + 3;
    std::size_t end = uri.find(':', start);
    if (end == std::string::npos)
        end = uri.find('/', start);
    if (end == std::string::npos)
        end = uri.size();
    if (end == start)
        return Verdict::Unreadable;
    const char* host = uri.data() + start;
    const std::size_t length = end - start;
    if (!base.empty() && base[0] == '.')
        return length > base.size() && SameNoCase(base.data(), base.size(), host + length - base.size(), base.size())
                   ? Verdict::Within
                   : Verdict::Outside;
    return SameNoCase(base.data(), base.size(), host, length) ? Verdict::Within : Verdict::Outside;
}

// What a name shows in a message: bytes that are no printable ASCII become '?', so that a hostile
// name cannot write into the text the user reads.
std::string Shown(const std::string& name)
{
    std::string out = name;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    return out;
}

std::string ShownAddress(const std::string& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.size() == 4 && inet_ntop(AF_INET, address.data(), text, sizeof text))
        return text;
    if (address.size() == 16 && inet_ntop(AF_INET6, address.data(), text, sizeof text))
        return text;
    return "?";
}

// The common name as a DNS name, as it is judged against DNS subtrees: trailing NUL bytes dropped,
// and only when it looks like a host name of two labels or more (letters, digits, underscores;
// hyphens and dots only inside, and never a dot next to a dot or a hyphen). Empty when it does not.
std::string CommonNameAsDns(std::string name)
{
    while (!name.empty() && name.back() == '\0')
        name.pop_back();
    bool hostLike = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (AsciiAlnum(c) || c == '_')
            continue;
        if (i > 0 && i + 1 < name.size()) {
            if (c == '-')
                continue;
            if (c == '.' && name[i + 1] != '.' && name[i - 1] != '-' && name[i + 1] != '-') {
                hostLike = true;
                continue;
            }
        }
        hostLike = false;
        break;
    }
    return hostLike ? name : std::string();
}

} // namespace

namespace zv {

TScCertificateNames ReadCertificateNames(const TScX509Certificate& certificate)
{
    TScCertificateNames names;
    static const std::string commonNameOid("\x55\x04\x03", 3);
    const TScRelativeDistinguishedName& subject = certificate.Subject();
    for (int i = 0; i < subject.Count(); ++i)
        if (subject.GetOID(i) == commonNameOid)
            names.commonNames.push_back(AttributeText(subject.GetValue(i), subject.GetTag(i)));

    Der value;
    const Found found = FindExtension(certificate, SubjectAltNameOid, value);
    if (found == Found::Absent)
        return names;
    names.readable = false;
    if (found == Found::Broken)
        return names;
    DerReader octets = value.Inside();
    Der sequence;
    if (!octets.Next(sequence) || sequence.tag != 0x30 || !octets.AtEnd())
        return names;
    DerReader generalNames = sequence.Inside();
    Der name;
    while (generalNames.Next(name)) {
        if (name.tag == DnsNameTag)
            names.dns.push_back(name.Text());
        else if (name.tag == IpAddressTag)
            names.ip.push_back(name.Text());
        else if (name.tag == EmailTag)
            names.email.push_back(name.Text());
        else if (name.tag == UriTag)
            names.uri.push_back(name.Text());
    }
    names.readable = generalNames.AtEnd();
    return names;
}

bool CertificateMatchesHost(const TScX509Certificate& certificate, const std::string& host)
{
    // A host that starts with a dot would stand for any name below it; a request is for one host.
    if (host.empty() || host.front() == '.' || host.find('\0') != std::string::npos)
        return false;
    const TScCertificateNames names = ReadCertificateNames(certificate);
    if (!names.readable)
        return false;
    const std::string address = AddressOctets(host);
    if (!address.empty())
        return std::find(names.ip.begin(), names.ip.end(), address) != names.ip.end();
    for (const std::string& dns : names.dns)
        if (NameMatchesHost(dns, host))
            return true;
    if (!names.dns.empty())
        return false;
    return std::any_of(names.commonNames.begin(), names.commonNames.end(),
                       [&](const std::string& cn) { return NameMatchesHost(cn, host); });
}

bool TScNameConstraintSet::Add(const TScX509Certificate& issuer)
{
    Der value;
    const Found found = FindExtension(issuer, NameConstraintsOid, value);
    if (found == Found::Absent)
        return true;
    Issuer own;
    if (found == Found::Broken || !ReadSubtrees(value, own)) {
        unreadable_ = true;
        return false;
    }
    issuers_.push_back(std::move(own));
    return true;
}

std::string TScNameConstraintSet::Fault(const TScX509Certificate& certificate, bool server) const
{
    if (unreadable_)
        return "Die Namensbeschränkungen seines Ausstellers sind nicht lesbar.";
    // An authority that issued itself (a new key under the same name) passes its issuer's limits
    // on; its own names are not held to them.
    if (issuers_.empty() || (!server && SameDistinguishedName(certificate.Subject(), certificate.Issuer())))
        return {};
    const TScCertificateNames names = ReadCertificateNames(certificate);
    if (!names.readable)
        return "Seine alternativen Namen sind nicht lesbar.";
    Der subject;
    std::string subjectForm;
    if (!FindSubject(certificate, subject) || !ComparableName(subject, subjectForm))
        return "Sein Inhabername ist nicht lesbar.";
    // The e-mail addresses in the subject: only as IA5String can they be judged.
    static const std::string emailOid("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x01", 9);
    std::vector<std::string> subjectEmails;
    const TScRelativeDistinguishedName& attributes = certificate.Subject();
    for (int i = 0; i < attributes.Count(); ++i) {
        if (attributes.GetOID(i) != emailOid)
            continue;
        if (attributes.GetTag(i) != 0x16)
            return "Eine E-Mail-Adresse seines Inhabernamens lässt sich nicht prüfen.";
        subjectEmails.push_back(attributes.GetValue(i));
    }

    // One name against one issuer's subtrees of its kind: within a permitted one when there are
    // any, within no excluded one. Every subtree met is checked for what can be judged.
    auto judge = [&](Kind kind, const std::string& name, const Issuer& issuer) -> std::string {
        auto within = [&](const Subtree& s) {
            switch (kind) {
            case Ip: return IpWithin(name, s.base);
            case Email: return EmailWithin(name, s.base);
            case Uri: return UriWithin(name, s.base);
            case Directory:
                return name.compare(0, s.base.size(), s.base) == 0 ? Verdict::Within : Verdict::Outside;
            default: return DnsWithin(name, s.base) ? Verdict::Within : Verdict::Outside;
            }
        };
        std::string shown;
        std::string unreadable;
        switch (kind) {
        case Ip:
            shown = "Die Adresse " + ShownAddress(name);
            unreadable = name.size() == 4 || name.size() == 16
                             ? "Sein Aussteller begrenzt IP-Adressen mit einem ungültigen Bereich."
                             : "Eine seiner IP-Adressen hat eine ungültige Länge.";
            break;
        case Email:
            shown = "Die E-Mail-Adresse " + Shown(name);
            unreadable = shown + " lässt sich nicht prüfen.";
            break;
        case Uri:
            shown = "Der URI " + Shown(name);
            unreadable = shown + " lässt sich nicht prüfen.";
            break;
        case Directory: shown = "Sein Inhabername"; break;
        default: shown = "Der Name " + Shown(name); break;
        }
        const std::vector<Subtree>& permitted = issuer.permitted[kind];
        bool matched = false;
        for (const Subtree& s : permitted) {
            if (s.bounded)
                return "Sein Aussteller begrenzt Namen auf eine Weise, die nicht unterstützt wird.";
            if (matched)
                continue;
            const Verdict v = within(s);
            if (v == Verdict::Unreadable)
                return unreadable;
            matched = v == Verdict::Within;
        }
        if (!permitted.empty() && !matched)
            return shown + (kind == Ip || kind == Email ? " liegt außerhalb seiner erlaubten Adressen."
                                                        : " liegt außerhalb seiner erlaubten Namen.");
        for (const Subtree& s : issuer.excluded[kind]) {
            if (s.bounded)
                return "Sein Aussteller begrenzt Namen auf eine Weise, die nicht unterstützt wird.";
            const Verdict v = within(s);
            if (v == Verdict::Unreadable)
                return unreadable;
            if (v == Verdict::Within)
                return shown + " liegt in einem ausgeschlossenen Bereich.";
        }
        return {};
    };

    // The subject and its e-mail addresses, the alternative names, then (below) the common names of
    // a server certificate without DNS names.
    std::vector<std::pair<Kind, const std::string*>> all;
    if (!subjectForm.empty())
        all.emplace_back(Directory, &subjectForm);
    for (const std::string& e : subjectEmails)
        all.emplace_back(Email, &e);
    for (const std::string& n : names.dns)
        all.emplace_back(Dns, &n);
    for (const std::string& n : names.ip)
        all.emplace_back(Ip, &n);
    for (const std::string& n : names.email)
        all.emplace_back(Email, &n);
    for (const std::string& n : names.uri)
        all.emplace_back(Uri, &n);
    for (const Issuer& issuer : issuers_) {
        for (const auto& [kind, name] : all)
            if (std::string fault = judge(kind, *name, issuer); !fault.empty())
                return fault;
        if (!server || !names.dns.empty())
            continue;
        for (const std::string& cn : names.commonNames) {
            std::string trimmed = cn;
            while (!trimmed.empty() && trimmed.back() == '\0')
                trimmed.pop_back();
            if (trimmed.find('\0') != std::string::npos)
                return "Sein allgemeiner Name enthält ein Nullzeichen.";
            const std::string dns = CommonNameAsDns(trimmed);
            if (dns.empty())
                continue;
            if (std::string fault = judge(Dns, dns, issuer); !fault.empty())
                return fault;
        }
    }
    return {};
}

} // namespace zv
