// What the connection that carries the API credentials trusts, measured against OpenSSL: chains of
// every limit an authority can set, each judged by the handler against `openssl s_server` and by
// `openssl verify -purpose sslserver` on the same files; the request's host against the server's names
// and every name against the name constraints of every kind, judged the same way; server keys of every
// kind and size; answers cut without the server's close_notify; and the German reason
// every refusal names.
#include "Shared/IdHTTP.h"
#include "Shared/Streams.h"
#include "Shared/UnitInternet.h"
#include "Threads/ScApiTransport.h"
#include "Threads/UnitAPICall.h"
#include "testsupport/PeerProcess.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestPki.h"
#include "tls/tests/SocketTestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace zv::test;

namespace {

// For the steps that prepare a test, where a failure must stop it before any verdict is read. The
// `openssl verify` calls use RunProgram directly instead, since a nonzero exit is an answer there.
// The message names argv[1], the subcommand, so at least two arguments are needed.
void RunOpenSSL(const std::vector<std::string>& argv)
{
    if (RunProgram(argv) != 0)
        throw std::runtime_error("openssl failed: " + argv[1]);
}

// Certificates made with `openssl` for one test: every one SHA-1 signed (the newest digest the
// certificate code checks), keys shared where only the names and extensions matter.
class ChainMaker {
public:
    // Three RSA keys serve nearly all certificates: "root" signs as every root, "ca" belongs to
    // intermediates and "leaf" to servers. Authorities that share a key are told apart by name,
    // which is why the tests give each case names of its own. With 2048 bits the keys meet the
    // handler's minimum, so they cause no refusal themselves.
    ChainMaker()
    {
        for (const char* key : {"root", "ca", "leaf"})
            Key(key, "RSA", "rsa_keygen_bits:2048");
    }
    std::string Path(const std::string& name) const { return dir_.Path(name); }
    // Certificates, bundles and keys share one directory and differ by extension: Cert("root") is
    // root.pem and its key is root.key. Making a second certificate under a used name replaces the
    // first.
    std::string Cert(const std::string& name) const { return Path(name + ".pem"); }

    void Key(const std::string& name, const std::string& algorithm, const std::string& option)
    {
        RunOpenSSL({"openssl", "genpkey", "-quiet", "-algorithm", algorithm, "-pkeyopt", option, "-out", Path(name + ".key")});
    }
    // DSA takes two steps: the group parameters are generated into a .param file first, then a key
    // is made from them. The 160-bit subgroup goes with the SHA-1 signatures used throughout.
    void DsaKey(const std::string& name, int bits)
    {
        RunOpenSSL({"openssl", "genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:" + std::to_string(bits),
             "-pkeyopt", "dsa_paramgen_q_bits:160", "-pkeyopt", "dsa_paramgen_md:sha1", "-out", Path(name + ".param")});
        RunOpenSSL({"openssl", "genpkey", "-quiet", "-paramfile", Path(name + ".param"), "-out", Path(name + ".key")});
    }
    // A self-signed authority with the extensions given (one per line, openssl's syntax); without any,
    // a version 1 certificate.
    void Root(const std::string& name, const std::string& extensions)
    {
        // The version 1 form needs a detour through a request: `x509 -req` adds no extensions when
        // no file of them is named, and without extensions the result has nothing to say about
        // being an authority. Both branches sign with root.key, so all these roots have the same
        // key.
        if (extensions.empty()) {
            RunOpenSSL({"openssl", "req", "-new", "-key", Path("root.key"), "-subj", "/CN=" + name, "-out", Path(name + ".csr")});
            RunOpenSSL({"openssl", "x509", "-req", "-sha1", "-in", Path(name + ".csr"), "-signkey", Path("root.key"), "-days",
                 "2", "-out", Cert(name)});
            return;
        }
        // Writes name.ext and name.cnf together. The command below reads the .cnf, because `req
        // -x509` finds the section "x" in its configuration file.
        Write(name + ".ext", extensions);
        RunOpenSSL({"openssl", "req", "-x509", "-new", "-sha1", "-key", Path("root.key"), "-subj", "/CN=" + name, "-days", "2",
             "-config", Path(name + ".cnf"), "-extensions", "x", "-out", Cert(name)});
    }
    // A self-signed authority whose time is over (days < 0), or that is valid only from 2030 on.
    void DatedRoot(const std::string& name, const std::string& extensions, bool expired)
    {
        Write(name + ".ext", extensions);
        RunOpenSSL({"openssl", "req", "-new", "-key", Path("root.key"), "-subj", "/CN=" + name, "-out", Path(name + ".csr")});
        if (expired) {
            // A negative number of days puts the end before the moment of signing, so the
            // certificate is already over when it is made, with no waiting and no change of the
            // clock.
            RunOpenSSL({"openssl", "x509", "-req", "-sha1", "-in", Path(name + ".csr"), "-signkey", Path("root.key"),
                        "-days", "-1", "-extfile", Path(name + ".ext"), "-extensions", "x", "-out", Cert(name)});
            return;
        }
        // `x509` starts every certificate now; `ca` takes a start date.
        const std::string db = Path(name + "-db");
        // The `ca` command keeps its records in files and expects them to exist: an empty database
        // and a serial file with the next number. Both streams are closed by the end of their
        // statements, so the content is on disk before openssl starts.
        std::ofstream(db + ".txt").close();
        std::ofstream(db + ".serial") << "01\n";
        // The section [x] comes last so that all lines of the extensions text fall into it. The
        // policy section asks for a common name alone, which is what the request made above has.
        std::ofstream(Path(name + "-ca.cnf")) << "[ca]\ndefault_ca=c\n[c]\ndatabase=" << db << ".txt\nserial=" << db
                                              << ".serial\nnew_certs_dir=" << dir_.Path("") << "\ndefault_md=sha1\n"
                                              << "policy=p\nunique_subject=no\n[p]\ncommonName=supplied\n[x]\n"
                                              << extensions << "\n";
        RunOpenSSL({"openssl", "ca", "-batch", "-notext", "-config", Path(name + "-ca.cnf"), "-selfsign", "-keyfile",
                    Path("root.key"), "-in", Path(name + ".csr"), "-startdate", "20300101000000Z", "-enddate",
                    "20310101000000Z", "-extensions", "x", "-out", Cert(name)});
    }
    // A certificate for key, signed by issuer (with issuerKey), with the extensions given; without any,
    // a version 1 certificate. Its subject is its name unless another is given.
    void Issue(const std::string& name, const std::string& key, const std::string& issuer, const std::string& issuerKey,
               const std::string& extensions, int days = 2, const std::string& subject = "",
               const std::string& digest = "-sha1")
    {
        // The issuer's certificate must exist before this runs, and issuerKey must be the key in
        // it: openssl refuses a pair that does not match. Giving a subject separates the file's
        // name from the certificate's, so p-lookalike can be a file of its own while its
        // certificate is called p-mid.
        RunOpenSSL({"openssl", "req", "-new", "-key", Path(key + ".key"), "-subj", "/CN=" + (subject.empty() ? name : subject),
                    "-out", Path(name + ".csr")});
        // The serial number is raised for each certificate, so the first one issued gets 1001 and
        // no two from this method share one within a test. A negative days gives a certificate
        // that has already expired.
        std::vector<std::string> argv{"openssl", "x509", "-req", digest, "-in", Path(name + ".csr"), "-CA", Cert(issuer),
                                      "-CAkey", Path(issuerKey + ".key"), "-set_serial", std::to_string(++serial_),
                                      "-days", std::to_string(days), "-out", Cert(name)};
        // With no extensions the options are left out altogether and the certificate is of version
        // 1. A section [x] that is merely empty is not passed, so callers choose the version by
        // the empty string.
        if (!extensions.empty()) {
            Write(name + ".ext", extensions);
            argv.insert(argv.end(), {"-extfile", Path(name + ".ext"), "-extensions", "x"});
        }
        RunOpenSSL(argv);
    }
    // A copy of a certificate whose byte after the first run of bytes `after` becomes `to`; its
    // signature no longer fits.
    void Patch(const std::string& name, const std::string& source, const std::string& after, char to)
    {
        RunOpenSSL({"openssl", "x509", "-in", Cert(source), "-outform", "DER", "-out", Path(source + ".der")});
        std::ifstream in(Path(source + ".der"), std::ios::binary);
        std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The first occurrence counts. The tests search for the two bytes that open a UTC time of
        // 13 characters; the first such time in a certificate is its start date, so the byte
        // changed is that date's first digit.
        const std::size_t at = der.find(after);
        // Both conditions guard the write below: the bytes must be found, and at least one byte
        // must follow them. If they stood at the very end, the index would lie one past the data.
        if (at == std::string::npos || at + after.size() >= der.size())
            throw std::runtime_error("nothing to patch in " + source);
        der[at + after.size()] = to;
        std::ofstream(Path(name + ".der"), std::ios::binary) << der;
        RunOpenSSL({"openssl", "x509", "-inform", "DER", "-in", Path(name + ".der"), "-out", Cert(name)});
    }
    // The certificates named, one after the other, in one PEM file.
    std::string Bundle(const std::string& name, const std::vector<std::string>& certificates)
    {
        // The order of the list is kept in the file, which decides the order in which a server
        // sends the chain. The bundle is named like a certificate, so Cert(name) finds it and it
        // can serve as a trusted file with several entries. Its name must differ from those of its
        // parts, since opening it empties the file before they are read.
        std::ofstream out(Path(name + ".pem"));
        for (const std::string& c : certificates)
            out << std::ifstream(Cert(c)).rdbuf();
        return Path(name + ".pem");
    }

private:
    // The file name must end in an extension of four characters, dot included, because they are
    // cut off to form the second name: "root.ext" gives "root.cnf". The text is copied as it
    // stands, so it can open sections of its own; the name tests use this to put a [dn] section
    // for a directory name behind the constraints.
    void Write(const std::string& file, const std::string& extensions)
    {
        std::ofstream(Path(file)) << "[x]\n" << extensions << "\n";
        // `req -x509` takes its extensions from a configuration file of its own.
        std::ofstream(Path(file.substr(0, file.size() - 4) + ".cnf"))
            << "[req]\ndistinguished_name=dn\n[dn]\n[x]\n" << extensions << "\n";
    }
    ScratchDir dir_;
    // Belongs to the object, so each test counts from the same start; certificates of different
    // tests never meet in one chain.
    int serial_ = 1000;
};

// `openssl s_server` for one connection, TLS 1.0 only, with the certificate, its chain and the suites
// given; "ERROR" lines and what follows them are what it printed about a failed handshake.
struct SServer {
    // Ends the server when the object goes: the process has to stay alive while the handler talks
    // to it, so the tests keep the server in scope around the connection.
    std::unique_ptr<PeerProcess> process;
    int port = 0;

