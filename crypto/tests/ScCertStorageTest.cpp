/*
 * Checks how a memory store judges a single certificate, with libcrypto as a second opinion
 * wherever the two can be compared. Each table case fills a fresh store, validates at a chosen
 * moment and compares both the status and the set of reason bits. The later tests cover what
 * validation rests on: copies held by index, the link to a revocation list that either side may
 * outlive, and the lock that lets threads search and change one store. Certificates come from
 * fixture files, and moments are worked out from their own dates.
 */
#include "crypto/ScCustomCertStorage.h"
#include "crypto/tests/CertFixtures.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <thread>

namespace {

using namespace zv::test;

// Spells the bits out so that a failed comparison can be read. Names follow the order of the
// table, not of the arguments: csrIssuerNotFound | csrExpired gives "{expired,issuer-not-found}",
// and 0 gives "{}".
std::string ReasonText(TScCertificateStatusSet r)
{
    std::string s;
    const std::pair<std::uint8_t, const char*> names[] = {{csrRevoked, "revoked"},
                                                          {csrNotYetValid, "not-yet-valid"},
                                                          {csrExpired, "expired"},
                                                          {csrBadSignature, "bad-signature"},
                                                          {csrIssuerNotFound, "issuer-not-found"}};
    for (const auto& [bit, name] : names)
        if (r & bit)
            s += std::string(s.empty() ? "" : ",") + name;
    return "{" + s + "}";
}

// Takes its argument by value, so the fixture stays intact. A certificate's DER ends with the
// signature bits, so changing the last byte leaves the structure readable and spoils only the
// signature. The input must not be empty.
Bytes WithFlippedSignatureByte(Bytes der)
{
    der.back() ^= 0x01;
    return der;
}

// libcrypto's verdict on one certificate with the given trusted certificates (and revocation list).
int OpenSSLVerify(const Bytes& cert, const std::vector<Bytes>& trusted, const Bytes* crl, std::time_t moment)
{
    // The store takes its own reference to what is added, so the temporary certificates and list
    // may go at the end of their statements.
    X509_STORE* store = X509_STORE_new();
    for (const auto& t : trusted)
        X509_STORE_add_cert(store, OpenSSLCert(t).get());
    // This parameter set belongs to the store and is not freed here. The context inherits it in
    // X509_STORE_CTX_init, so flags must be set before that call.
    X509_VERIFY_PARAM* param = X509_STORE_get0_param(store);
    if (crl) {
        // The no-time flag covers certificate dates as well, so once a list is given the moment no
        // longer affects libcrypto's verdict.
        X509_STORE_add_crl(store, OpenSSLCrl(*crl).get());
        // Our store does not look at the list's own dates, so neither does the oracle.
        X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_NO_CHECK_TIME);
    }
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    // The context keeps a plain pointer to this certificate, so it has to live until the context
    // is freed.
    const X509Ptr x = OpenSSLCert(cert);
    X509_STORE_CTX_init(ctx, store, x.get(), nullptr);
    // Must follow the init call, which sets up the context's parameters afresh.
    X509_STORE_CTX_set_time(ctx, 0, moment);
    const int ok = X509_verify_cert(ctx);
    // Without a callback, verification stops at the first error, so this is one code even where
    // our store would report several reasons.
    const int err = ok == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    return err;
}

struct Fixtures {
    Bytes ca = ReadFixture("rsa-ca.der");
    Bytes leaf = ReadFixture("rsa-leaf.der");
    Bytes leafMD5 = ReadFixture("rsa-leaf-md5.der");
    Bytes names = ReadFixture("names.der");
    Bytes dsa = ReadFixture("dsa-self.der");
    Bytes crl = ReadFixture("crl-revoked.der");
};

