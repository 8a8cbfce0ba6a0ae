// A server certificate that cannot be read ends the handshake with the bad_certificate alert and a
// reason that says so: here `openssl s_server` presents one whose basicConstraints holds a BOOLEAN in
// constructed form.
#include "tls/tests/SocketTestUtil.h"

using namespace zv::test;

namespace {

TEST(SServerBadCertificate, UnreadableServerCertificateEndsInBadCertificateAlert)
{
    ScratchDir dir;
    ASSERT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.Path("key.pem"),
                          "-out", dir.Path("cert.pem"), "-days", "2", "-subj", "/CN=localhost", "-addext",
                          "2.5.29.19=critical,DER:30:04:21:02:01:00"}),
              0);
    PeerProcess server({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", dir.Path("cert.pem"), "-key",
                        dir.Path("key.pem"), "-tls1", "-cipher", "AES128-SHA:@SECLEVEL=0", "-www", "-naccept",
                        "1"});
    const int port = OpenSslServerPort(server);
    ASSERT_NE(port, 0);
    SocketTransport socket(port);

    TScSecureClient client; // no storage: a certificate that reads would be taken
    ClientLog log;
    socket.Attach(client, log);
    client.Open();
    socket.PumpUntil(client, [&] { return !log.closes.empty(); });

    EXPECT_FALSE(client.Active());
    EXPECT_EQ(log.opens, 0);
    ASSERT_EQ(log.closes.size(), 1u);
    EXPECT_EQ(log.closes[0], TScCloseReason::crError);
    // Before ChangeCipherSpec the alert goes out in clear: fatal (2), bad_certificate (42).
    ASSERT_FALSE(log.sentRecords.empty());
    EXPECT_EQ(log.sentRecords.back(), (Bytes{0x15, 0x03, 0x01, 0x00, 0x02, 0x02, 0x2a}));
    // The name was read before the fault.
    EXPECT_EQ(client.Refusal(), TScRefusal::Unreadable);
    EXPECT_EQ(client.RefusalText(), "Das Zertifikat \"localhost\" kann nicht gelesen werden.");
}

} // namespace