    SServer(const std::string& cert, const std::string& key, const std::string& chain, const std::string& ciphers,
            const std::vector<std::string>& extra = {})
    {
        // Port 0 lets the system pick a free one, so tests do not collide. Security level 0 is
        // needed for the SHA-1 signatures and short keys used here, which openssl would otherwise
        // reject on its own side before the client could judge them. With `-naccept 1` the server
        // is used up after one connection, so each attempt needs a new one.
        std::vector<std::string> argv{"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key,
                                      "-tls1", "-cipher", ciphers + ":@SECLEVEL=0", "-naccept", "1", "-www"};
        if (!chain.empty()) {
            argv.push_back("-cert_chain");
            argv.push_back(chain);
        }
        // Extra options come after the chain, such as "-msg" for a trace of the handshake or
        // "-dhparam" with a group file.
        argv.insert(argv.end(), extra.begin(), extra.end());
        // The process must be started before the port is asked for: the number is known from what
        // the running server prints about its listening socket.
        process = std::make_unique<PeerProcess>(argv);
        port = OpenSslServerPort(*process);
    }
};

// What a handler makes of a server: "" when the session stands, else the class and text raised.
std::string Connect(TIdSSLIOHandlerSocket& handler, int port, const std::string& host = "localhost")
{
    try {
        // Passthrough is switched off first, so that ConnectClient goes on from the TCP connection
        // to the TLS handshake, where the certificate is judged.
        handler.SetPassthrough(false);
        handler.ConnectClient(host, std::uint16_t(port), 10000);
        // A connection that opened without a TLS session would otherwise return an empty string
        // and count as trust. The cast allows for a handler of another type, for which this extra
        // check is left out.
        auto* secure = dynamic_cast<TScIndySSLIOHandlerSocket*>(&handler);
        if (secure && !secure->SecureClient().Active())
            return "no session";
        handler.Close();
        return "";
    } catch (const Exception& e) {
        // The handler is closed on the failing path too, before the text is built. The class name
        // goes in front, so a test can tell a refused certificate from a timeout or a socket
        // error, which would also be a nonempty outcome.
        handler.Close();
        return std::string(e.ClassName()) + ": " + e.what();
    }
}

} // namespace

// ---- chains: what a careful client trusts, with OpenSSL's verdict as the reference ------------

TEST(ApiTrust, ChainsAreJudgedAsOpenSSLJudgesThemForAServer)
{
    ChainMaker m;
    const std::string ca = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
    // The plain leaf has no key usage and no extended key usage, so neither limits it. Rows append
    // one line to it or to the authority's text, which keeps the tested extension the one
    // difference from an accepted chain.
    const std::string leaf = "basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\n";
    m.Root("root", ca);
    m.Root("root-pathlen0", "basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n");
    m.Root("root-nc", ca + "nameConstraints=critical,permitted;DNS:example.com\n");
    m.Root("root-v1", "");
    // A leaf with a second name, for the forms of a name-constraint base.
    auto leafAlso = [](const std::string& name) {
        // The handler connects for localhost, so that name must stay in the certificate whatever
        // second name is tested. Otherwise the refusal would be about the host and not about the
        // constraint.
        return "basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost,DNS:" + name + "\n";
    };
    // localhost is permitted beside the base under test for the same reason: once DNS names are
    // limited, each DNS name of the leaf has to fit some permitted base, and the second name alone
    // should decide the outcome.
    auto permits = [&](const std::string& base) {
        return ca + "nameConstraints=critical,permitted;DNS:localhost,permitted;DNS:" + base + "\n";
    };

    struct Case {
        const char* name;
        const char* root;
        // The intermediates from the top down, each with its extensions; the leaf's extensions.
        std::vector<std::string> intermediates;
        std::string leaf;
        int days;
        // Several rows give just the beginning of the text, which the prefix check at the end of
        // the loop covers anyway. Those rows fix that a refusal comes and is about a certificate
        // of the case; the rows with a whole sentence also fix the reason.
        const char* refusal;  // a part of the refusal; nullptr: trusted
        // The default suite uses RSA key exchange, where the client encrypts a secret to the
        // server's key, so a key usage without key encipherment is refused. The row with DHE
        // overrides it, because there the server's key signs.
        const char* ciphers = "AES128-SHA";
    };
    // A path length counts the authorities below the one that sets it, not the leaf. With
    // pathlen:1 and one further authority the count is 1 and fits; with two further authorities it
    // is 2 and the chain is refused. With pathlen:0 the authority may still issue the leaf itself.
    const std::vector<Case> cases = {
        {"leaf under the root", "root", {}, leaf, 2, nullptr},
        {"one intermediate", "root", {ca}, leaf, 2, nullptr},
        {"three intermediates", "root", {ca, ca, ca}, leaf, 2, nullptr},
        {"path length 0 issuing the leaf", "root",
         {"basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign"}, leaf, 2, nullptr},
        {"path length 0 issuing a further authority", "root",
         {"basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign", ca}, leaf, 2,
         "Das Zertifikat \"chain"},
        {"path length 1 issuing a further authority", "root",
         {"basicConstraints=critical,CA:TRUE,pathlen:1\nkeyUsage=critical,keyCertSign", ca}, leaf, 2, nullptr},
        {"path length 1 issuing two further authorities", "root",
         {"basicConstraints=critical,CA:TRUE,pathlen:1\nkeyUsage=critical,keyCertSign", ca, ca}, leaf, 2,
         "Das Zertifikat \"chain"},
        {"root of path length 0 above an intermediate", "root-pathlen0", {ca}, leaf, 2, "Das Zertifikat \"chain"},
        {"intermediate without keyCertSign", "root",
         {"basicConstraints=critical,CA:TRUE\nkeyUsage=critical,digitalSignature,cRLSign"}, leaf, 2,
         "Das Zertifikat \"chain"},
        {"intermediate without basic constraints", "root", {"keyUsage=critical,keyCertSign,cRLSign"}, leaf, 2,
         "Das Zertifikat \"chain"},
        {"intermediate with an explicit cA FALSE", "root",
         {"basicConstraints=critical,DER:30:03:01:01:00\nkeyUsage=critical,keyCertSign,cRLSign"}, leaf, 2,
         "Das Zertifikat \"chain"},
        {"intermediate that is a server certificate", "root", {leaf}, leaf, 2, "Das Zertifikat \"chain"},
        {"leaf with an unknown critical extension", "root", {ca}, leaf + "1.2.3.4=critical,DER:05:00", 2,
         "Das Zertifikat \"chain"},
        {"leaf with an unknown extension not critical", "root", {ca}, leaf + "1.2.3.4=DER:05:00", 2, nullptr},
        {"intermediate with an unknown critical extension", "root", {ca + "1.2.3.4=critical,DER:05:00"}, leaf, 2,
         "Das Zertifikat \"chain"},
        {"leaf for clients only", "root", {ca}, leaf + "extendedKeyUsage=clientAuth", 2, "Das Zertifikat \"chain"},
        {"leaf for servers and clients", "root", {ca}, leaf + "extendedKeyUsage=serverAuth,clientAuth", 2, nullptr},
        {"intermediate for clients only", "root", {ca + "extendedKeyUsage=clientAuth"}, leaf, 2,
         "Das Zertifikat \"chain"},
        {"names permitted to the host", "root", {ca + "nameConstraints=critical,permitted;DNS:localhost"}, leaf, 2,
         nullptr},
        {"names permitted elsewhere", "root", {ca + "nameConstraints=critical,permitted;DNS:example.com"}, leaf, 2,
         "Das Zertifikat \"chain"},
        {"host in an excluded subtree", "root", {ca + "nameConstraints=critical,excluded;DNS:localhost"}, leaf, 2,
         "Das Zertifikat \"chain"},
        {"another name excluded", "root", {ca + "nameConstraints=critical,excluded;DNS:example.com"}, leaf, 2,
         nullptr},
        {"names permitted elsewhere two levels up", "root",
         {ca + "nameConstraints=critical,permitted;DNS:example.com", ca}, leaf, 2, "Das Zertifikat \"chain"},
        {"root whose names lie elsewhere", "root-nc", {ca}, leaf, 2, "Das Zertifikat \"chain"},
        {"expired leaf", "root", {ca}, leaf, -1, "Das Zertifikat \"chain"},
        {"leaf whose key may only sign certificates", "root", {ca}, leaf + "keyUsage=critical,keyCertSign", 2,
         "Sein Schlüssel darf keine Sitzungsschlüssel verschlüsseln."},
        {"leaf whose key may only make binding signatures", "root", {ca}, leaf + "keyUsage=nonRepudiation", 2,
         "Sein Schlüssel darf keine Sitzungsschlüssel verschlüsseln."},
        {"leaf whose key may encipher keys", "root", {ca}, leaf + "keyUsage=critical,digitalSignature,keyEncipherment",
         2, nullptr},
        {"leaf whose key may only sign, in an ephemeral key exchange", "root", {ca},
         leaf + "keyUsage=critical,digitalSignature", 2, nullptr, "DHE-RSA-AES128-SHA"},
        {"leaf for Netscape clients only", "root", {ca}, leaf + "nsCertType=client", 2, "Es ist nicht für TLS-Server ausgestellt."},
        {"leaf for Netscape servers", "root", {ca}, leaf + "nsCertType=server", 2, nullptr},
        {"leaf for any extended usage only", "root", {ca}, leaf + "extendedKeyUsage=anyExtendedKeyUsage", 2,
         "Es ist nicht für TLS-Server ausgestellt."},
        {"leaf for Microsoft's server-gated cryptography only", "root", {ca}, leaf + "extendedKeyUsage=msSGC", 2,
         nullptr},
        {"leaf for Netscape's server-gated cryptography only", "root", {ca}, leaf + "extendedKeyUsage=nsSGC", 2,
         nullptr},
        {"intermediate for server-gated cryptography only", "root", {ca + "extendedKeyUsage=msSGC"}, leaf, 2,
         nullptr},
        {"leaf for code signing only", "root", {ca}, leaf + "extendedKeyUsage=codeSigning,1.3.6.1.4.1.311.10.3.4", 2,
         "Es ist nicht für TLS-Server ausgestellt."},
        {"server certificate that is also an authority", "root", {ca},
         "basicConstraints=critical,CA:TRUE\nsubjectAltName=DNS:localhost\n", 2, nullptr},
        {"intermediate without key usage", "root", {"basicConstraints=critical,CA:TRUE"}, leaf, 2, nullptr},
        {"intermediate for servers and clients", "root", {ca + "extendedKeyUsage=serverAuth,clientAuth"}, leaf, 2,
         nullptr},
        {"intermediate for any extended usage only", "root", {ca + "extendedKeyUsage=anyExtendedKeyUsage"}, leaf, 2,
         "Es ist nicht für TLS-Server ausgestellt."},
        // A version 1 certificate cannot say it is an authority: trusted and self-signed it is one all
        // the same, presented in the chain it is not.
        {"version 1 intermediate", "root", {""}, leaf, 2, "Sein Aussteller ist keine Zertifizierungsstelle."},
        {"version 1 root", "root-v1", {ca}, leaf, 2, nullptr},
        {"leaf under a version 1 root", "root-v1", {}, leaf, 2, nullptr},
        {"name below a base with a leading dot", "root", {permits(".example.com")}, leafAlso("www.example.com"), 2,
         nullptr},
        {"name equal to a base with a leading dot", "root", {permits(".example.com")}, leafAlso("example.com"), 2,
         "liegt außerhalb seiner erlaubten Namen."},
        {"name equal to a host base", "root", {permits("www.example.com")}, leafAlso("www.example.com"), 2, nullptr},
        {"name below a host base", "root", {permits("www.example.com")}, leafAlso("a.www.example.com"), 2, nullptr},
        {"name two labels below a parent base", "root", {permits("example.com")}, leafAlso("a.b.example.com"), 2,
         nullptr},
        {"name that ends in a base but not at a label", "root", {permits("example.com")}, leafAlso("badexample.com"),
         2, "liegt außerhalb seiner erlaubten Namen."},
        {"name and base in other cases", "root", {permits("Example.COM")}, leafAlso("WWW.example.Com"), 2, nullptr},
        {"name above its base", "root", {permits("www.example.com")}, leafAlso("example.com"), 2,
         "liegt außerhalb seiner erlaubten Namen."},
        {"name excluded below a leading dot", "root",
         {ca + "nameConstraints=critical,excluded;DNS:.example.com"}, leafAlso("www.example.com"), 2,
         "liegt in einem ausgeschlossenen Bereich."},
        {"name beside an exclusion with a leading dot", "root",
         {ca + "nameConstraints=critical,excluded;DNS:.example.com"}, leafAlso("example.com"), 2, nullptr},
        {"name excluded in another case", "root", {ca + "nameConstraints=critical,excluded;DNS:EXAMPLE.com"},
         leafAlso("www.Example.com"), 2, "liegt in einem ausgeschlossenen Bereich."},
    };
    int number = 0;
    for (const Case& c : cases) {
        // Every certificate of a case has names of its own, so no case finds another's issuer.
        const std::string prefix = "chain" + std::to_string(++number);
        // The table lists intermediates from the top down, but a server sends them from its own
        // issuer upwards. Inserting at the front turns the order round: three intermediates end up
        // as ca2, ca1, ca0.
        std::vector<std::string> presented;
        std::string issuer = c.root;
        // The first step down is signed with the root's key; after it each issuer is an
        // intermediate holding the shared key "ca". Name and key move together in the loop, as a
        // mismatch would make openssl fail.
        std::string issuerKey = "root";
        for (std::size_t i = 0; i < c.intermediates.size(); ++i) {
            const std::string name = prefix + "-ca" + std::to_string(i);
            m.Issue(name, "ca", issuer, issuerKey, c.intermediates[i]);
            presented.insert(presented.begin(), name);
            issuer = name;
            issuerKey = "ca";
        }
        const std::string leafName = prefix + "-leaf";
        m.Issue(leafName, "leaf", issuer, issuerKey, c.leaf, c.days);
        const std::string chain = presented.empty() ? "" : m.Bundle(prefix + "-chain", presented);

        // The root is the only file given as trusted, and the intermediates go in as untrusted
        // helpers, just as a client receives them from a server. Level 0 keeps openssl from
        // refusing the SHA-1 signatures, so its verdict depends on the property under test.
        std::vector<std::string> verify{"openssl", "verify", "-purpose", "sslserver", "-auth_level", "0", "-CAfile",
                                        m.Cert(c.root)};
        if (!chain.empty()) {
            verify.push_back("-untrusted");
            verify.push_back(chain);
        }
        verify.push_back(m.Cert(leafName));
        const bool openSSLTrusts = RunProgram(verify) == 0;
        // The table is checked against OpenSSL first and the handler against OpenSSL afterwards. A
        // failure here means that the expectation, or the installed openssl, is different; a
        // failure further down alone means that the handler judged otherwise.
        EXPECT_EQ(openSSLTrusts, c.refusal == nullptr) << c.name << ": the table and OpenSSL disagree";

        TScMemoryCertStorage trusted;
        ASSERT_EQ(zv::LoadTrustedCertificates(m.Cert(c.root), trusted), 1);
        // Each leaf was issued for the key "leaf", so one key file fits all servers of the table.
        SServer server(m.Cert(leafName), m.Path("leaf.key"), chain, c.ciphers);
        std::unique_ptr<TIdSSLIOHandlerSocket> handler = zv::NewSecureApiHandler(&trusted);
        const std::string outcome = Connect(*handler, server.port);
        EXPECT_EQ(outcome.empty(), openSSLTrusts) << c.name << ": " << outcome;
        std::printf("%-60s openssl %-8s ours %s\n", c.name, openSSLTrusts ? "trusts" : "refuses",
                    outcome.empty() ? "trusts" : outcome.c_str());
        if (c.refusal) {
            // rfind with position 0 matches at the very start or not at all, so this is a prefix
            // test. It rules out refusals for other causes, such as a lost connection, which have
            // another class name.
            EXPECT_EQ(outcome.rfind("EScServerCertificateError: Das Zertifikat \"chain", 0), 0u) << c.name << ": " << outcome;
            EXPECT_NE(outcome.find(c.refusal), std::string::npos) << c.name << ": " << outcome;
        }
    }
}

