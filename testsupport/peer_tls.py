"""The server side of TLS as the test peers with Python's ssl module speak it: TLS 1.0 and later, every
cipher the module still knows."""
import ssl
import warnings


def server_context(cert, key):
    """A server context with the certificate and key (PEM files)."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    with warnings.catch_warnings():
        warnings.simplefilter('ignore', DeprecationWarning)  # TLS 1.0 on purpose
        ctx.minimum_version = ssl.TLSVersion.TLSv1
    ctx.set_ciphers('ALL:@SECLEVEL=0')
    ctx.load_cert_chain(cert, key)
    return ctx
