// The secure transport of the eBay API requests over real sockets: servers that must prove the host
// with a certificate of a trusted authority, several threads sharing the trusted certificates, a
// tunnelling proxy, and the name and file rules for certificates. Keys and certificates are made by
// `openssl req` at test time.
#include "Shared/IdHTTP.h"
#include "Shared/Streams.h"
#include "Threads/ScApiTransport.h"
#include "testsupport/FakeEbayApi.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestPki.h"
#include "tls/tests/SocketTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace zv::test;

namespace {

// A storage holding the test authority: what the system's trusted certificates are to the program.
class TrustedTestCA {
public:
    // The number of certificates loaded is not checked here, so a missing authority file would
    // show up later as refusals in the cases that expect an answer.
    TrustedTestCA() { zv::LoadTrustedCertificates(TestPki::Get().Cert("ca"), storage); }
    TScMemoryCertStorage storage;
};

// The id goes in unescaped, so callers pass plain digits. The tests look for the same ItemID
// element in the answer to tell that the request arrived whole.
std::string ItemBody(const std::string& id)
{
    return "<?xml version=\"1.0\"?><GetItemRequest><ItemID>" + id + "</ItemID></GetItemRequest>";
}

// The order of the members matters: they are initialised as declared, and port is read from the
// output of the process, which therefore has to be running first.
struct Peer {
    PeerProcess process;
    int port;
    explicit Peer(const std::vector<std::string>& argv) : process(argv), port(PortOf(process)) {}
};

} // namespace

// ---- the API's handler: trusted chain and host name -------------------------------------------

TEST(ApiTransport, ServersMustProveTheHostWithATrustedCertificate)
{
    const TestPki& pki = TestPki::Get();
    TrustedTestCA trusted;
    // An empty storage, used with a server that other cases accept. The refusal it causes shows
    // that trust comes from the storage handed to the handler and not from some list kept
    // elsewhere.
    TScMemoryCertStorage nothingTrusted;
    FakeEbayApi good(pki.Chain("localhost"), pki.Key("localhost"));
    FakeEbayApi otherName(pki.Chain("other"), pki.Key("other"));
    FakeEbayApi selfSigned(pki.Chain("stranger"), pki.Key("stranger"));
    FakeEbayApi viaIntermediate(pki.Chain("viainter"), pki.Key("viainter"));
    FakeEbayApi viaServerCertificate(pki.Chain("viaserver"), pki.Key("viaserver"));
    FakeEbayApi withRoot(pki.Chain("withroot"), pki.Key("withroot"));
    FakeEbayApi expired(pki.Chain("expired"), pki.Key("expired"));
    struct Case {
        const char* name;
        FakeEbayApi* api;
        std::string host;
        TScCustomCertStorage* storage;
        const char* refused;  // nullptr: the answer arrives; else what the refusal says
    };
    const std::vector<Case> cases = {
        {"trusted and named", &good, "localhost", &trusted.storage, nullptr},
        {"through an intermediate authority", &viaIntermediate, "localhost", &trusted.storage, nullptr},
        {"trusted authority sent along", &withRoot, "localhost", &trusted.storage, nullptr},
        // A server certificate of the trusted authority is no authority of its own.
        {"signed by a server certificate", &viaServerCertificate, "localhost", &trusted.storage,
         "Das Zertifikat \"localhost\" überschreitet, was sein Aussteller erlaubt. Sein Aussteller ist keine "
         "Zertifizierungsstelle."},
        // The storage finds the authority's signature good and only reports the date.
        {"expired", &expired, "localhost", &trusted.storage, "Das Zertifikat \"localhost\" ist abgelaufen."},
        {"host name in capitals", &good, "LOCALHOST", &trusted.storage, nullptr},
        {"issuer not trusted", &good, "localhost", &nothingTrusted,
         "Der Aussteller des Zertifikats \"localhost\" ist nicht vertrauenswürdig oder unbekannt."},
        {"self-signed stranger", &selfSigned, "localhost", &trusted.storage,
         "Der Aussteller des Zertifikats \"localhost\" ist nicht vertrauenswürdig oder unbekannt."},
        {"certificate for another host", &otherName, "localhost", &trusted.storage,
         "Das Zertifikat des Servers gilt nicht für localhost."},
        {"address not named", &good, "127.0.0.1", &trusted.storage,
         "Das Zertifikat des Servers gilt nicht für 127.0.0.1."},
    };
    for (const Case& c : cases) {
        // One server can serve several cases, so the check below compares growth, not totals. The
        // server called good has 1 request after its first case, 2 after the host in capitals, and
        // still 2 after each of its two refusals.
        const std::size_t before = c.api->Requests().size();
        // Declared before http, which gets the bare pointer below. Locals are destroyed in reverse
        // order, so the client is gone before the handler it points to.
        std::unique_ptr<TIdSSLIOHandlerSocket> handler = zv::NewSecureApiHandler(c.storage);
        TIdHTTP http;
        http.ReadTimeout = 10000;
        http.SetIOHandler(handler.get());
        TMemoryStream response;
        // Stays in place when no exception comes, so a single comparison covers both outcomes: an
        // accepted server must leave it untouched, a refused one must yield exactly the class name
        // and text.
        std::string raised = "nothing";
        try {
            EXPECT_EQ(http.Post(c.api->URL("/api/item", c.host), ItemBody("300000003"), response), 200) << c.name;
        } catch (const Exception& e) {
            raised = std::string(e.ClassName()) + ": " + e.what();
        }
        EXPECT_EQ(raised, c.refused ? std::string("EScServerCertificateError: ") + c.refused : "nothing") << c.name;
        // A refused server never sees the request with the credentials.
        EXPECT_EQ(c.api->Requests().size(), before + (c.refused ? 0 : 1)) << c.name;
    }
}

