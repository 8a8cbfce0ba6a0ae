// The names of the certificates a server presents to the API requests, judged the way OpenSSL's
// verification judges them: the request's host against the server certificate's names, and the
// names of every certificate of the chain against the name constraints its issuers set. The
// requests carry the user's credentials, so neither check may be looser than what the reference
// client would accept; both read the certificate's own encoding, where the kinds and lengths of
// the names are as the issuer wrote them.
#pragma once

#include "crypto/ScX509.h"

#include <array>
#include <string>
#include <vector>

namespace zv {

// The names a certificate holds.
struct TScCertificateNames {
    std::vector<std::string> dns;          // DNS names of the subject alternative names, as encoded
    std::vector<std::string> ip;           // their IP addresses, raw octets as encoded (any length)
    std::vector<std::string> email;        // their e-mail addresses, as encoded
    std::vector<std::string> uri;          // their URIs, as encoded
    std::vector<std::string> commonNames;  // every common name of the subject, in UTF-8, in order
    bool readable = true;                  // false: the alternative names do not decode
};

TScCertificateNames ReadCertificateNames(const TScX509Certificate& certificate);

// Whether the certificate names the host. An address (dotted IPv4 or IPv6) must equal one of the
// certificate's IP addresses; the common name never stands for an address. A host name must match
// one of the DNS names, or, only when the certificate has none, one of its common names (IP
// addresses do not count as names here). Letters compare without regard to case; a trailing dot is
// part of the name, so "api.test." and "api.test" are different names. A wildcard in a name is one
// "*" at the start or the end of the leftmost label, followed by at least two further labels; it
// stands for letters, digits and hyphens within that one label (at least one when it is the whole
// label), and never for a partial label of an internationalised ("xn--") name.
bool CertificateMatchesHost(const TScX509Certificate& certificate, const std::string& host);

// The name constraints of the issuers above one certificate, gathered from the top of the chain
// down. Every issuer's constraints bind on their own: a name must lie within one of that issuer's
// permitted subtrees of its kind, when the issuer permits any of that kind, and within none of its
// excluded subtrees. Judged are the subject's name (directory names: the subtree's attributes, in
// their order, begin the subject, compared without regard to case and runs of spaces), the e-mail
// addresses of the subject and the alternative names, and the DNS names, IP addresses and URIs
// (their host) of the alternative names. IP subtrees are an address and a mask (8 octets for IPv4,
// 32 for IPv6) and never hold an address of the other family.
class TScNameConstraintSet {
public:
    // Adds the constraints a certificate sets for those below it; false when its name-constraints
    // extension does not decode: nothing is added, and every certificate below it is refused.
    bool Add(const TScX509Certificate& issuer);

    // Why the certificate's names break the constraints, as a German sentence; empty when they keep
    // to them. For the server's own certificate that holds no DNS name among its alternative names,
    // a common name that looks like a host name (two labels or more of letters, digits, hyphens and
    // underscores) is judged as a DNS name too. An authority whose subject is its issuer's name is
    // not judged.
    std::string Fault(const TScX509Certificate& certificate, bool server) const;

    // The kinds of names judged.
    enum Kind { Dns, Ip, Email, Uri, Directory, KindCount };
    // The subtrees of one issuer, by kind.
    struct Subtree {
        std::string base;     // the name as encoded; an IP address followed by its mask; a directory
                              // name in its comparable form
        bool bounded = false; // a minimum other than 0 or a maximum: not supported
    };
    struct Issuer {
        std::array<std::vector<Subtree>, KindCount> permitted, excluded;
    };

private:
    std::vector<Issuer> issuers_;
    bool unreadable_ = false;  // an issuer's constraints did not decode
};

} // namespace zv
