// The secure I/O handler through a SOCKS server (a small one of our own after RFC 1928 and 1929 and
// the SOCKS 4 and 4a conventions) in front of the fake eBay API over HTTPS.
#include "Shared/IdHTTP.h"
#include "Shared/Streams.h"
#include "testsupport/FakeEbayApi.h"
#include "testsupport/TestPki.h"
#include "tls/ScIndyIOHandler.h"
#include "tls/tests/SocketTestUtil.h"

using namespace zv::test;

namespace {

std::string ItemBody(const std::string& id)
{
    return "<?xml version=\"1.0\"?><GetItemRequest><ItemID>" + id + "</ItemID></GetItemRequest>";
}

// The order of the members matters: they are initialised as declared, and the port can be taken
// only from a process that has been started.
struct SocksServer {
    PeerProcess process;
    int port;
    explicit SocksServer(const std::vector<std::string>& credentials = {})
        : process(Argv(credentials)), port(PortOf(process))
    {
    }
    // Static because it runs in the initialiser list, before any member exists. Without
    // credentials the script gets no further arguments; with a pair, the user name and password
    // follow its path.
    static std::vector<std::string> Argv(const std::vector<std::string>& credentials)
    {
        std::vector<std::string> argv{"python3", std::string(ZV_SOURCE_DIR) + "/testsupport/socks_server.py"};
        argv.insert(argv.end(), credentials.begin(), credentials.end());
        return argv;
    }
};

} // namespace

TEST(IndyIOHandlerSocks, ApiRequestsGoThroughEachSocksVersion)
{
    const TestPki& pki = TestPki::Get();
    FakeEbayApi api(pki.Cert("localhost"), pki.Key("localhost"));
    // Both servers and the API outlive the loop and serve several cases, so what one case leaves
    // behind would be met by the next.
    SocksServer open;
    SocksServer guarded({"nutzer", "geheim"});
    const std::string port = std::to_string(api.Port());
    struct Case {
        const char* name;
        SocksServer* server;
        TSocksVersion version;
        TSocksAuthentication authentication;
        const char* password;
        std::string seen;     // the SOCKS server's line about the request
        const char* raised;   // nullptr: the answer arrives
    };
    // The last word of the SOCKS 4 and 4a lines is the user name, which those versions carry even
    // with saNoAuthentication. SOCKS 4 has no field for a host name, so localhost shows up there
    // as 127.0.0.1.
    const std::vector<Case> cases = {
        {"SOCKS 5", &open, TSocksVersion::svSocks5, TSocksAuthentication::saNoAuthentication, "",
         "SOCKS5 localhost " + port, nullptr},
        {"SOCKS 5 with password", &guarded, TSocksVersion::svSocks5, TSocksAuthentication::saUsernamePassword,
         "geheim", "SOCKS5 localhost " + port, nullptr},
        // The host's name goes to the server, which resolves it.
        {"SOCKS 4a", &guarded, TSocksVersion::svSocks4A, TSocksAuthentication::saNoAuthentication, "",
         "SOCKS4A localhost " + port + " nutzer", nullptr},
        {"SOCKS 4", &open, TSocksVersion::svSocks4, TSocksAuthentication::saNoAuthentication, "",
         "SOCKS4 127.0.0.1 " + port + " nutzer", nullptr},
        {"SOCKS 5, wrong password", &guarded, TSocksVersion::svSocks5, TSocksAuthentication::saUsernamePassword,
         "falsch", "REFUSED credentials", "EIdSocksError"},
        {"SOCKS 5 without the password it asks for", &guarded, TSocksVersion::svSocks5,
         TSocksAuthentication::saNoAuthentication, "", "REFUSED no acceptable method", "EIdSocksError"},
    };
    for (const Case& c : cases) {
        // A new handler for each case keeps settings and connections apart. It is declared before
        // the HTTP client, which holds a pointer to it and is therefore destroyed first.
        TScIndySSLIOHandlerSocket handler;
        TIdSocksInfo& socks = handler.SocksInfo();
        socks.Version = c.version;
        socks.Host = "127.0.0.1";
        socks.Port = std::uint16_t(c.server->port);
        socks.Authentication = c.authentication;
        socks.Username = "nutzer";
        socks.Password = c.password;
        TIdHTTP http;
        http.ReadTimeout = 10000;
        http.SetIOHandler(&handler);
        TMemoryStream response;
        // The API's list grows over all cases, so only the difference counts: the second case
        // starts at 1 and must end at 2.
        const std::size_t before = api.Requests().size();
        std::string raised = "nothing";
        try {
            // When Post throws, the status is never compared, so a refused case is judged by the
            // exception's class alone.
            EXPECT_EQ(http.Post(api.URL("/api/item", "localhost"), ItemBody("300000005"), response), 200) << c.name;
        } catch (const Exception& e) {
            raised = e.ClassName();
        }
        EXPECT_EQ(raised, c.raised ? c.raised : "nothing") << c.name;
        // One line is taken per case, refused ones included. The guarded server serves four cases,
        // and a line left unread would be compared with the next one's expectation.
        EXPECT_EQ(c.server->process.NextLine(), c.seen) << c.name;
        if (!c.raised) {
            EXPECT_NE(response.DataString().find("<ItemID>300000005</ItemID>"), std::string::npos) << c.name;
            EXPECT_EQ(api.Requests().size(), before + 1) << c.name;
        }
    }
}
