// A request to an HTTPS server whose certificate is refused ends with a code of its own, so that
// whoever reports it can tell an intercepting proxy from a server that cannot be reached.
#include "Shared/Streams.h"
#include "Shared/UnitInternet.h"
#include "testsupport/PeerProcess.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/SelfSignedCertificate.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zv::test;

namespace {

// Speaks TLS with the certificate and key given and answers every request with "ok"; prints its port.
constexpr const char* TlsServer = R"(
import socket, ssl, sys
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    try:
        t = ctx.wrap_socket(c, server_side=True)
        t.recv(65536)
        t.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok')
        t.close()
    except Exception:
        c.close()
)";

// A port on 127.0.0.1 that nobody listens on (taken and given back at once).
int ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), n);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

} // namespace

TEST(InternetCertificate, RefusedCertificateIsToldApartFromAnUnreachableServer)
{
    ScratchDir dir;
    const SelfSignedCertificate certificate(dir.Path());
    PeerProcess server({"python3", "-c", TlsServer, certificate.cert, certificate.key});
    const struct {
        std::string url;
        TInternetResult code;
    } cases[] = {
        {"https://localhost:" + server.FirstLine() + "/update.xml", iyCertificateRejected},
        {"https://127.0.0.1:" + std::to_string(ClosedPort()) + "/update.xml", iyUnknown},
    };
    for (const auto& c : cases) {
        TInternetIndy http;
        TMemoryStream stream;
        EXPECT_EQ(http.DownloadToStream(nullptr, c.url, stream), c.code) << c.url;
        EXPECT_EQ(stream.Size(), 0) << c.url;
        EXPECT_FALSE(http.Answered()) << c.url;
        TInternetResult code = iyOK;
        EXPECT_EQ(http.FetchText(nullptr, c.url, code, 5, 2), "") << c.url;
        EXPECT_EQ(code, c.code) << c.url;
    }
    EXPECT_STREQ(InternetResultNames.at(iyCertificateRejected), "iyCertificateRejected");
}
