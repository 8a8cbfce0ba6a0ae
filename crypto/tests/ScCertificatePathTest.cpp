// How a certificate's issuer is found and a path up to a trusted certificate is built, measured against
// libcrypto: the issuer test on every pair of a set of certificates made by `openssl` (names, key
// identifiers, the issuer's serial and name in the authority key identifier, the kind of key a
// signature needs), and the path built from every order of what a server might send.
#include "crypto/ScCustomCertStorage.h"
#include "crypto/tests/CertFixtures.h"
#include "testsupport/PeerProcess.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <map>

namespace {

using namespace zv::test;

void Run(const std::vector<std::string>& argv)
{
    if (RunProgram(argv) != 0)
        throw std::runtime_error("openssl failed: " + argv[1]);
}

// Certificates made by `openssl` for these tests, read as DER.
class Certificates {
public:
    Certificates()
    {
        for (const char* key : {"k1", "k2", "k3", "k4"})
            Run({"openssl", "genpkey", "-quiet", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", Key(key)});
        Run({"openssl", "genpkey", "-quiet", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", Key("ec")});
        const std::string ca = "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\n";
        const std::string plain = "basicConstraints=CA:FALSE\n";
        const std::string bare = "subjectKeyIdentifier=none\nauthorityKeyIdentifier=none\n";
        Root("R", "R", "k1", ca, 2);
        Root("R-expired", "R", "k1", ca, -1);   // the same root, its time over
        Root("R-rekeyed", "R", "k2", ca, 2);    // the same name, another key
        FutureRoot("R-future", "R", "k1", ca);   // the same root, valid only later
        Issue("A", "A", "k2", "R", "k1", ca);
        Issue("A-other-key", "A", "k3", "R", "k1", ca);  // a look-alike
        Issue("A-ec", "A", "ec", "R", "k1", ca + bare);  // A's name, a key of another kind, no key identifier
        Root("Q", "Q", "k4", ca, 2);                     // a root nobody trusts
        Issue("A-cross", "A", "k2", "Q", "k4", ca);       // A's name and key under it
        Issue("B", "B", "k3", "A", "k2", ca);
        Issue("X", "X", "k4", "R", "k1", ca);             // unrelated
        Issue("L", "L", "k4", "B", "k3", plain);
        Issue("L-sha256", "L", "k4", "B", "k3", plain, "-sha256");
        Issue("L-bare", "L", "k4", "A", "k2", plain + bare);
        Issue("L-keyid", "L", "k4", "R", "k1", plain + "authorityKeyIdentifier=none\n2.5.29.35=DER:30:06:80:04:01:02:03:04");
        Issue("L-serial", "L", "k4", "R", "k1", plain + "authorityKeyIdentifier=none\n2.5.29.35=DER:30:03:82:01:05");
        // The issuer's own issuer and serial, as a careful authority writes them, and a wrong issuer.
        Issue("L-issuer", "L", "k4", "A", "k2", plain + "authorityKeyIdentifier=keyid,issuer:always");
        Issue("L-wrong-issuer", "L", "k4", "A", "k2",
              plain + "authorityKeyIdentifier=none\n2.5.29.35=DER:30:0F:A1:0D:A4:0B:30:09:31:07:30:05:06:03:55:04:03");
        Issue("E", "E", "ec", "R", "k1", ca);
        Issue("L-by-ec", "L", "k4", "E", "ec", plain);
    }
    const std::map<std::string, Bytes>& All() const { return der_; }
    const Bytes& operator[](const std::string& name) const { return der_.at(name); }

private:
    std::string Key(const std::string& name) const { return dir_.Path(name + ".key"); }
    std::string Pem(const std::string& name) const { return dir_.Path(name + ".pem"); }
    void Root(const std::string& name, const std::string& cn, const std::string& key, const std::string& ext, int days)
    {
        Run({"openssl", "req", "-new", "-key", Key(key), "-subj", "/CN=" + cn, "-out", dir_.Path(name + ".csr")});
        std::ofstream(dir_.Path(name + ".ext")) << "[x]\n" << ext << "subjectKeyIdentifier=hash\n";
        Run({"openssl", "x509", "-req", "-sha1", "-in", dir_.Path(name + ".csr"), "-signkey", Key(key), "-days",
             std::to_string(days), "-extfile", dir_.Path(name + ".ext"), "-extensions", "x", "-out", Pem(name)});
        Read(name);
    }
    void FutureRoot(const std::string& name, const std::string& cn, const std::string& key, const std::string& ext)
    {
        Run({"openssl", "req", "-new", "-key", Key(key), "-subj", "/CN=" + cn, "-out", dir_.Path(name + ".csr")});
        std::ofstream(dir_.Path(name + ".txt")).close();
        std::ofstream(dir_.Path(name + ".serial")) << "01\n";
        std::ofstream(dir_.Path(name + ".cnf"))
            << "[ca]\ndefault_ca=c\n[c]\ndatabase=" << dir_.Path(name + ".txt") << "\nserial=" << dir_.Path(name + ".serial")
            << "\nnew_certs_dir=" << dir_.Path("") << "\ndefault_md=sha1\npolicy=p\nunique_subject=no\n"
            << "[p]\ncommonName=supplied\n[x]\n" << ext << "subjectKeyIdentifier=hash\n";
        Run({"openssl", "ca", "-batch", "-notext", "-config", dir_.Path(name + ".cnf"), "-selfsign", "-keyfile", Key(key),
             "-in", dir_.Path(name + ".csr"), "-startdate", "20400101000000Z", "-enddate", "20410101000000Z",
             "-extensions", "x", "-out", Pem(name)});
        Read(name);
    }
    void Issue(const std::string& name, const std::string& cn, const std::string& key, const std::string& issuer,
               const std::string& issuerKey, const std::string& ext, const std::string& digest = "-sha1")
    {
        Run({"openssl", "req", "-new", "-key", Key(key), "-subj", "/CN=" + cn, "-out", dir_.Path(name + ".csr")});
        std::ofstream(dir_.Path(name + ".ext")) << "[x]\n" << ext << "\n";
        // The ECDSA key signs with SHA-256, the RSA keys with the digest asked for.
        Run({"openssl", "x509", "-req", issuerKey == "ec" ? "-sha256" : digest, "-in", dir_.Path(name + ".csr"), "-CA",
             Pem(issuer), "-CAkey", Key(issuerKey), "-set_serial", std::to_string(++serial_), "-days", "2",
             "-extfile", dir_.Path(name + ".ext"), "-extensions", "x", "-out", Pem(name)});
        Read(name);
    }
    void Read(const std::string& name)
    {
        Run({"openssl", "x509", "-in", Pem(name), "-outform", "DER", "-out", dir_.Path(name + ".der")});
        const std::string der = ReadWholeFile(dir_.Path(name + ".der"));
        der_[name] = Bytes(der.begin(), der.end());
    }
    ScratchDir dir_;
    int serial_ = 100;
    std::map<std::string, Bytes> der_;
};

const Certificates& Made()
{
    static const Certificates certificates;
    return certificates;
}

// Every certificate made has bytes of its own.
std::string NameOf(const Bytes& der)
{
    for (const auto& [name, d] : Made().All())
        if (d == der)
            return name;
    return "?";
}

TDateTime Now()
{
    return 25569.0 + double(std::time(nullptr)) / 86400.0;
}

// The path libcrypto builds for the leaf with the trusted and the sent certificates (every error
// ignored, so that it builds as far as it can), by name; and whether it ended at a trust anchor.
std::vector<std::string> OpenSSLPath(const std::string& leaf, const std::vector<std::string>& trusted,
                                     const std::vector<std::string>& sent, std::time_t moment, bool& anchored)
{
    const Certificates& made = Made();
    std::vector<X509Ptr> keep;
    X509_STORE* store = X509_STORE_new();
    for (const std::string& t : trusted) {
        keep.push_back(OpenSSLCert(made[t]));
        X509_STORE_add_cert(store, keep.back().get());
    }
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    for (const std::string& s : sent) {
        keep.push_back(OpenSSLCert(made[s]));
        sk_X509_push(untrusted, keep.back().get());
    }
    keep.push_back(OpenSSLCert(made[leaf]));
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, keep.back().get(), untrusted);
    X509_STORE_CTX_set_time(ctx, 0, moment);
    static thread_local bool unanchored;
    unanchored = false;
    X509_STORE_CTX_set_verify_cb(ctx, [](int, X509_STORE_CTX* c) {
        const int e = X509_STORE_CTX_get_error(c);
        if (e == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT || e == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
            e == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT || e == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
            e == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE)
            unanchored = true;
        return 1;
    });
    X509_verify_cert(ctx);
    anchored = !unanchored;
    std::vector<std::string> path;
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
    for (int i = 0; chain && i < sk_X509_num(chain); ++i) {
        unsigned char* der = nullptr;
        const int n = i2d_X509(sk_X509_value(chain, i), &der);
        const Bytes bytes(der, der + n);
        OPENSSL_free(der);
        path.push_back(NameOf(bytes));
    }
    X509_STORE_CTX_free(ctx);
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    return path;
}

std::vector<std::string> OurPath(const std::string& leaf, const std::vector<std::string>& trusted,
                                 const std::vector<std::string>& sent, TDateTime moment, bool& anchored)
{
    const Certificates& made = Made();
    TScMemoryCertStorage store;
    for (const std::string& t : trusted)
        store.Add(LoadCert(made[t]).get(), false);
    std::vector<std::unique_ptr<TScX509Certificate>> owned;
    std::vector<const TScX509Certificate*> sentCerts;
    for (const std::string& s : sent) {
        owned.push_back(LoadCert(made[s]));
        sentCerts.push_back(owned.back().get());
    }
    const auto server = LoadCert(made[leaf]);
    TScCertificatePath path;
    store.BuildPath(*server, sentCerts, moment, path);
    anchored = path.Trusted;
    std::vector<std::string> names;
    for (const TScX509Certificate* c : path.Certificates)
        names.push_back(NameOf(Bytes(c->RawData().begin(), c->RawData().end())));
    return names;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string s;
    for (const std::string& n : names)
        s += (s.empty() ? "" : " > ") + n;
    return s;
}

TEST(CertificatePath, IssuersAreRecognisedAsLibcryptoRecognisesThem)
{
    const Certificates& made = Made();
    int issued = 0;
    for (const auto& [issuerName, issuerDer] : made.All()) {
        const auto issuer = LoadCert(issuerDer);
        const X509Ptr sslIssuer = OpenSSLCert(issuerDer);
        for (const auto& [subjectName, subjectDer] : made.All()) {
            const auto subject = LoadCert(subjectDer);
            const X509Ptr sslSubject = OpenSSLCert(subjectDer);
            const bool expected = X509_check_issued(sslIssuer.get(), sslSubject.get()) == X509_V_OK;
            EXPECT_EQ(ScLikelyIssued(*issuer, *subject), expected) << issuerName << " issued " << subjectName;
            issued += expected;
        }
        EXPECT_EQ(ScSelfSigned(*issuer), X509_self_signed(sslIssuer.get(), 0) == 1) << issuerName;
        EXPECT_EQ(ScSelfIssued(*issuer), X509_NAME_cmp(X509_get_subject_name(sslIssuer.get()),
                                                       X509_get_issuer_name(sslIssuer.get())) == 0)
            << issuerName;
    }
    // The set is no set of strangers: the pairs that match are there to be found.
    EXPECT_GT(issued, 15);
}

TEST(CertificatePath, PathsAreBuiltAsLibcryptoBuildsThemFromEveryOrderOfTheSentCertificates)
{
    struct Case {
        const char* leaf;
        std::vector<std::string> trusted;
        std::vector<std::string> sent;
    };
    const std::vector<Case> cases = {
        {"L", {"R"}, {"B", "A"}},
        {"L", {"R"}, {"B", "A", "R"}},
        {"L", {"R"}, {"B", "X", "A-other-key", "A"}},
        {"L", {"R"}, {"B", "X"}},
        {"L", {"R"}, {"B", "A", "A-cross"}},          // of two fitting issuers the first sent
        {"L", {"R"}, {"A"}},
        {"L", {"A"}, {"B"}},                          // a trusted authority without its root
        {"L", {"A"}, {"B", "R"}},                     // ... and its root only sent
        {"L", {"R-future", "R"}, {"B", "A"}},         // the one valid now, though another lasts longer
        {"L", {"R", "A"}, {"B", "A"}},                // the store's copy preferred
        {"L", {"R-expired", "R"}, {"B", "A"}},        // the valid one of two candidates
        {"L", {"R-expired"}, {"B", "A"}},
        {"L", {"R-rekeyed"}, {"B", "A"}},             // the right name under another key
        {"L", {"R-expired", "R-rekeyed", "R"}, {"B", "A", "R-expired"}},
        {"L-sha256", {"R"}, {"B", "A"}},
        {"L-bare", {"R"}, {"A-ec", "A"}},             // a key of another kind cannot have signed it
        {"L-keyid", {"R"}, {}},
        {"L-serial", {"R"}, {}},
        {"L-issuer", {"R"}, {"A-other-key", "A"}},
        {"L-wrong-issuer", {"R"}, {"A"}},
        {"L-by-ec", {"R"}, {"E"}},
        {"R", {"R"}, {}},                             // a trusted root as the server's certificate
        {"R", {"R-expired"}, {}},                     // a twin of it is nobody's word
    };
    // The moment of the checks comes after the certificates are made: a root made in a later second
    // than the moment would not be valid yet, and which of two roots that are not valid yet is
    // taken is no question of this test.
    Made();
    const std::time_t moment = std::time(nullptr);
    const TDateTime ourMoment = Now();
    for (const Case& c : cases) {
        std::vector<std::string> sent = c.sent;
        std::sort(sent.begin(), sent.end());
        do {
            bool sslAnchored = false, ourAnchored = false;
            const std::vector<std::string> expected = OpenSSLPath(c.leaf, c.trusted, sent, moment, sslAnchored);
            const std::vector<std::string> ours = OurPath(c.leaf, c.trusted, sent, ourMoment, ourAnchored);
            EXPECT_EQ(Joined(ours), Joined(expected)) << c.leaf << " sent " << Joined(sent);
            EXPECT_EQ(ourAnchored, sslAnchored) << c.leaf << " sent " << Joined(sent) << ": " << Joined(ours);
        } while (std::next_permutation(sent.begin(), sent.end()));
    }
}

} // namespace
