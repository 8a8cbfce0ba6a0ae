// Revocation lists: the list extensions' readers and writers, and a whole DER list read into a
// revocation list and asked about the fixed certificates. The first byte chooses.
#include "crypto/ScASN1Tree.h"
#include "crypto/ScCRL.h"
#include "crypto/ScExtensionParser.h"
#include "crypto/ScRDN.h"
#include "crypto/ScX509Ext.h"
#include "fuzz/CryptoFixtures.h"
#include "fuzz/FuzzSupport.h"

#include <exception>

namespace {

// Three of the four paths hand the value straight to an extension reader; for the key identifier
// and the number, the written form then goes to a second reader. The fourth walks a DER tree by
// hand, copies issuer, serial numbers and known extensions into a list, and gives that list to a
// store holding the authority before the leaf is validated. An Exception on any path ends the
// input with a normal return.
std::string Str(const TBytes& b) { return std::string(b.begin(), b.end()); }

// CertificateList: SEQUENCE { tbsCertList SEQUENCE { [version] algorithm issuer thisUpdate [nextUpdate]
// [revokedCertificates] [0] extensions } algorithm signature }.
void ReadList(const std::uint8_t* data, std::size_t size, TScCertificateRevocationList& crl)
{
    TScASN1ConstrainedTag root;
    root.LoadFromBuffer(data, int(size));
    const TScASN1ConstrainedTag* list = root.GetConstrained(0);
    const TScASN1ConstrainedTag* tbs = list ? list->GetConstrained(0) : nullptr;
    if (!tbs)
        return;
    // A leading INTEGER (tag 0x02) is the optional version and moves the later positions by one:
    // with it the issuer is element 2, without it element 1.
    const int first = tbs->GetSimple(0) && tbs->GetSimple(0)->TagId == 0x02 ? 1 : 0;
    if (const TScASN1ConstrainedTag* issuer = tbs->GetConstrained(first + 1))
        crl.Issuer->LoadFromTag(issuer);
    // Starts behind the issuer. The update times are simple values, so they give null here and are
    // passed over, whether or not nextUpdate is there.
    for (int k = first + 2; k < tbs->Count(); ++k) {
        const TScASN1ConstrainedTag* part = tbs->GetConstrained(k);
        if (!part)
            continue;
        if (part->TagId == 0x30) {
            for (int e = 0; e < part->Count(); ++e) {
                const TScASN1ConstrainedTag* entry = part->GetConstrained(e);
                // An entry that does not begin with a simple value is left out, and the rest of
                // the list is still read.
                if (entry && entry->GetSimple(0)) {
                    auto* item = new TScCRLEntry;
                    item->SerialNumber = entry->GetSimple(0)->Content();
                    crl.Items.Add(item);
                }
            }
        } else if (part->TagId == 0xA0 && part->GetConstrained(0)) {
            const TScASN1ConstrainedTag* exts = part->GetConstrained(0);
            for (int e = 0; e < exts->Count(); ++e) {
                const TScASN1ConstrainedTag* ext = exts->GetConstrained(e);
                if (!ext || !ext->GetSimple(0) || ext->Count() < 2)
                    continue;
                // The value is taken from the end because an optional critical flag may stand
                // before it: of two elements it is element 1, of three element 2. The count check
                // above keeps the OID itself from being taken as the value.
                const TScASN1SimpleTag* value = ext->GetSimple(ext->Count() - 1);
                if (!value)
                    continue;
                // Content octets alone, without tag and length, which is the form both comparisons
                // below use.
                const std::string oid = Str(ext->GetSimple(0)->Content());
                const std::string v = Str(value->Content());
                TScCRLExtensions& x = *crl.Extensions;
                for (TScCustomExtension* known : std::initializer_list<TScCustomExtension*>{
                         x.AuthorityKeyIdentifier.get(), x.CRLNumber.get(), x.DeltaCRLIndicator.get()})
                    if (known->GetOID() == oid)
                        known->SetValue(v);
                // This extension is read by the parser and not by SetValue, so it is matched here
                // and not in the loop above.
                if (oid == std::string("\x55\x1D\x12", 3)) {
                    TScExtensionParser parser;
                    parser.Parse(v, x.IssuerAlternativeName.get(), ekIssuerAlternativeName);
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    (void)zv::fuzz::CryptoFixtures::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& fx = zv::fuzz::CryptoFixtures::Get();
    const zv::fuzz::Selected in = zv::fuzz::Select(data, size, 4);
    const std::string value = in.Text();
    try {
        switch (in.choice) {
        case 0: {
            TScAuthorityKeyIdentifierCRLExtension aki;
            aki.SetValue(value);
            TScAuthorityKeyIdentifierCRLExtension back;
            back.SetValue(aki.GetValue());
            break;
        }
        case 1: {
            TScCRLNumberCRLExtension number;
            number.SetValue(value);
            // Both extensions hold a plain INTEGER, so what the number writes can serve as the
            // delta indicator's input.
            TScDeltaCRLIndicatorCRLExtension delta;
            delta.SetValue(number.GetValue());
            break;
        }
        case 2: {
            TScCertificateRevocationList crl;
            TScExtensionParser parser;
            parser.Parse(value, crl.Extensions->IssuerAlternativeName.get(), ekIssuerAlternativeName);
            break;
        }
        default: {
            TScCertificateRevocationList crl;
            ReadList(in.data, in.size, crl);
            (void)crl.IsPresent(fx.leaf.get());
            (void)crl.IsPresent(fx.ca.get());
            (void)crl.IsPresent(fx.dsa.get());
            TScMemoryCertStorage store;
            store.Add(fx.ca.get(), false);
            store.SetCRL(&crl);
            TScCertificateStatusSet reason{};
            (void)store.ValidateCertificate(fx.leaf.get(), reason, 0);
            // The store holds the address of a local list, so it is taken out before both go out
            // of scope. An exception skips this line; the store, declared after the list, is then
            // still destroyed first.
            store.SetCRL(nullptr);
            break;
        }
        }
    } catch (const Exception&) {
    }
    return 0;
}