TEST(ApiTransportThreads, HandlersOfSeveralThreadsShareTheTrustedCertificates)
{
    const TestPki& pki = TestPki::Get();
    TrustedTestCA trusted;
    // This server's certificate comes through an intermediate authority, so each handshake has to
    // find a way up to the shared storage and not just look up one direct issuer.
    FakeEbayApi api(pki.Chain("viainter"), pki.Key("viainter"));
    std::atomic<int> answers{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // The loop counter is captured by value because the loop goes on, and ends, while the
        // threads run. Everything else is captured by reference and outlives them, since all are
        // joined before the test returns.
        workers.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                std::unique_ptr<TIdSSLIOHandlerSocket> handler = zv::NewSecureApiHandler(&trusted.storage);
                TIdHTTP http;
                http.ReadTimeout = 20000;
                http.SetIOHandler(handler.get());
                TMemoryStream response;
                // Each request has an id of its own: i stays below 10, so thread 2 with i = 1 asks
                // for 300000021 and no other pair gives that number. An answer that reached the
                // wrong thread would fail the search below.
                const std::string id = std::to_string(300000000 + t * 10 + i);
                // An exception leaving a thread's function would end the whole program. Here it
                // just leaves the answer uncounted, and the total after the join reveals it.
                try {
                    if (http.Post(api.URL("/api/item", "localhost"), ItemBody(id), response) == 200 &&
                        response.DataString().find("<ItemID>" + id + "</ItemID>") != std::string::npos)
                        ++answers;
                } catch (const Exception&) {
                }
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    // Four threads with three requests each. Reading the counter after the joins means that no
    // worker can still be adding to it.
    EXPECT_EQ(answers.load(), 12);
}

TEST(ApiTransport, HttpsThroughAProxyTunnelChecksTheHostNotTheProxy)
{
    const TestPki& pki = TestPki::Get();
    TrustedTestCA trusted;
    FakeEbayApi api(pki.Cert("localhost"), pki.Key("localhost"));
    Peer proxy({"python3", std::string(ZV_SOURCE_DIR) + "/testsupport/connect_proxy.py"});
    std::unique_ptr<TIdSSLIOHandlerSocket> handler = zv::NewSecureApiHandler(&trusted.storage);
    TIdHTTP http;
    http.ReadTimeout = 10000;
    http.ProxyParams.ProxyServer = "127.0.0.1";
    http.ProxyParams.ProxyPort = proxy.port;
    http.SetIOHandler(handler.get());
    TMemoryStream response;
    EXPECT_EQ(http.Post(api.URL("/api/item", "localhost"), ItemBody("300000004"), response), 200);
    EXPECT_NE(response.DataString().find("<ItemID>300000004</ItemID>"), std::string::npos);
    // Without this line the test would also pass if the client ignored the proxy and connected
    // directly. It also shows that the proxy is told the host and port, and not the request inside
    // the tunnel.
    EXPECT_EQ(proxy.process.NextLine(), "CONNECT localhost:" + std::to_string(api.Port()) + " HTTP/1.1");
    ASSERT_EQ(api.Requests().size(), 1u);
    EXPECT_EQ(api.Requests()[0].body, ItemBody("300000004"));
}

TEST(ApiTransport, CertificateNamesAgainstTheHost)
{
    const TestPki& pki = TestPki::Get();
    struct Case {
        const char* cert;
        const char* host;
        bool matches;
    };
    const Case cases[] = {
        {"localhost", "localhost", true},
        {"localhost", "localhost.", false},  // a trailing dot is part of the name
        {"localhost", "otherhost", false},
        {"other", "localhost", false},  // the common name does not count beside alternative names
        {"other", "OTHER.example", true},
        {"wildcard", "api.example.com", true},
        {"wildcard", "example.com", false},
        {"wildcard", "a.b.example.com", false},
        {"wildcard", "api.example.net", true},
        {"wildcard", "127.0.0.1", true},
        {"wildcard", "127.0.0.2", false},
        {"wildcard", "ignored.example", false},
        {"cnonly", "api.example.org", true},
        {"cnonly", "www.example.org", false},
        {"cnonly", "", false},
    };
    for (const Case& c : cases) {
        // A new storage for each case makes certificate 0 the one under test. The count is
        // asserted and not just expected, because the next line reads that entry.
        TScMemoryCertStorage storage;
        ASSERT_EQ(zv::LoadTrustedCertificates(pki.Cert(c.cert), storage), 1) << c.cert;
        EXPECT_EQ(zv::CertificateMatchesHost(*storage.GetCertificate(0), c.host), c.matches)
            << c.cert << " " << c.host;
    }
}

TEST(ApiTransport, TrustedCertificatesFromPemFilesAndDirectories)
{
    const TestPki& pki = TestPki::Get();
    ScratchDir dir;
    // Both streams close when the lambda returns, so the file is complete on disk before the
    // directory is read. The prefix goes in front of the first PEM block.
    auto copy = [&](const std::string& from, const std::string& to, const std::string& prefix = "") {
        std::ifstream in(from);
        std::ofstream out(dir.Path(to));
        out << prefix << in.rdbuf();
    };
    // Text around the blocks, two files with the same certificate, a damaged block, a key, and a
    // file of another extension.
    copy(pki.Cert("ca"), "ca.pem", "Zandrovik Test CA\n");
    copy(pki.Cert("ca"), "ca-copy.crt");
    copy(pki.Cert("localhost"), "other.txt");
    copy(pki.Key("localhost"), "key.pem");
    std::ofstream(dir.Path("broken.pem")) << "-----BEGIN CERTIFICATE-----\nMIIB!!!\n-----END CERTIFICATE-----\n"
                                          << "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    TScMemoryCertStorage storage;
    // Five files, one certificate: ca.pem counts in spite of its leading text, ca-copy.crt is a
    // duplicate, other.txt has another extension, key.pem holds no certificate, and neither
    // damaged block in broken.pem counts or stops the reading.
    EXPECT_EQ(zv::LoadTrustedCertificates(dir.Path(""), storage), 1);
    ASSERT_EQ(storage.GetCount(), 1);
    EXPECT_EQ(storage.GetCertificate(0)->SubjectName().CommonName, "Zandrovik Test CA");
    // A missing file yields 0 and no exception, even though the storage already holds a
    // certificate: the result counts what this call added.
    EXPECT_EQ(zv::LoadTrustedCertificates(dir.Path("missing.pem"), storage), 0);

    // The system's own list, where the machine has one.
    if (std::filesystem::is_directory("/etc/ssl/certs")) {
        EXPECT_GT(zv::SystemTrustStorage().GetCount(), 10);
    }
}
