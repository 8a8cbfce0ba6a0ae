// SSL 3.0 against a peer nobody here wrote: Java's own TLS server with SSL 3.0 allowed again
// (testsupport/Ssl3Server.java, compiled by the test), under the HTTP client with an answer that
// runs until the server closes the connection with its close alert.
#include "Shared/IdHTTP.h"
#include "Shared/Streams.h"
#include "testsupport/TestPki.h"
#include "tls/ScIndyIOHandler.h"
#include "tls/tests/SocketTestUtil.h"

#include <fstream>

using namespace zv::test;

namespace {

// The compiled server class, a key store with the test authority's certificate for localhost, and
// the security settings that lift Java's ban on SSL 3.0 and the old suites; made once.
class JavaPeer {
public:
    JavaPeer()
    {
        const TestPki& pki = TestPki::Get();
        ready_ = RunProgram({"javac", "-d", dir_.Path(""), std::string(ZV_SOURCE_DIR) + "/testsupport/Ssl3Server.java"}) ==
                     0 &&
                 RunProgram({"openssl", "pkcs12", "-export", "-in", pki.Cert("localhost"), "-inkey",
                             pki.Key("localhost"), "-out", dir_.Path("server.p12"), "-passout", "pass:geheim",
                             "-name", "server"}) == 0;
        std::ofstream(dir_.Path("java.security")) << "jdk.tls.disabledAlgorithms=\n";
    }
    static const JavaPeer& Get()
    {
        static const JavaPeer peer;
        return peer;
    }
    bool Ready() const { return ready_; }
    std::unique_ptr<PeerProcess> Start(const std::string& protocols, const std::string& suites) const
    {
        return std::make_unique<PeerProcess>(std::vector<std::string>{
            "java", "-Djava.security.properties=" + dir_.Path("java.security"), "-cp", dir_.Path(""), "Ssl3Server",
            dir_.Path("server.p12"), "geheim", protocols, suites});
    }

private:
    ScratchDir dir_;
    bool ready_ = false;
};

} // namespace

TEST(JavaSSL3Server, CloseDelimitedAnswersArriveWhole)
{
    ASSERT_TRUE(JavaPeer::Get().Ready());
    struct Case {
        const char* name;
        TScVersions versions;
        const char* suite;
        const char* answer;  // the body; nullptr: the request fails
    };
    const TScVersions all{TScVersion::scSSL2, TScVersion::scSSL3, TScVersion::scTLS1};
    const std::vector<Case> cases = {
        {"RSA after an SSL 3.0 hello", {TScVersion::scSSL3}, "SSL_RSA_WITH_3DES_EDE_CBC_SHA",
         "<Ack>SSLv3 SSL_RSA_WITH_3DES_EDE_CBC_SHA</Ack>"},
        {"ephemeral Diffie-Hellman after a hello that offers TLS 1.0", all, "SSL_DHE_RSA_WITH_3DES_EDE_CBC_SHA",
         "<Ack>SSLv3 SSL_DHE_RSA_WITH_3DES_EDE_CBC_SHA</Ack>"},
        // Java then wants the encrypted pre-master secret behind a 2-byte length as under TLS; SSL 3.0
        // sends it bare, and so does the client, for the servers that keep to that. The request fails
        // in a defined way.
        {"RSA after a hello that offers TLS 1.0", all, "SSL_RSA_WITH_3DES_EDE_CBC_SHA", nullptr},
    };
    for (const Case& c : cases) {
        std::unique_ptr<PeerProcess> server = JavaPeer::Get().Start("SSLv3,SSLv2Hello", c.suite);
        TScIndySSLIOHandlerSocket handler;
        handler.SetVersions(c.versions);
        TScVersion version = TScVersion::scTLS1;
        handler.OnSSLEstablished = [&](TScIndySSLIOHandlerSocket*, TScVersion v, TScCipherSuite) { version = v; };
        TIdHTTP http;
        http.ReadTimeout = 20000;
        http.SetIOHandler(&handler);
        TMemoryStream response;
        std::string raised = "nothing";
        try {
            http.Post("https://localhost:" + std::to_string(PortOf(*server)) + "/api", "<Request/>", response);
        } catch (const Exception& e) {
            raised = e.ClassName() + std::string(": ") + e.what();
        }
        const std::string said = server->NextLine();
        if (c.answer) {
            EXPECT_EQ(raised, "nothing") << c.name << " / " << said;
            EXPECT_EQ(version, TScVersion::scSSL3) << c.name;
            EXPECT_EQ(response.DataString(), c.answer) << c.name;
        } else {
            EXPECT_NE(raised, "nothing") << c.name << " / " << said;
        }
    }
}