TEST(CertStorage, ValidationAgreesWithLibcryptoOnOneLevel)
{
    const Fixtures f;
    const auto leaf = LoadCert(f.leaf);
    // TDateTime counts days, so these moments lie one day inside or outside the leaf's validity.
    // The root, DSA and MD5 cases use the same inside moment, so those fixtures must be valid then
    // too.
    const TDateTime inside = leaf->ValidFrom() + 1;
    const TDateTime before = leaf->ValidFrom() - 1;
    const TDateTime after = leaf->ValidTo() + 1;
    const Bytes badSig = WithFlippedSignatureByte(f.leaf);
    const Bytes badSelf = WithFlippedSignatureByte(f.ca);

    // Holds pointers to the byte arrays above, which must outlive the table.
    struct Case {
        const char* name;
        const Bytes* cert;
        std::vector<const Bytes*> store;
        bool withCRL;
        TDateTime moment;
        // Dates do not change this value: an expired leaf whose issuer is found is still csValid,
        // and only the reason tells that it has expired.
        TScCertificateStatus result;
        // Bits add up. An expired leaf without an issuer carries both, and a revoked leaf carries
        // csrIssuerNotFound beside csrRevoked even with its issuer in the store.
        TScCertificateStatusSet reason;
        // A value of -1 leaves libcrypto out of the case; X509_V_OK is 0 and so is still compared.
        int openssl; // libcrypto's verdict with the store as trusted certificates
    } cases[] = {
        {"good chain", &f.leaf, {&f.ca}, false, inside, csValid, 0, X509_V_OK},
        {"MD5 signature", &f.leafMD5, {&f.names, &f.ca}, false, inside, csValid, 0, -1},
        {"expired", &f.leaf, {&f.ca}, false, after, csValid, csrExpired, X509_V_ERR_CERT_HAS_EXPIRED},
        {"not yet valid", &f.leaf, {&f.ca}, false, before, csValid, csrNotYetValid, X509_V_ERR_CERT_NOT_YET_VALID},
        {"issuer absent", &f.leaf, {}, false, inside, csInvalid, csrIssuerNotFound,
         X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {"wrong issuer", &f.leaf, {&f.names, &f.dsa}, false, inside, csInvalid, csrIssuerNotFound,
         X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {"expired, issuer absent", &f.leaf, {}, false, after, csInvalid, csrIssuerNotFound | csrExpired, -1},
        {"bad signature", &badSig, {&f.ca}, false, inside, csInvalid, csrBadSignature,
         X509_V_ERR_CERT_SIGNATURE_FAILURE},
        {"revoked", &f.leaf, {&f.ca}, true, inside, csInvalid, csrIssuerNotFound | csrRevoked,
         X509_V_ERR_CERT_REVOKED},
        {"self-signed root", &f.ca, {}, false, inside, csSelfSigned, 0, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
        {"self-signed root, in store", &f.ca, {&f.ca}, false, inside, csSelfSigned, 0, X509_V_OK},
        {"self-signed, expired", &f.dsa, {}, false, LoadCert(f.dsa)->ValidTo() + 1, csSelfSigned, csrExpired, -1},
        {"self-signed DSA", &f.dsa, {}, false, inside, csSelfSigned, 0, -1},
        {"self-signed, bad signature", &badSelf, {}, false, inside, csInvalid, csrBadSignature, -1},
        {"in the store itself", &f.leaf, {&f.names, &f.leaf}, false, inside, csValid, 0, -1},
    };
    for (const auto& c : cases) {
        // The store is declared before the list, so the list is destroyed first and the store has
        // to drop its link to it.
        TScMemoryCertStorage store;
        for (const Bytes* s : c.store)
            store.Add(LoadCert(*s).get(), false);
        TScCertificateRevocationList crl;
        if (c.withCRL) {
            FillFromOpenSSL(crl, OpenSSLCrl(f.crl).get());
            store.SetCRL(&crl);
        }
        const auto cert = LoadCert(*c.cert);
        // Starts with every bit set, so a validation that only added bits, without clearing old
        // ones, would show all five names.
        TScCertificateStatusSet reason = 0xFF;
        const TScCertificateStatus result = store.ValidateCertificate(cert.get(), reason, c.moment);
        EXPECT_EQ(int(result), int(c.result)) << c.name;
        EXPECT_EQ(ReasonText(reason), ReasonText(c.reason)) << c.name;
        if (c.openssl >= 0) {
            std::vector<Bytes> trusted;
            for (const Bytes* s : c.store)
                trusted.push_back(*s);
            EXPECT_EQ(OpenSSLVerify(*c.cert, trusted, c.withCRL ? &f.crl : nullptr, ToTimeT(c.moment)), c.openssl)
                << c.name;
        }
    }
}

TEST(CertStorage, EmptyStoreAndMissingCertificate)
{
    TScMemoryCertStorage store;
    const auto leaf = FixtureCert("rsa-leaf.der");
    TScCertificateStatusSet reason = 0;
    // The leaf is not self-signed, so with nothing to search it is invalid for the one reason that
    // no issuer was found.
    EXPECT_EQ(store.ValidateCertificate(leaf.get(), reason, leaf->ValidFrom() + 1), csInvalid);
    EXPECT_EQ(reason, csrIssuerNotFound);
    EXPECT_EQ(store.ValidateCertificate(nullptr, reason, 0), csInvalid);

    // The base store holds nothing and changes nothing.
    TScCustomCertStorage base;
    base.Add(leaf.get(), true);
    // The memory store raises EListError for this index; the base takes it quietly.
    base.Remove(-1);
    EXPECT_EQ(base.GetCount(), 0);
    EXPECT_EQ(base.GetCertificate(0), nullptr);
}

TEST(CertStorage, ValidationAtMomentZeroUsesTheClock)
{
    TScMemoryCertStorage store;
    const auto ca = FixtureCert("rsa-ca.der");
    TScCertificateStatusSet reason = 0;
    const std::time_t now = std::time(nullptr);
    // Turns Unix seconds into days: second 0 becomes 25569.0 and second 43200 becomes 25569.5.
    const TDateTime nowDT = 25569.0 + double(now) / 86400.0;
    // The expected reason is worked out from today's date, so the test holds before, during and
    // after the root's validity. A zero taken literally would give csrNotYetValid instead.
    const TScCertificateStatusSet dates =
        (ca->ValidFrom() > nowDT ? csrNotYetValid : 0) | (nowDT > ca->ValidTo() ? csrExpired : 0);
    EXPECT_EQ(store.ValidateCertificate(ca.get(), reason, 0), csSelfSigned);
    EXPECT_EQ(ReasonText(reason), ReasonText(dates));
}

TEST(CertStorage, CopiesAreAddedRemovedFoundAndExported)
{
    const auto ca = FixtureCert("rsa-ca.der");
    const auto leaf = FixtureCertWithKey("rsa-leaf.der", "rsa-leaf-pkcs1.der");
    const auto names = FixtureCert("names.der");
    ASSERT_TRUE(leaf->HasPrivateKey());

    TScMemoryCertStorage store;
    // The resulting order is names 0, root 1, leaf without key 2, leaf with key 3. Duplicates are
    // kept and the null is ignored, hence a count of 4. The flag decides whether the private key
    // is copied too.
    store.Add(names.get(), true);
    store.Add(ca.get(), true);
    store.Add(leaf.get(), false);
    store.Add(leaf.get(), true);
    store.Add(nullptr, true);
    ASSERT_EQ(store.GetCount(), 4);
    EXPECT_NE(store.GetCertificate(2), leaf.get());
    EXPECT_EQ(store.GetCertificate(2)->RawData(), leaf->RawData());
    EXPECT_FALSE(store.GetCertificate(2)->HasPrivateKey());
    EXPECT_TRUE(store.GetCertificate(3)->HasPrivateKey());
    EXPECT_EQ(store.GetCertificate(4), nullptr);
    EXPECT_EQ(store.GetCertificate(-1), nullptr);

    // The first match wins, and the key plays no part: the leaf passed in has one, the copy at 2
    // has none.
    EXPECT_EQ(store.IndexOf(leaf.get()), 2);
    EXPECT_EQ(store.IndexOf(FixtureCert("dsa-self.der").get()), -1);
    EXPECT_EQ(store.IndexOfIssuer(leaf.get()), 1);
    EXPECT_EQ(store.IndexOfIssuer(ca.get()), -1); // only itself has its subject
    EXPECT_EQ(store.IndexOfIssuer(names.get()), -1);

    // Export and assignment copy every certificate with its key.
    TScMemoryCertStorage copy;
    store.ExportTo(&copy);
    ASSERT_EQ(copy.GetCount(), 4);
    EXPECT_FALSE(copy.GetCertificate(2)->HasPrivateKey());
    EXPECT_TRUE(copy.GetCertificate(3)->HasPrivateKey());
    TScMemoryCertStorage assigned;
    assigned.Assign(&store);
    EXPECT_EQ(assigned.GetCount(), 4);
    // A certificate cannot be assigned from a store, and the attempt raises an error.
    EXPECT_THROW(leaf->Assign(&store), EConvertError);

    // Out-of-range removals: above the count nothing happens, below zero the list error comes after the
    // lock is left, so the store stays usable from another thread.
    store.Remove(5);
    EXPECT_EQ(store.GetCount(), 4);
    EXPECT_THROW(store.Remove(-1), EListError);
    // Run on a second thread because a lock that its owner may enter again would hide a missed
    // release here. If the failed removal had kept the lock, the join would not return.
    std::thread([&] { store.Remove(0); }).join();
    EXPECT_EQ(store.GetCount(), 3);
    // Removing index 0 moves the root from 1 to 0.
    EXPECT_EQ(store.IndexOf(ca.get()), 0);
    store.Clear();
    EXPECT_EQ(store.GetCount(), 0);
}

TEST(CertStorage, StoreForgetsARevocationListThatGoes)
{
    const Fixtures f;
    const auto leaf = LoadCert(f.leaf);
    TScMemoryCertStorage store;
    store.Add(LoadCert(f.ca).get(), false);
    {
        TScCertificateRevocationList crl;
        FillFromOpenSSL(crl, OpenSSLCrl(f.crl).get());
        store.SetCRL(&crl);
        EXPECT_EQ(store.CRL(), &crl);
    }
    EXPECT_EQ(store.CRL(), nullptr);
    TScCertificateStatusSet reason = 0;
    // The leaf is on that list, so csValid shows that validation no longer consults it.
    EXPECT_EQ(store.ValidateCertificate(leaf.get(), reason, leaf->ValidFrom() + 1), csValid);

    // A store that goes first leaves the list without a dangling link.
    TScCertificateRevocationList crl;
    {
        TScMemoryCertStorage shortLived;
        shortLived.SetCRL(&crl);
        TScMemoryCertStorage other;
        other.SetCRL(&crl);
        // Two stores share the list here. This one lets go explicitly while the other is still
        // linked; the other lets go only in its destructor, and the list outlives both.
        other.SetCRL(nullptr);
    }
}

// Validations on several threads while others add and remove certificates: the issuer stays at index 0,
// so every validation succeeds, and the lock keeps the list consistent (ThreadSanitizer run included).
TEST(CertStorageThreads, ValidationWhileTheListChanges)
{
    const Fixtures f;
    const auto leaf = LoadCert(f.leaf);
    const auto names = LoadCert(f.names);
    TScMemoryCertStorage store;
    store.Add(LoadCert(f.ca).get(), false);
    const TDateTime moment = leaf->ValidFrom() + 1;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // The readers count failures in an atomic, since several threads may add to it at once.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 15; ++i) {
                TScCertificateStatusSet reason = 0;
                if (store.ValidateCertificate(leaf.get(), reason, moment) != csValid || reason != 0)
                    ++failures;
                if (store.IndexOfIssuer(leaf.get()) != 0)
                    ++failures;
            }
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                store.Add(names.get(), false);
                // Counting and removing are two separate calls, so the index may be stale by the
                // time it is used. With three entries both threads can pick 2; one removal
                // succeeds and the other finds only two entries left. The guard keeps index 0, the
                // issuer, out of reach.
                const int last = store.GetCount() - 1;
                if (last >= 1)
                    store.Remove(last);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    // Two removers may pick the same last index; then one removal is ignored. The issuer stays first.
    EXPECT_GE(store.GetCount(), 1);
    EXPECT_EQ(store.IndexOf(LoadCert(f.ca).get()), 0);
}

} // namespace
