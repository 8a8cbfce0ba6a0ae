// A TLS server of Java's own SSL implementation for the tests, with SSL 3.0 allowed: one connection,
// whose HTTP request it answers with a body that runs until the close, then it closes the
// connection with its close alert.
//
// Usage: java -Djava.security.properties=FILE -cp DIR Ssl3Server KEYSTORE.p12 PASSWORD PROTOCOLS SUITES
//   PROTOCOLS and SUITES are comma-separated Java names ("SSLv3,SSLv2Hello",
//   "SSL_RSA_WITH_3DES_EDE_CBC_SHA"); FILE must lift Java's ban on SSL 3.0.
// Prints "PORT <n>" first, then "ANSWERED <protocol> <suite>" or "ERROR <exception>".
import java.io.ByteArrayOutputStream;
import java.io.FileInputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.nio.charset.StandardCharsets;
import java.security.KeyStore;
import javax.net.ssl.KeyManagerFactory;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLServerSocket;
import javax.net.ssl.SSLSocket;

public class Ssl3Server {
    public static void main(String[] args) throws Exception {
        KeyStore keys = KeyStore.getInstance("PKCS12");
        try (InputStream in = new FileInputStream(args[0])) {
            keys.load(in, args[1].toCharArray());
        }
        KeyManagerFactory factory = KeyManagerFactory.getInstance(KeyManagerFactory.getDefaultAlgorithm());
        factory.init(keys, args[1].toCharArray());
        SSLContext context = SSLContext.getInstance("TLS");
        context.init(factory.getKeyManagers(), null, null);
        SSLServerSocket server = (SSLServerSocket) context.getServerSocketFactory()
            .createServerSocket(0, 1, InetAddress.getByName("127.0.0.1"));
        server.setEnabledProtocols(args[2].split(","));
        server.setEnabledCipherSuites(args[3].split(","));
        System.out.println("PORT " + server.getLocalPort());
        System.out.flush();
        try (SSLSocket socket = (SSLSocket) server.accept()) {
            socket.setSoTimeout(30000);
            InputStream in = socket.getInputStream();
            ByteArrayOutputStream head = new ByteArrayOutputStream();
            while (!head.toString(StandardCharsets.ISO_8859_1).endsWith("\r\n\r\n")) {
                int b = in.read();
                if (b < 0)
                    throw new java.io.EOFException("request cut");
                head.write(b);
            }
            String text = head.toString(StandardCharsets.ISO_8859_1);
            int at = text.toLowerCase().indexOf("content-length:");
            int length = at < 0 ? 0 : Integer.parseInt(text.substring(at + 15, text.indexOf("\r\n", at)).trim());
            for (int i = 0; i < length; ++i)
                if (in.read() < 0)
                    throw new java.io.EOFException("body cut");
            String protocol = socket.getSession().getProtocol();
            String suite = socket.getSession().getCipherSuite();
            OutputStream out = socket.getOutputStream();
            out.write(("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<Ack>" + protocol + " " + suite + "</Ack>")
                .getBytes(StandardCharsets.ISO_8859_1));
            out.flush();
            System.out.println("ANSWERED " + protocol + " " + suite);
        } catch (Exception e) {
            System.out.println("ERROR " + e);
        }
        System.out.flush();
    }
}