// ---- paths: how the way up is found, and the trusted end judged like every other certificate --

// Each case is a trusted root, what the server sends (its certificate first, then the rest in the
// order given) and the part of the refusal that names the fault; OpenSSL's verdict on the same files
// (`openssl verify -purpose sslserver` with the sent certificates as untrusted ones) must be ours,
// but for the signature methods this client cannot check.
TEST(ApiTrust, PathsAreBuiltAndTheirTrustedEndJudgedAsOpenSSLDoes)
{
    ChainMaker m;
    // A second authority key lets a chain have two authorities with different keys, and lets two
    // certificates share a name while their keys differ. With the single "ca" key, a wrong issuer
    // of the right name would still verify the signature.
    m.Key("ca2", "RSA", "rsa_keygen_bits:2048");
    const std::string ca = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
    const std::string leaf = "basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\n";
    // An authority under the given root with a leaf below it; returns the authority's name.
    auto under = [&](const std::string& prefix, const std::string& root, const std::string& extensions = "") {
        // A fault of the root must be the only one in such a chain, so by default the authority
        // below gets the ordinary extensions. The root's key is the shared one, which fits because
        // all roots here are signed with it.
        m.Issue(prefix + "-ca", "ca", root, "root", extensions.empty() ? ca : extensions);
        m.Issue(prefix + "-leaf", "leaf", prefix + "-ca", "ca", leaf);
        return prefix + "-ca";
    };

    // The way up through the sent certificates.
    m.Root("p-root", ca);
    // The basic chain is p-root, p-top with key "ca", p-mid with key "ca2", and p-leaf.
    // Neighbouring authorities have different keys, so skipping a step or taking steps out of
    // order cannot produce a signature that fits.
    m.Issue("p-top", "ca", "p-root", "root", ca);
    m.Issue("p-mid", "ca2", "p-top", "ca", ca);
    m.Issue("p-leaf", "leaf", "p-mid", "ca2", leaf);
    // It holds the same key as p-mid under another name. Sent in place of p-mid it could verify
    // the signature on p-leaf, yet the path must be refused, because the issuer's name does not
    // match.
    m.Issue("p-stranger", "ca2", "p-root", "root", ca);             // another authority of the root
    m.Issue("p-lookalike", "leaf", "p-root", "root", ca, 2, "p-mid");  // the right name, another key
    m.Issue("p-lost", "leaf", "p-stranger", "ca2", leaf);
    // The middle authority cross-signed by a root nobody trusts: the same name and key, another issuer.
    m.Root("q-root", ca);
    // q-root signs with the same key as p-root, so the two roots differ by name alone. The
    // cross-signed certificate can verify p-leaf just as p-mid does, but its own issuer is not
    // among the trusted ones.
    m.Issue("p-mid-cross", "ca2", "q-root", "root", ca, 2, "p-mid");
    // Key identifiers: the leaf names a key, or a serial, its issuer does not have.
    m.Issue("p-akid-other-key", "leaf", "p-root", "root", leaf + "2.5.29.35=DER:30:06:80:04:01:02:03:04\n");
    // Written as raw DER because openssl's keyword copies the identifier of the real issuer and so
    // cannot express a wrong one. Name and signature both fit p-root here; the identifier is the
    // one thing that speaks against it.
    m.Issue("p-akid-other-serial", "leaf", "p-root", "root", leaf + "2.5.29.35=DER:30:03:82:01:05\n");
    m.Issue("p-akid-own", "leaf", "p-root", "root", leaf + "authorityKeyIdentifier=keyid\n");
    // An authority of path length 0 that gave itself a new key: no step down.
    m.Issue("p-len0", "ca", "p-root", "root", "basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign");
    // Subject and issuer are both p-len0, which makes this certificate self-issued, and such a
    // certificate does not use up path length. The leaf below it is accepted although its issuer
    // stands under a path length of 0.
    m.Issue("p-len0-rekeyed", "ca2", "p-len0", "ca", ca, 2, "p-len0");
    m.Issue("p-len0-leaf", "leaf", "p-len0-rekeyed", "ca2", leaf);
    // The counterpart to the re-keyed authority: same issuer, same key and same extensions, but a
    // name of its own. It therefore counts as a further authority, and its leaf is refused for
    // exceeding the path length of p-len0.
    m.Issue("p-len0-sub", "ca2", "p-len0", "ca", ca);
    m.Issue("p-len0-sub-leaf", "leaf", "p-len0-sub", "ca2", leaf);

    // Critical extensions OpenSSL knows without a member of their own here, and one it does not take.
    m.Issue("c-ca", "ca", "p-root", "root", ca + "inhibitAnyPolicy=critical,0\ncertificatePolicies=2.5.29.32.0");
    // The leaf is an ordinary one, so the verdict on this path rests on the critical extensions of
    // c-ca. The pair c2 is built the same way for an extension that is refused when critical.
    m.Issue("c-leaf", "leaf", "c-ca", "ca", leaf);
    m.Issue("c2-ca", "ca", "p-root", "root", ca + "issuerAltName=critical,DNS:issuer.example");
    m.Issue("c2-leaf", "leaf", "c2-ca", "ca", leaf);

    // Trusted roots with every fault a certificate of the path can have.
    struct Anchor {
        const char* name;
        std::string extensions;
    };
    // Each entry changes the extensions of a self-signed root. The entries without a
    // basicConstraints line test what else can make a trusted certificate an authority: key usage
    // with certificate signing and the Netscape type for TLS authorities do, a key identifier
    // alone does not.
    const std::vector<Anchor> anchors = {
        {"a-client", ca + "extendedKeyUsage=clientAuth"},
        {"a-any", ca + "extendedKeyUsage=anyExtendedKeyUsage"},
        {"a-server", ca + "extendedKeyUsage=serverAuth"},
        {"a-critical", ca + "1.2.3.4=critical,DER:05:00"},
        {"a-critical-keyid", ca + "subjectKeyIdentifier=critical,hash"},
        {"a-noca", "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,keyCertSign,cRLSign"},
        {"a-nobc-certsign", "keyUsage=critical,keyCertSign,cRLSign"},
        {"a-nobc", "subjectKeyIdentifier=hash"},
        {"a-ns-sslca", "nsCertType=sslCA"},
        {"a-ns-emailca", "nsCertType=emailCA"},
        {"a-nocertsign", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,digitalSignature,cRLSign"},
        {"a-names", ca + "nameConstraints=critical,permitted;DNS:localhost"},
        {"a-names-elsewhere", ca + "nameConstraints=critical,excluded;DNS:localhost"},
        {"a-len0", "basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign"},
    };
    for (const Anchor& a : anchors) {
        // The root is made first, since the authority below it is signed with it. For "a-client"
        // this leaves a-client, a-client-ca and a-client-leaf, the names that the helper for the
        // table puts together again.
        m.Root(a.name, a.extensions);
        under(a.name, a.name);
    }
    m.DatedRoot("a-expired", ca, true);
    // The authority and the leaf get the usual two days from now, so they are valid themselves.
    // The date of the root is then the single reason left for a refusal.
    under("a-expired", "a-expired");
    m.DatedRoot("a-future", ca, false);
    under("a-future", "a-future");
    m.Root("a-v1", "");
    under("a-v1", "a-v1");
    // The expired root renewed under its name and key, trusted beside it.
    RunOpenSSL({"openssl", "req", "-x509", "-new", "-sha1", "-key", m.Path("root.key"), "-subj", "/CN=a-expired",
                "-days", "2", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign", "-out", m.Cert("a-renewed")});
    // The expired root stands first in the bundle. Both have the same name and key, so either one
    // verifies the authority below, and the case is accepted only if the client goes past the
    // expired one to the valid one.
    m.Bundle("a-expired-and-renewed", {"a-expired", "a-renewed"});
    // A server certificate that signed itself, and a second one of the same name and key.
    for (const char* self : {"x-self", "x-self-again"})
        RunOpenSSL({"openssl", "req", "-x509", "-new", "-sha1", "-key", m.Path("leaf.key"), "-subj", "/CN=x-self",
                    "-days", "2", "-addext", "basicConstraints=CA:FALSE", "-addext", "subjectAltName=DNS:localhost",
                    "-out", m.Cert(self)});

    // Signature methods: SHA-256 on the leaf, on the authority, and on the root's own certificate,
    // whose signature nobody checks.
    m.Issue("s-leaf", "leaf", "p-root", "root", leaf, 2, "", "-sha256");
    m.Issue("s-ca", "ca", "p-root", "root", ca, 2, "", "-sha256");
    // This leaf has the usual SHA-1 signature, so the refusal must name s-ca, one step further up,
    // and not the leaf.
    m.Issue("s-ca-leaf", "leaf", "s-ca", "ca", leaf);
    RunOpenSSL({"openssl", "req", "-x509", "-new", "-sha256", "-key", m.Path("root.key"), "-subj", "/CN=s-root",
                "-days", "2", "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign",
                "-out", m.Cert("s-root")});
    // The certificates below are SHA-1 signed, so the root's own signature is the only one on this
    // path made with SHA-256. The chain is accepted because a trusted root is taken from the
    // storage and not by its signature on itself.
    under("s-root", "s-root");
    // A name in capitals in an excluded subtree.
    m.Root("n-root", ca + "nameConstraints=critical,excluded;DNS:example.com");
    // The leaf keeps localhost, which the exclusion does not touch, beside the name in capitals.
    // The refusal has to quote the second name in the spelling of the certificate, although the
    // comparison ignores case.
    m.Issue("n-caps", "leaf", "n-root", "root", "basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost,DNS:WWW.Example.com");
    // A leaf whose start date has a letter in it.
    m.Issue("u-source", "leaf", "p-root", "root", leaf);
    // The length of the string is given explicitly so that exactly two bytes are searched for. The
    // date is damaged on three certificates that play different parts: the server's own, an
    // authority on the path, and one the path does not need.
    m.Patch("u-leaf", "u-source", std::string("\x17\x0d", 2), 'x');
    m.Patch("u-mid", "p-mid", std::string("\x17\x0d", 2), 'x');
    // Sent along but not on the way from p-leaf to the root. The case with it must be accepted, so
    // an unreadable certificate may count against the server only where the path depends on it.
    m.Patch("u-stranger", "p-stranger", std::string("\x17\x0d", 2), 'x');

    struct Case {
        const char* name;
        const char* root;
        // The first entry becomes the server's certificate and the rest the chain, so the list
        // must not be empty. It must also name a certificate for the key "leaf", since the server
        // is started with that key file.
        std::vector<std::string> sent;  // the server's certificate first
        const char* refusal;             // a part of the refusal; nullptr: trusted
        // Set apart from refusal because the two are not always opposites here: in the rows for a
        // leaf and an authority signed with SHA-256, OpenSSL accepts the path and this client
        // gives a reason for refusing it.
        bool openSSLTrusts;              // where it differs: the methods we cannot check
    };
    // Server certificate first, then its authority; the root is left out, as the client is
    // expected to have it. For "a-client" the list is a-client-leaf, a-client-ca.
    auto anchored = [](const std::string& a) { return std::vector<std::string>{a + "-leaf", a + "-ca"}; };
    // The first rows send the same certificates in different orders and mix in others: order alone
    // must not matter as long as one candidate fits. The cross-signed pair marks the limit, since
    // there two certificates fit p-leaf and the order decides: p-mid first leads to p-top and the
    // root, the twin first leads nowhere.
    const std::vector<Case> cases = {
        {"chain in order", "p-root", {"p-leaf", "p-mid", "p-top"}, nullptr, true},
        {"chain from the top down", "p-root", {"p-leaf", "p-top", "p-mid"}, nullptr, true},
        {"root sent along, out of order", "p-root", {"p-leaf", "p-root", "p-top", "p-mid"}, nullptr, true},
        {"unrelated authority sent in between", "p-root", {"p-leaf", "p-mid", "p-stranger", "p-top"}, nullptr, true},
        {"look-alike of the issuer sent first", "p-root", {"p-leaf", "p-lookalike", "p-mid", "p-top"}, nullptr, true},
        // Of two certificates that could be the issuer, the first one sent is taken, and the way up
        // is not tried again through the other.
        {"authority sent before its cross-signed twin", "p-root", {"p-leaf", "p-mid", "p-mid-cross", "p-top"},
         nullptr, true},
        {"cross-signed twin sent before the authority", "p-root", {"p-leaf", "p-mid-cross", "p-mid", "p-top"},
         "Der Aussteller des Zertifikats \"p-mid\" ist nicht vertrauenswürdig oder unbekannt.", false},
        {"issuer missing, an unrelated authority sent", "p-root", {"p-leaf", "p-stranger", "p-top"},
         "Der Aussteller des Zertifikats \"p-leaf\" ist nicht vertrauenswürdig oder unbekannt.", false},
        {"issuer not sent", "p-root", {"p-lost"},
         "Der Aussteller des Zertifikats \"p-lost\" ist nicht vertrauenswürdig oder unbekannt.", false},
        {"authority key identifier names another key", "p-root", {"p-akid-other-key"},
         "Der Aussteller des Zertifikats \"p-akid-other-key\" ist nicht vertrauenswürdig", false},
        {"authority key identifier names another serial", "p-root", {"p-akid-other-serial"},
         "Der Aussteller des Zertifikats \"p-akid-other-serial\" ist nicht vertrauenswürdig", false},
        {"authority key identifier names the issuer's key", "p-root", {"p-akid-own"}, nullptr, true},
        {"re-keyed authority under path length 0", "p-root", {"p-len0-leaf", "p-len0-rekeyed", "p-len0"}, nullptr,
         true},
        {"further authority under path length 0", "p-root", {"p-len0-sub-leaf", "p-len0-sub", "p-len0"},
         "Die Pfadlänge seines Ausstellers ist überschritten.", false},
        {"root for clients only", "a-client", anchored("a-client"),
         "Das Zertifikat \"a-client\" ist für einen TLS-Server nicht zugelassen. Es ist nicht für TLS-Server "
         "ausgestellt.",
         false},
        {"root for any extended usage only", "a-any", anchored("a-any"),
         "Das Zertifikat \"a-any\" ist für einen TLS-Server nicht zugelassen.", false},
        {"root for servers", "a-server", anchored("a-server"), nullptr, true},
        {"root with an unknown critical extension", "a-critical", anchored("a-critical"),
         "Das Zertifikat \"a-critical\" ist für einen TLS-Server nicht zugelassen. Es hat eine unbekannte kritische "
         "Erweiterung.",
         false},
        {"authority with a critical limit on the any-policy", "p-root", {"c-leaf", "c-ca"}, nullptr, true},
        {"authority with a critical alternative name of its issuer", "p-root", {"c2-leaf", "c2-ca"},
         "Das Zertifikat \"c2-ca\" ist für einen TLS-Server nicht zugelassen. Es hat eine unbekannte kritische "
         "Erweiterung.",
         false},
        {"root with a critical key identifier", "a-critical-keyid", anchored("a-critical-keyid"),
         "Das Zertifikat \"a-critical-keyid\" ist für einen TLS-Server nicht zugelassen. Es hat eine unbekannte "
         "kritische Erweiterung.",
         false},
        {"root that says it is no authority", "a-noca", anchored("a-noca"),
         "Das Zertifikat \"a-noca-ca\" überschreitet, was sein Aussteller erlaubt. Sein Aussteller ist keine "
         "Zertifizierungsstelle.",
         false},
        {"root without basic constraints whose key signs certificates", "a-nobc-certsign",
         anchored("a-nobc-certsign"), nullptr, true},
        {"root without basic constraints or key usage", "a-nobc", anchored("a-nobc"),
         "Sein Aussteller ist keine Zertifizierungsstelle.", false},
        {"root that is a Netscape TLS authority", "a-ns-sslca", anchored("a-ns-sslca"), nullptr, true},
        {"root that is a Netscape mail authority", "a-ns-emailca", anchored("a-ns-emailca"),
         "Sein Aussteller ist keine Zertifizierungsstelle für TLS-Server.", false},
        {"root whose key may not sign certificates", "a-nocertsign", anchored("a-nocertsign"),
         "Der Schlüssel seines Ausstellers darf keine Zertifikate signieren.", false},
        {"root whose names include the host", "a-names", anchored("a-names"), nullptr, true},
        {"root that excludes the host", "a-names-elsewhere", anchored("a-names-elsewhere"),
         "Der Name localhost liegt in einem ausgeschlossenen Bereich.", false},
        {"name in capitals excluded by the root", "n-root", {"n-caps"},
         "Das Zertifikat \"n-caps\" überschreitet, was sein Aussteller erlaubt. Der Name WWW.Example.com liegt in "
         "einem ausgeschlossenen Bereich.",
         false},
        {"root of path length 0 above an authority", "a-len0", anchored("a-len0"),
         "Die Pfadlänge seines Ausstellers ist überschritten.", false},
        {"root whose time is over", "a-expired", anchored("a-expired"), "Das Zertifikat \"a-expired\" ist abgelaufen.",
         false},
        {"expired root sent along", "a-expired", {"a-expired-leaf", "a-expired-ca", "a-expired"},
         "Das Zertifikat \"a-expired\" ist abgelaufen.", false},
        {"root not valid yet", "a-future", anchored("a-future"), "Das Zertifikat \"a-future\" ist noch nicht gültig.",
         false},
        {"version 1 root", "a-v1", anchored("a-v1"), nullptr, true},
        {"expired root trusted beside its renewal", "a-expired-and-renewed", anchored("a-expired"), nullptr, true},
        {"authority trusted without its root", "p-top", {"p-leaf", "p-mid"},
         "Der Aussteller des Zertifikats \"p-top\" ist nicht vertrauenswürdig oder unbekannt.", false},
        {"server certificate trusted without its issuers", "p-leaf", {"p-leaf"},
         "Der Aussteller des Zertifikats \"p-leaf\" ist nicht vertrauenswürdig oder unbekannt.", false},
        {"server certificate that signed itself, trusted", "x-self", {"x-self"}, nullptr, true},
        {"server certificate that signed itself, a twin trusted", "x-self", {"x-self-again"},
         "Der Aussteller des Zertifikats \"x-self\" ist nicht vertrauenswürdig oder unbekannt.", false},
        {"leaf signed with SHA-256", "p-root", {"s-leaf"},
         "Das Zertifikat \"s-leaf\" ist mit einem nicht unterstützten Verfahren signiert (SHA-256).", true},
        {"authority signed with SHA-256", "p-root", {"s-ca-leaf", "s-ca"},
         "Das Zertifikat \"s-ca\" ist mit einem nicht unterstützten Verfahren signiert (SHA-256).", true},
        {"root that signed itself with SHA-256", "s-root", anchored("s-root"), nullptr, true},
        {"leaf with a letter in its date", "p-root", {"u-leaf"},
         "Das Zertifikat des Servers kann nicht gelesen werden.", false},
        {"authority with a letter in its date", "p-root", {"p-leaf", "u-mid", "p-top"},
         "Ein Zertifikat der Kette des Servers kann nicht gelesen werden.", false},
        {"unrelated authority with a letter in its date sent along", "p-root",
         {"p-leaf", "p-mid", "u-stranger", "p-top"}, nullptr, true},
    };
    // A tally for the printed report and not a check of its own. If every expectation holds, it
    // stays two below the number of cases, for the two SHA-256 rows.
    int agree = 0;
    int number = 0;
    for (const Case& c : cases) {
        std::vector<std::string> verify{"openssl", "verify", "-purpose", "sslserver", "-auth_level", "0", "-CAfile",
                                        m.Cert(c.root)};
        const std::vector<std::string> rest(c.sent.begin() + 1, c.sent.end());
        // The number is raised only when there is something to bundle, which is enough to keep the
        // file names apart. With a single certificate the chain stays empty, and neither openssl
        // verify nor the server gets an option for it.
        const std::string chain = rest.empty() ? "" : m.Bundle("sent" + std::to_string(++number), rest);
        if (!chain.empty()) {
            verify.push_back("-untrusted");
            verify.push_back(chain);
        }
        verify.push_back(m.Cert(c.sent[0]));
        const bool openSSLTrusts = RunProgram(verify) == 0;
        EXPECT_EQ(openSSLTrusts, c.openSSLTrusts) << c.name << ": the table and OpenSSL disagree";

        TScMemoryCertStorage trusted;
        // At least one and not exactly one, because the bundle of the expired root and its renewal
        // holds two certificates. Nothing loaded would make each refusal below look right for the
        // wrong reason.
        ASSERT_GE(zv::LoadTrustedCertificates(m.Cert(c.root), trusted), 1) << c.name;
        SServer server(m.Cert(c.sent[0]), m.Path("leaf.key"), chain, "AES128-SHA");
        std::unique_ptr<TIdSSLIOHandlerSocket> handler = zv::NewSecureApiHandler(&trusted);
        const std::string outcome = Connect(*handler, server.port);
        std::printf("%-60s openssl %-8s ours %s\n", c.name, openSSLTrusts ? "trusts" : "refuses",
                    outcome.empty() ? "trusts" : outcome.c_str());
        // The comparison is evaluated before the addition, so 1 is added when both accept or both
        // refuse, and 0 when they differ.
        agree += outcome.empty() == openSSLTrusts;
        // An accepted case is compared with the empty string and not just tested for being empty,
        // so a failure prints the reason the handler gave. The text checks below have nothing to
        // look at then.
        if (!c.refusal) {
            EXPECT_EQ(outcome, "") << c.name;
            continue;
        }
        EXPECT_EQ(outcome.rfind("EScServerCertificateError: ", 0), 0u) << c.name << ": " << outcome;
        // The fragment may stand anywhere, since the part before it names the certificate. Where
        // the fragment itself quotes a name, the check also fixes which certificate of the path
        // was blamed, for instance p-top and not p-leaf when the storage ends below the root.
        EXPECT_NE(outcome.find(c.refusal), std::string::npos) << c.name << ": " << outcome;
    }
    std::printf("%d of %zu cases agree with OpenSSL\n", agree, cases.size());
}

// Every reason reads as a sentence of its own, whatever follows it.
TEST(ApiTrust, EveryRefusalTextEndsWithAFullStop)
{
    // The loop runs over the numeric values, so it depends on the enumerators being consecutive,
    // with None first and Unreadable last. A reason added behind Unreadable would not be visited
    // until the bound is moved.
    for (int r = int(TScRefusal::None); r <= int(TScRefusal::Unreadable); ++r) {
        // The host for a wrong host; a weak key brings its whole text, or none.
        const TScRefusal reason = TScRefusal(r);
        // Most reasons take a quoted certificate name as the detail. WrongHost puts the host into
        // its sentence without quotes, and WeakKey gets an empty detail here, so the check reaches
        // the text it falls back on.
        const std::string detail = reason == TScRefusal::WrongHost ? "localhost" : reason == TScRefusal::WeakKey ? "" : "\"x\"";
        const std::string text = zv::RefusalMessage(reason, detail);
        EXPECT_EQ(text.back(), '.') << r << ": " << text;
    }
}

// ---- key usage against the key exchange the server chose ---------------------------------

// `openssl verify` knows no suite, so it lets a key through that may do any of a TLS server's tasks;
// the client knows the suite when the certificate arrives and wants the one task it needs.
TEST(ApiTrust, TheServerKeyMayDoWhatTheChosenKeyExchangeNeeds)
{
    ChainMaker m;
    m.Root("root", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    // Ends in an open list: each certificate below adds its one usage to complete the line. All
    // three have the same key, names and issuer, so the usage alone separates the outcomes.
    const std::string leaf = "basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\nkeyUsage=critical,";
    m.Issue("sign", "leaf", "root", "root", leaf + "digitalSignature");
    m.Issue("encipher", "leaf", "root", "root", leaf + "keyEncipherment");
    m.Issue("agree", "leaf", "root", "root", leaf + "keyAgreement");
    TScMemoryCertStorage trusted;
    ASSERT_EQ(zv::LoadTrustedCertificates(m.Cert("root"), trusted), 1);

    const std::string refused = "EScServerCertificateError: Das Zertifikat ";
    const std::string notForTls = " ist für einen TLS-Server nicht zugelassen. ";
    struct Case {
        const char* cert;
        const char* ciphers;
        std::string outcome;  // "" trusted
    };
    // With AES128-SHA the client encrypts the premaster secret to the server's key, which needs
    // key encipherment. With DHE-RSA the server signs its Diffie-Hellman values, which needs
    // digital signature. So "encipher" and "sign" swap their outcomes between the suites, and
    // "agree" fits neither.
    const std::vector<Case> cases = {
        {"encipher", "AES128-SHA", ""},
        {"sign", "AES128-SHA", refused + "\"sign\"" + notForTls + "Sein Schlüssel darf keine Sitzungsschlüssel verschlüsseln."},
        {"agree", "AES128-SHA", refused + "\"agree\"" + notForTls + "Sein Schlüssel darf keine Sitzungsschlüssel verschlüsseln."},
        {"sign", "DHE-RSA-AES128-SHA", ""},
        {"encipher", "DHE-RSA-AES128-SHA", refused + "\"encipher\"" + notForTls + "Sein Schlüssel darf nicht signieren."},
        {"agree", "DHE-RSA-AES128-SHA", refused + "\"agree\"" + notForTls + "Sein Schlüssel darf nicht signieren."},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.cert) + " under " + c.ciphers;
        // Expected to succeed for each row, also those the client refuses. This shows that the
        // refusals come from the chosen suite and not from a chain that is bad in itself.
        EXPECT_EQ(RunProgram({"openssl", "verify", "-purpose", "sslserver", "-auth_level", "0", "-CAfile", m.Cert("root"),
                              m.Cert(c.cert)}),
                  0)
            << name;
        // "-msg" makes the server print the protocol messages it sends and receives, which is how
        // the alert can be read from its output further down.
        SServer server(m.Cert(c.cert), m.Path("leaf.key"), "", c.ciphers, {"-msg"});
        std::unique_ptr<TIdSSLIOHandlerSocket> handler = zv::NewSecureApiHandler(&trusted);
        EXPECT_EQ(Connect(*handler, server.port), c.outcome) << name;
        // An accepted session has no fatal alert to look for, so the trace is read only after a
        // refusal.
        if (c.outcome.empty())
            continue;
        // The server hears why: the certificate does not fit what it is used for.
        // Blank lines and the end of the output both read as empty: the server's trace is short.
        std::string line;
        // The bound is what ends the loop if no alert arrives: NextLine keeps giving empty lines
        // then, which never contain the word searched for, and the check below fails with the last
        // line in its message.
        for (int i = 0; i < 200 && line.find("Alert") == std::string::npos; ++i)
            line = server.process->NextLine();
        // The alert must be the one for an unsuitable certificate. A client that just dropped the
        // connection, or sent a general failure, would give the right outcome on its own side and
        // still fail here.
        EXPECT_NE(line.find("fatal unsupported_certificate"), std::string::npos) << name << ": " << line;
    }
}

// ---- server keys: every kind, every place a key enters ---------------------------------------

TEST(ApiTrust, ServerKeysBelowTheMinimumAreRefusedWhereverTheyEnter)
{
    ChainMaker m;
    m.Root("root", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    m.Key("rsa512", "RSA", "rsa_keygen_bits:512");
    m.Key("rsa1024", "RSA", "rsa_keygen_bits:1024");
    m.DsaKey("dsa1024", 1024);
    const std::string leaf = "basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\n";
    // Certificates are named after their key, as in server-rsa512, so a row of the table needs
    // only the key's name to find both files. All are signed by the same root with its 2048-bit
    // key, which leaves the server's own key as the weak part.
    for (const char* key : {"rsa512", "rsa1024", "leaf", "dsa1024"})
        m.Issue(std::string("server-") + key, key, "root", "root", leaf);
    // The 1024-bit group of RFC 2409 (Oakley group 2), generator 2.
    std::ofstream(m.Path("dh1024.pem")) << "-----BEGIN DH PARAMETERS-----\n"
                                           "MIGHAoGBAP//////////yQ/aoiFowjTExmKLgNwc0SkCTgiKZ8x0Agu+pjsTmyJR\n"
                                           "Sgh5jjQE3e+VGbPNOkMbMCsKbfJfFDdP4TVtbVHCReSFtXZiXn7G9ExC6aY37WsL\n"
                                           "/1y29Aa37e44a/taiZ+lrp8kEXxLH+ZJKGZR7OZTgf//////////AgEC\n"
                                           "-----END DH PARAMETERS-----\n";

    TScMemoryCertStorage trusted;
    ASSERT_EQ(zv::LoadTrustedCertificates(m.Cert("root"), trusted), 1);
    const std::string weakRSA512 = "EScServerCertificateError: Der RSA-Schlüssel des Servers ist zu schwach (512 Bit, "
                                   "mindestens 2048 Bit).";
    const std::string weakRSA1024 = "EScServerCertificateError: Der RSA-Schlüssel des Servers ist zu schwach (1024 "
                                    "Bit, mindestens 2048 Bit).";
    struct Case {
        const char* name;
        const char* key;
        const char* ciphers;
        // Options for this server alone. Only the row with the 1024-bit group uses them; the other
        // rows let openssl choose its Diffie-Hellman group.
        std::vector<std::string> extra;
        std::string api;    // what the API handler makes of it ("" trusted)
        bool plainTrusts;   // whether the plain handler, which checks nothing, takes it
    };
    // A key can enter as the one the client encrypts to or as the one that signs a group, and the
    // group is a key of its own. The row with a good RSA key and a 1024-bit group is refused for
    // the group, so a strong certificate does not make up for weak parameters. With a weak RSA key
    // under DHE, the refusal names the RSA key.
    const std::vector<Case> cases = {
        {"RSA key exchange, 512 bits", "rsa512", "AES128-SHA", {}, weakRSA512, true},
        {"RSA key exchange, 1024 bits", "rsa1024", "AES128-SHA", {}, weakRSA1024, true},
        {"RSA key exchange, 2048 bits", "leaf", "AES128-SHA", {}, "", true},
        {"512-bit RSA key signing the Diffie-Hellman group", "rsa512", "DHE-RSA-AES128-SHA", {}, weakRSA512, true},
        {"1024-bit RSA key signing the Diffie-Hellman group", "rsa1024", "DHE-RSA-AES128-SHA", {}, weakRSA1024, true},
        {"2048-bit RSA key signing a 1024-bit group", "leaf", "DHE-RSA-AES128-SHA", {"-dhparam", m.Path("dh1024.pem")},
         "EScServerCertificateError: Die Diffie-Hellman-Gruppe des Servers ist zu klein (1024 Bit, mindestens 2048 "
         "Bit).",
         true},
        {"2048-bit RSA key signing a 2048-bit group", "leaf", "DHE-RSA-AES128-SHA", {}, "", true},
        {"1024-bit DSA key signing the Diffie-Hellman group", "dsa1024", "DHE-DSS-AES128-SHA", {},
         "EScServerCertificateError: Der DSA-Schlüssel des Servers ist zu schwach (1024 Bit, mindestens 2048 Bit).",
         true},
    };
    for (const Case& c : cases) {
        const std::string cert = m.Cert(std::string("server-") + c.key);
        const std::string key = m.Path(std::string(c.key) + ".key");
        {
            // Two blocks with a server each, because a server takes one connection and is then
            // finished. The scope also ends the first server before the second starts.
            SServer server(cert, key, "", c.ciphers, c.extra);
            std::unique_ptr<TIdSSLIOHandlerSocket> handler = zv::NewSecureApiHandler(&trusted);
            EXPECT_EQ(Connect(*handler, server.port), c.api) << c.name;
        }
        {
            SServer server(cert, key, "", c.ciphers, c.extra);
            // The control for the table: the plain handler connects to the same server with the
            // same key. That it succeeds in each row shows that the handshake itself works and
            // that the refusal above is a decision of the API handler.
            TScIndySSLIOHandlerSocket plain;
            // The test servers speak TLS 1.0 alone, so the plain handler is told to offer it.
            plain.SetVersions({TScVersion::scTLS1});
            EXPECT_EQ(Connect(plain, server.port).empty(), c.plainTrusts) << c.name;
        }
    }
}

// ---- answers that run until the connection closes ------------------------------------------

TEST(ApiTrust, AnAnswerCutWithoutCloseNotifyIsAnErrorOnTheApiPathOnly)
{
    const TestPki& pki = TestPki::Get();
    TScMemoryCertStorage trusted;
    zv::LoadTrustedCertificates(pki.Cert("ca"), trusted);
    const std::string script = std::string(ZV_SOURCE_DIR) + "/testsupport/peer_cut_answer.py";
    // Both peers answer several connections one after another in this test: the whole one two, the
    // cut one three. They must therefore keep listening after a client has gone.
    PeerProcess whole({"python3", script, pki.Chain("localhost"), pki.Key("localhost"), "whole"});
    PeerProcess cut({"python3", script, pki.Chain("localhost"), pki.Key("localhost"), "cut"});
    // Gives the outcome as text in the manner of Connect and the size through the parameter. The
    // size is set to 0 first and filled in only after Post has returned, so 0 after an error means
    // that no answer was accepted, not that no bytes came.
    auto post = [](TIdSSLIOHandlerSocket& handler, int port, std::size_t& received) {
        TIdHTTP http;
        http.ReadTimeout = 10000;
        http.SetIOHandler(&handler);
        TMemoryStream response;
        received = 0;
        try {
            http.Post("https://localhost:" + std::to_string(port) + "/api/item", "<GetItemRequest/>", response);
            received = std::size_t(response.Size());
            return std::string();
        } catch (const Exception& e) {
            return std::string(e.ClassName()) + ": " + e.what();
        }
    };
    std::size_t received = 0;
    {
        std::unique_ptr<TIdSSLIOHandlerSocket> api = zv::NewSecureApiHandler(&trusted);
        EXPECT_EQ(post(*api, PortOf(whole), received), "");
        // The complete answer; the same size is expected from the API call at the end of the test.
        // The cut answer gives 500 bytes on the plain handler, so the two servers can be told
        // apart by length alone.
        EXPECT_EQ(received, 1043u);
    }
    {
        std::unique_ptr<TIdSSLIOHandlerSocket> api = zv::NewSecureApiHandler(&trusted);
        EXPECT_EQ(post(*api, PortOf(cut), received),
                  "EIdConnClosedGracefully: Die Verbindung wurde ohne Abschluss beendet; die Antwort ist unvollständig.");
        // Follows from the exception: the part that did arrive is not reported as an answer to the
        // caller.
        EXPECT_EQ(received, 0u);
    }
    {
        // The plain handler takes the end of the connection as the end of the data, as it always did.
        TScIndySSLIOHandlerSocket plain;
        plain.SetVersions({TScVersion::scTLS1});
        EXPECT_EQ(post(plain, PortOf(cut), received), "");
        EXPECT_EQ(received, 500u);
    }

    // The API call reports the cut answer with its reason instead of a bare code.
    zv::InstallSecureApiTransport(&trusted);
    // The transport was installed just before, and the calls below are given only an address and
    // no handler of their own. They go through the factory that the installation set for all API
    // calls.
    TAPICallEbayArticleDetails call("https://localhost:" + std::to_string(PortOf(cut)) + "/api/item");
    // The starting value is 0 so that the code checked after the call has to have been written by
    // it.
    std::uint8_t code = 0;
    // The failed call returns a null pointer and does not throw: the exception of the handler is
    // turned into the code and the text checked next. The text is the same as in the direct post,
    // without the class name.
    EXPECT_EQ(call.CallArticleDetails("300000001", code), nullptr);
    EXPECT_EQ(code, iyUnknown);
    EXPECT_EQ(call.ErrorText(), "Die Verbindung wurde ohne Abschluss beendet; die Antwort ist unvollständig.");
    TAPICallEbayArticleDetails good("https://localhost:" + std::to_string(PortOf(whole)) + "/api/item");
    // The same kind of call against the complete answer succeeds, so the failure above comes from
    // the cut connection and not from the way the call is set up.
    EXPECT_NE(good.CallArticleDetails("300000001", code), nullptr);
    EXPECT_EQ(good.Response().Size(), 1043);
    // The installed transport was given the address of a storage local to this test, and the
    // factory is shared by the whole program. It is reset before the storage goes, so later tests
    // do not reach a destroyed object. The checks after the installation are of the kind that
    // continue on failure, so a failed one does not skip this line.
    TAPICallBase::SetSSLIOHandlerFactory({});
}

// ---- names: the host and the name constraints, with OpenSSL's verdict as the reference -------

namespace {

// openssl verify's option for the host: an address is checked as one, as OpenSSL's client does.
std::vector<std::string> HostCheck(const std::string& host)
{
    // Sixteen bytes hold an address of either family, 4 for IPv4 and 16 for IPv6. The content is
    // not used; what counts is whether the text parses as an address at all.
    unsigned char address[16];
    const bool isAddress = inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
    return {isAddress ? "-verify_ip" : "-verify_hostname", host};
}

// A certificate for key with a subject of its own (openssl's "/O=.../CN=..." form), signed by issuer
// (with issuerKey), with the extensions given.
void IssueAs(ChainMaker& m, const std::string& name, const std::string& key, const std::string& subject,
             const std::string& issuer, const std::string& issuerKey, const std::string& extensions)
{
    // Static, so the numbers go on across all tests of one run and start well away from those that
    // ChainMaker gives out itself. A root's certificate can thus have children from here without a
    // clash of serials.
    static int serial = 5000;
    RunOpenSSL({"openssl", "req", "-new", "-key", m.Path(key + ".key"), "-subj", subject, "-out", m.Path(name + ".csr")});
    std::ofstream(m.Path(name + ".ext")) << "[x]\n" << extensions << "\n";
    // The extensions are passed in every case, so unlike Issue this helper has no version 1 form.
    // The subject reaches openssl unchanged, which allows several attributes, repeated common
    // names and any order of them.
    RunOpenSSL({"openssl", "x509", "-req", "-sha1", "-in", m.Path(name + ".csr"), "-CA", m.Cert(issuer), "-CAkey",
                m.Path(issuerKey + ".key"), "-set_serial", std::to_string(++serial), "-days", "2", "-extfile",
                m.Path(name + ".ext"), "-extensions", "x", "-out", m.Cert(name)});
}

} // namespace

TEST(ApiTrust, TheHostIsMatchedAsOpenSSLMatchesIt)
{
    ChainMaker m;
    m.Root("root", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    struct Case {
        const char* subject;
        const char* names;  // the subject alternative names in openssl's syntax; "" none
        const char* host;
        bool matches;
    };
    const Case cases[] = {
        // Trailing dots are part of a name, on either side.
        {"/CN=Zandrovik Server", "DNS:api.test", "api.test.", false},
        {"/CN=Zandrovik Server", "DNS:api.test.", "api.test", false},
        {"/CN=Zandrovik Server", "DNS:api.test.", "api.test.", true},
        {"/CN=Zandrovik Server", "DNS:*.api.test.", "w.api.test.", false},
        {"/CN=Zandrovik Server", "DNS:*.api.test", "w.api.test.", false},
        // Wildcards: the whole first label or a part of it at its start or end.
        {"/CN=Zandrovik Server", "DNS:*.api.test", "w.api.test", true},
        {"/CN=Zandrovik Server", "DNS:*.api.test", "api.test", false},
        {"/CN=Zandrovik Server", "DNS:*.api.test", "a.b.api.test", false},
        {"/CN=Zandrovik Server", "DNS:*.test", "api.test", false},
        {"/CN=Zandrovik Server", "DNS:w*.api.test", "www.api.test", true},
        {"/CN=Zandrovik Server", "DNS:w*.api.test", "w.api.test", true},
        {"/CN=Zandrovik Server", "DNS:w*.api.test", "x.api.test", false},
        {"/CN=Zandrovik Server", "DNS:*w.api.test", "aw.api.test", true},
        {"/CN=Zandrovik Server", "DNS:w*w.api.test", "wxw.api.test", false},
        {"/CN=Zandrovik Server", "DNS:a.*.api.test", "a.b.api.test", false},
        {"/CN=Zandrovik Server", "DNS:*.api.test", "w_x.api.test", false},
        {"/CN=Zandrovik Server", "DNS:w*.api.test", "xn--w.api.test", false},
        {"/CN=Zandrovik Server", "DNS:*.api.test", "xn--w.api.test", true},
        {"/CN=Zandrovik Server", "DNS:xn--*.api.test", "xn--a.api.test", false},
        {"/CN=Zandrovik Server", "DNS:W*.API.test", "wx.Api.TEST", true},
        // Addresses: only the IP addresses of the alternative names, never a DNS name or the common name.
        {"/CN=Zandrovik Server", "IP:127.0.0.1", "127.0.0.1", true},
        {"/CN=Zandrovik Server", "IP:127.0.0.1", "127.0.0.2", false},
        {"/CN=Zandrovik Server", "DNS:127.0.0.1", "127.0.0.1", false},
        {"/CN=127.0.0.1", "", "127.0.0.1", false},
        {"/CN=Zandrovik Server", "IP:::1", "::1", true},
        {"/CN=Zandrovik Server", "IP:::1", "0:0::1", true},
        {"/CN=Zandrovik Server", "IP:127.0.0.1", "::ffff:127.0.0.1", false},
        // The common name counts when no DNS name does, also beside IP addresses, every one of them,
        // with wildcards as a DNS name has them.
        {"/CN=w.api.test", "", "w.api.test", true},
        {"/CN=w.api.test", "IP:127.0.0.1", "w.api.test", true},
        {"/CN=w.api.test", "DNS:other.test", "w.api.test", false},
        {"/CN=other.test/CN=w.api.test", "", "w.api.test", true},
        {"/CN=w.api.test/CN=other.test", "", "w.api.test", true},
        {"/CN=W*.Api.Test", "", "wx.api.test", true},
        {"/CN=*.api.test", "", "api.test", false},
    };
    int number = 0;
    for (const Case& c : cases) {
        const std::string name = "host" + std::to_string(++number);
        // Subject, names and host together identify the row in a failure message, since the rows
        // have no titles.
        const std::string label = std::string(c.subject) + " " + c.names + " for " + c.host;
        // When a row has no alternative names the line is left out altogether, because the common
        // name is to be tested without that extension, not beside an empty one. The test looks at
        // the first character of the string.
        IssueAs(m, name, "leaf", c.subject, "root", "root",
                std::string("basicConstraints=CA:FALSE\n") + (*c.names ? std::string("subjectAltName=") + c.names : ""));
        // The host option is added to the ordinary check of the chain, so success means that both
        // hold. The chain is the same simple one for every row, which leaves the name to decide.
        std::vector<std::string> verify{"openssl", "verify", "-purpose", "sslserver", "-auth_level", "0", "-CAfile", m.Cert("root")};
        for (const std::string& option : HostCheck(c.host))
            verify.push_back(option);
        verify.push_back(m.Cert(name));
        EXPECT_EQ(RunProgram(verify) == 0, c.matches) << label << ": the table and OpenSSL disagree";
        TScMemoryCertStorage loaded;
        // The storage serves as a PEM reader here: the server's certificate is loaded to get at
        // its object, and nothing is decided by its being in the storage. Exactly one must load,
        // as entry 0 is read next.
        ASSERT_EQ(zv::LoadTrustedCertificates(m.Cert(name), loaded), 1) << label;
        EXPECT_EQ(zv::CertificateMatchesHost(*loaded.GetCertificate(0), c.host), c.matches) << label;
    }
}

// Every case through the real path: the handler against `openssl s_server`, the request meant for
// the case's host; `openssl verify` judges the same files.
TEST(ApiTrust, NamesAreJudgedAsOpenSSLJudgesThemForAServer)
{
    ChainMaker m;
    const std::string ca = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
    // Constraints are always marked critical, and further lines may follow them: the directory
    // name rows continue the text with a section [dn] that holds the attributes.
    auto nc = [&](const std::string& constraints) { return ca + "nameConstraints=critical," + constraints + "\n"; };
    auto san = [](const std::string& names) { return "basicConstraints=CA:FALSE\nsubjectAltName=" + names + "\n"; };
    const std::string noSan = "basicConstraints=CA:FALSE\n";
    // Only the end of each sentence, for rows where the address or name in front of it is not the
    // point. Rows that are to prove which name was blamed spell the whole sentence out.
    const char* outsideAddresses = "liegt außerhalb seiner erlaubten Adressen.";
    const char* outsideNames = "liegt außerhalb seiner erlaubten Namen.";
    const char* excluded = "liegt in einem ausgeschlossenen Bereich.";
    const char* wrongHost = "gilt nicht für ";

    struct Case {
        const char* name;
        std::string root;          // the root's extensions
        std::string intermediate;  // an intermediate's extensions; "" none
        std::string subject;       // the leaf's
        std::string leaf;
        const char* host;
        // An empty string still means refused: it differs from nullptr, so both verdicts must be
        // negative, and as a search text it is found in any outcome. It leaves the wording open
        // for the row whose authority cannot even be decoded.
        const char* refusal;  // a part of the refusal ("": any); nullptr: trusted
        // The flag decides the intermediate's subject. One that bears the root's name is
        // self-issued and is not measured against the root's subtrees, so its name other.test is
        // accepted; with a name of its own the same certificate is refused.
        bool selfIssued = false;  // the intermediate bears the root's name
    };
    const std::vector<Case> cases = {
        // IP-address constraints, against the IP addresses of the alternative names.
        {"IPv4 address within a permitted subtree", nc("permitted;IP:127.0.0.0/255.0.0.0"), "", "/CN=Zandrovik Server",
         san("IP:127.0.0.1"), "127.0.0.1", nullptr},
        {"IPv4 address outside the permitted subtree", nc("permitted;IP:10.0.0.0/255.0.0.0"), "", "/CN=Zandrovik Server",
         san("IP:127.0.0.1"), "127.0.0.1", "Die Adresse 127.0.0.1 liegt außerhalb seiner erlaubten Adressen."},
        {"IPv4 address in an excluded subtree", nc("excluded;IP:127.0.0.0/255.0.0.0"), "", "/CN=Zandrovik Server",
         san("IP:127.0.0.1"), "127.0.0.1", "Die Adresse 127.0.0.1 liegt in einem ausgeschlossenen Bereich."},
        {"IPv4 address beside an excluded subtree", nc("excluded;IP:10.0.0.0/255.0.0.0"), "", "/CN=Zandrovik Server",
         san("IP:127.0.0.1"), "127.0.0.1", nullptr},
        {"IPv4 subtree set by the intermediate", ca, nc("permitted;IP:127.0.0.0/255.255.255.0"), "/CN=Zandrovik Server",
         san("IP:127.0.0.1"), "127.0.0.1", nullptr},
        {"IPv4 address outside the intermediate's subtree", ca, nc("permitted;IP:127.0.1.0/255.255.255.0"),
         "/CN=Zandrovik Server", san("IP:127.0.0.1"), "127.0.0.1", outsideAddresses},
        {"IPv6 address within a permitted subtree", nc("permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), "",
         "/CN=Zandrovik Server", san("IP:::1"), "::1", nullptr},
        {"IPv6 address outside the permitted subtree", nc("permitted;IP:fd00::/ff00::"), "", "/CN=Zandrovik Server",
         san("IP:::1"), "::1", "Die Adresse ::1 liegt außerhalb seiner erlaubten Adressen."},
        {"IPv6 address in an excluded subtree", nc("excluded;IP:::/::"), "", "/CN=Zandrovik Server", san("IP:::1"), "::1",
         excluded},
        {"IPv4 address beside an excluded IPv6 subtree", nc("excluded;IP:::/::"), "", "/CN=Zandrovik Server",
         san("IP:127.0.0.1"), "127.0.0.1", nullptr},
        {"IPv4 address where only IPv6 is permitted", nc("permitted;IP:::/::"), "", "/CN=Zandrovik Server",
         san("IP:127.0.0.1"), "127.0.0.1", outsideAddresses},
        {"address outside the subtree, the host a name", nc("permitted;IP:10.0.0.0/255.0.0.0"), "",
         "/CN=Zandrovik Server", san("DNS:localhost,IP:127.0.0.1"), "localhost", outsideAddresses},
        {"IP subtree beside a DNS name only", nc("permitted;IP:10.0.0.0/255.0.0.0"), "", "/CN=w.api.test",
         san("DNS:localhost"), "localhost", nullptr},
        {"address of five octets under an IP subtree", nc("permitted;IP:127.0.0.0/255.0.0.0"), "", "/CN=Zandrovik Server",
         san("DER:30:12:82:09:6c:6f:63:61:6c:68:6f:73:74:87:05:7f:00:00:01:00"), "localhost",
         "Eine seiner IP-Adressen hat eine ungültige Länge."},
        {"IP subtree without a mask", ca + "nameConstraints=critical,DER:30:0a:a0:08:30:06:87:04:7f:00:00:01\n", "",
         "/CN=Zandrovik Server", san("IP:127.0.0.1"), "127.0.0.1",
         "Sein Aussteller begrenzt IP-Adressen mit einem ungültigen Bereich."},
        {"DNS subtree with a minimum", ca + "nameConstraints=critical,DER:30:11:a0:0f:30:0d:82:08:61:70:69:2e:74:65:73:74:80:01:01\n",
         "", "/CN=Zandrovik Server", san("DNS:w.api.test"), "w.api.test",
         "Sein Aussteller begrenzt Namen auf eine Weise, die nicht unterstützt wird."},
        // The certificate reader refuses such an authority already; the reason is the reader's.
        {"name constraints that do not decode", ca, ca + "nameConstraints=critical,DER:30:03:a0:01\n",
         "/CN=Zandrovik Server", san("DNS:w.api.test"), "w.api.test", ""},
        {"self-issued intermediate with a name outside the root's subtrees", nc("permitted;DNS:api.test"),
         ca + "subjectAltName=DNS:other.test\n", "/CN=Zandrovik Server", san("DNS:w.api.test"), "w.api.test", nullptr,
         true},
        {"intermediate with a name outside the root's subtrees", nc("permitted;DNS:api.test"),
         ca + "subjectAltName=DNS:other.test\n", "/CN=Zandrovik Server", san("DNS:w.api.test"), "w.api.test",
         "Der Name other.test liegt außerhalb seiner erlaubten Namen."},
        // The other kinds of names an issuer can limit: the subject, e-mail addresses and URIs.
        {"subject within a permitted directory name", nc("permitted;dirName:dn\n[dn]\nO=Zandrovik"), "",
         "/O=Zandrovik/CN=Zandrovik Server", san("DNS:w.api.test"), "w.api.test", nullptr},
        {"subject outside the permitted directory name", nc("permitted;dirName:dn\n[dn]\nO=Zandrovik"), "",
         "/O=Other/CN=Zandrovik Server", san("DNS:w.api.test"), "w.api.test",
         "Sein Inhabername liegt außerhalb seiner erlaubten Namen."},
        {"directory name in other cases and spaces", nc("permitted;dirName:dn\n[dn]\nO=ZANDROVIK   Test"), "",
         "/O=zandrovik test/CN=Zandrovik Server", san("DNS:w.api.test"), "w.api.test", nullptr},
        {"directory name whose attributes stand in another order",
         nc("permitted;dirName:dn\n[dn]\nO=Zandrovik\nCN=Zandrovik Server"), "", "/CN=Zandrovik Server/O=Zandrovik",
         san("DNS:w.api.test"), "w.api.test", "Sein Inhabername liegt außerhalb seiner erlaubten Namen."},
        {"subject in an excluded directory name", nc("excluded;dirName:dn\n[dn]\nO=Zandrovik"), "",
         "/O=Zandrovik/CN=Zandrovik Server", san("DNS:w.api.test"), "w.api.test",
         "Sein Inhabername liegt in einem ausgeschlossenen Bereich."},
        {"intermediate outside the permitted directory name", nc("permitted;dirName:dn\n[dn]\nO=Zandrovik"),
         ca, "/O=Zandrovik/CN=Zandrovik Server", san("DNS:w.api.test"), "w.api.test",
         "Sein Inhabername liegt außerhalb seiner erlaubten Namen."},
        {"e-mail address below a permitted domain", nc("permitted;email:.api.test"), "", "/CN=Zandrovik Server",
         san("DNS:w.api.test,email:a@w.api.test"), "w.api.test", nullptr},
        {"e-mail address outside the permitted domain", nc("permitted;email:.api.test"), "", "/CN=Zandrovik Server",
         san("DNS:w.api.test,email:a@other.test"), "w.api.test",
         "Die E-Mail-Adresse a@other.test liegt außerhalb seiner erlaubten Adressen."},
        {"e-mail address of another case than an excluded mailbox", nc("excluded;email:a@api.test"), "",
         "/CN=Zandrovik Server", san("DNS:w.api.test,email:A@API.test"), "w.api.test", nullptr},
        {"e-mail address in the subject outside the permitted host", nc("permitted;email:api.test"), "",
         "/CN=Zandrovik Server/emailAddress=a@other.test", san("DNS:w.api.test"), "w.api.test",
         "Die E-Mail-Adresse a@other.test liegt außerhalb seiner erlaubten Adressen."},
        {"e-mail address without a mailbox", nc("permitted;email:api.test"), "", "/CN=Zandrovik Server",
         san("DNS:w.api.test,email:nobody"), "w.api.test", "Die E-Mail-Adresse nobody lässt sich nicht prüfen."},
        {"URI below a permitted domain", nc("permitted;URI:.api.test"), "", "/CN=Zandrovik Server",
         san("DNS:w.api.test,URI:https://w.api.test:443/x"), "w.api.test", nullptr},
        {"URI outside the permitted domain", nc("permitted;URI:.api.test"), "", "/CN=Zandrovik Server",
         san("DNS:w.api.test,URI:https://other.test/"), "w.api.test",
         "Der URI https://other.test/ liegt außerhalb seiner erlaubten Namen."},
        {"URI without a host", nc("permitted;URI:.api.test"), "", "/CN=Zandrovik Server",
         san("DNS:w.api.test,URI:mailto:a@w.api.test"), "w.api.test", "lässt sich nicht prüfen."},
        // The common name: for the host when no DNS name is there, and under DNS subtrees only when it
        // looks like a host name.
        {"common name only, within the permitted names", nc("permitted;DNS:api.test"), "", "/CN=w.api.test", noSan,
         "w.api.test", nullptr},
        {"common name only, outside the permitted names", nc("permitted;DNS:api.test"), "", "/CN=W.Other.Test", noSan,
         "w.other.test", "Der Name W.Other.Test liegt außerhalb seiner erlaubten Namen."},
        {"common name only, excluded", nc("excluded;DNS:api.test"), "", "/CN=W.Api.Test", noSan, "w.api.test",
         "Der Name W.Api.Test liegt in einem ausgeschlossenen Bereich."},
        {"common name beside IP addresses only, for the host", ca, "", "/CN=w.api.test", san("IP:127.0.0.1"),
         "w.api.test", nullptr},
        {"common name beside a DNS name, for the host", ca, "", "/CN=w.api.test", san("DNS:other.test"), "w.api.test",
         wrongHost},
        {"common name beside a DNS name, under DNS subtrees", nc("permitted;DNS:api.test"), "", "/CN=w.other.test",
         san("DNS:w.api.test"), "w.api.test", nullptr},
        {"address as the common name, under DNS subtrees", nc("permitted;DNS:api.test"), "", "/CN=127.0.0.1",
         san("IP:127.0.0.1"), "127.0.0.1", "Der Name 127.0.0.1 liegt außerhalb seiner erlaubten Namen."},
        {"common name that is no host name, under DNS subtrees", nc("permitted;DNS:api.test"), "",
         "/CN=Zandrovik Server", san("IP:127.0.0.1"), "127.0.0.1", nullptr},
        {"common name of one label, under DNS subtrees", nc("permitted;DNS:api.test"), "", "/CN=localhost",
         san("IP:127.0.0.1"), "127.0.0.1", nullptr},
        {"common name with an underscore, under DNS subtrees", nc("permitted;DNS:api.test"), "", "/CN=under_score.test",
         san("IP:127.0.0.1"), "127.0.0.1", outsideNames},
        {"address host and the address as the only common name", ca, "", "/CN=127.0.0.1", noSan, "127.0.0.1", wrongHost},
        // Wildcards and trailing dots.
        {"partial wildcard for the host", ca, "", "/CN=Zandrovik Server", san("DNS:w*.api.test"), "www.api.test", nullptr},
        {"partial wildcard for another host", ca, "", "/CN=Zandrovik Server", san("DNS:w*.api.test"), "x.api.test",
         wrongHost},
        {"trailing dot on the host", ca, "", "/CN=Zandrovik Server", san("DNS:api.test"), "api.test.", wrongHost},
        {"trailing dot on the name", ca, "", "/CN=Zandrovik Server", san("DNS:api.test."), "api.test", wrongHost},
        {"trailing dot on both", ca, "", "/CN=Zandrovik Server", san("DNS:api.test."), "api.test.", nullptr},
        {"name with a trailing dot under a base without", nc("permitted;DNS:api.test"), "", "/CN=Zandrovik Server",
         san("DNS:x.api.test."), "x.api.test.", "Der Name x.api.test. liegt außerhalb seiner erlaubten Namen."},
        {"name with a trailing dot under a base with one", nc("permitted;DNS:api.test."), "", "/CN=Zandrovik Server",
         san("DNS:x.api.test."), "x.api.test.", nullptr},
    };
    int number = 0;
    for (const Case& c : cases) {
        const std::string prefix = "names" + std::to_string(++number);
        const std::string root = prefix + "-root";
        // Each row has a root of its own because the constraints are part of it. The number in the
        // name keeps the files and the issuer names of the rows apart, although all these roots
        // share one key.
        m.Root(root, c.root);
        std::string issuer = root;
        std::string issuerKey = "root";
        std::string chain;
        if (!c.intermediate.empty()) {
            // The subject changes for a self-issued intermediate, but the file name does not. The
            // leaf is issued from the file, so it names the root as its issuer in that case while
            // being signed with the key "ca".
            IssueAs(m, prefix + "-ca", "ca", "/CN=" + (c.selfIssued ? root : prefix + "-ca"), root, "root", c.intermediate);
            issuer = prefix + "-ca";
            issuerKey = "ca";
            // One intermediate at most, so the bundle is a copy of its certificate under the name
            // that the server and openssl are both given.
            chain = m.Bundle(prefix + "-chain", {issuer});
        }
        const std::string leafName = prefix + "-leaf";
        IssueAs(m, leafName, "leaf", c.subject, issuer, issuerKey, c.leaf);

        std::vector<std::string> verify{"openssl", "verify", "-purpose", "sslserver", "-auth_level", "0", "-CAfile", m.Cert(root)};
        if (!chain.empty()) {
            verify.push_back("-untrusted");
            verify.push_back(chain);
        }
        // The chain and the constraints can be fine while the certificate is for another host.
        // Without these options OpenSSL would accept the rows with a wrong host, and its verdict
        // would not match the handler's.
        for (const std::string& option : HostCheck(c.host))
            verify.push_back(option);
        verify.push_back(m.Cert(leafName));
        const bool openSSLTrusts = RunProgram(verify) == 0;
        EXPECT_EQ(openSSLTrusts, c.refusal == nullptr) << c.name << ": the table and OpenSSL disagree";

        TScMemoryCertStorage trusted;
        // The root is loaded even where its constraints have an invalid form, such as an IP
        // subtree without a mask. Those rows test that the fault is reported when a server's path
        // is judged, not when the file is read.
        ASSERT_EQ(zv::LoadTrustedCertificates(m.Cert(root), trusted), 1) << c.name;
        SServer server(m.Cert(leafName), m.Path("leaf.key"), chain, "AES128-SHA");
        std::unique_ptr<TIdSSLIOHandlerSocket> handler = zv::NewSecureApiHandler(&trusted);
        // The connection goes to the server's address; the request is meant for the case's host, as
        // the HTTP client tells the handler.
        handler->SetTargetHost(c.host);
        // Hosts such as w.api.test have no address to connect to, so the socket goes to 127.0.0.1.
        // The target host must be set before this call, since the certificate is checked during
        // the handshake inside it. Were the address used for the check, the rows with DNS names
        // would be refused.
        const std::string outcome = Connect(*handler, server.port, "127.0.0.1");
        EXPECT_EQ(outcome.empty(), openSSLTrusts) << c.name << ": " << outcome;
        std::printf("%-60s openssl %-8s ours %s\n", c.name, openSSLTrusts ? "trusts" : "refuses",
                    outcome.empty() ? "trusts" : outcome.c_str());
        if (c.refusal) {
            // The empty fragment is found at position 0, so this passes for it with any text. That
            // the outcome is a refusal at all is settled by the comparison with OpenSSL above.
            EXPECT_NE(outcome.find(c.refusal), std::string::npos) << c.name << ": " << outcome;
        }
    }
}
