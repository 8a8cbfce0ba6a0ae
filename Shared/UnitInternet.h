// Plain HTTP requests of the program: a web page as text, a download into a stream or a file.
// Every request runs on a fresh client configured from the proxy parameters and ends in a
// TInternetResult code; no request raises to its caller.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class TProgressHandlerBase;
class TProxySettings;
class TStream;
namespace zv {
class TAtomicFileWriter;
}

// Mapped from the HTTP status; values below 3 mean success.
enum TInternetResult : std::uint8_t {
    iyOK,                          // 200
    iyCreated,                     // 201
    iyAccepted,                    // 202
    iyNon,                         // 203
    iyNoContent,                   // 204
    iyResetContent,                // 205
    iyPartialContent,              // 206
    iyMovedPermanently,            // 301
    iyMovedTemporarily,            // 302
    iySeeOther,                    // 303
    iyNotModified,                 // 304
    iyUseProxy,                    // 305
    iyBadRequest,                  // 400
    iyUnauthorized,                // 401
    iyForbidden,                   // 403
    iyNotFound,                    // 404
    iyMethodNotAllowed,            // 405
    iyNotAcceptable,               // 406
    iyProxyAuthenticationRequired, // 407
    iyRequestTimeout,              // 408
    iyConflict,                    // 409
    iyGone,                        // 410
    iyLengthRequired,              // 411
    iyPreconditionFailed,          // 412
    iyRequestEntityToLong,         // 413
    iyURITooLong,                  // 414
    iyUnsupportedMediaType,        // 415
    iyInternalServerError,         // 500
    iyNotImplemented,              // 501
    iyBadGateway,                  // 502
    iyServiceUnavailable,          // 503
    iyGatewayTimeout,              // 504
    iyHTTPNotSupported,            // 505
    iyProxy,                       // socket and proxy failures of the API requests
    iyUnknown,                     // any other status, and a request that got no answer
    iyFailedTargetFileWrite,       // saving the downloaded data failed
    iyCancelled,                   // given up on a cancel (the request's thread was told to stop)
    iyTooLarge,                    // the answer is larger than the request may take
    iyDeadline,                    // the request did not end within its overall deadline
    iyCertificateRejected,         // the HTTPS server's certificate was refused: no trusted authority
                                   // vouches for it, or it is not the server's (an intercepting proxy)
};

inline constexpr int InternetResultCount = 40;

// The largest page or answer a request reads into memory.
inline constexpr std::int64_t MaxPageBytes = 16 * 1024 * 1024;
// The time one request may take as a whole, however steadily a slow server sends.
inline constexpr long DefaultRequestDeadlineMs = 120000;

// The names of the codes in their order (the update client shows them).
extern const std::array<const char*, InternetResultCount> InternetResultNames;

// The code of an HTTP status; 0 (no answer) and unlisted statuses give iyUnknown.
TInternetResult HttpStatusToInternetResult(long status);

inline bool InternetResultIsSuccess(TInternetResult code) { return code < 3; }

class TInternetIndy {
public:
    // The listener is optional and not owned.
    explicit TInternetIndy(TProgressHandlerBase* listener = nullptr);

    // GET of URL as text with the given read time-out, tried up to Tries times (at least once).
    // Proxy may be null (no proxy).
    std::string FetchText(const TProxySettings* proxy, const std::string& url, TInternetResult& code,
                          int timeoutSeconds, int tries);
    // One GET into Stream, which is emptied first and holds the body only when the request succeeded.
    TInternetResult DownloadToStream(const TProxySettings* proxy, const std::string& url, TStream& stream);
    // One GET into FileName. The file is replaced only after a successful download, through a temporary
    // file in the same directory, so a failed download or write leaves a former file untouched.
    TInternetResult DownloadToFile(const TProxySettings* proxy, const std::string& url,
                                   const std::string& fileName);
    // The same for a file of any size the caller allows: the body streams to the temporary file (it
    // is never held in memory), and an answer of more than maxBytes ends with iyTooLarge.
    TInternetResult DownloadToFile(const TProxySettings* proxy, const std::string& url, const std::string& fileName,
                                   std::int64_t maxBytes);

    // Every request ends with iyTooLarge once its answer exceeds this many bytes (MaxPageBytes
    // unless set), with iyDeadline once it has run this many milliseconds (DefaultRequestDeadlineMs
    // unless set), and with iyCancelled soon after its thread was told to stop or `cancelled`
    // (when set) returns true; none of these is tried again.
    void SetMaxSize(std::int64_t bytes) { maxSize_ = bytes; }
    std::int64_t MaxSize() const { return maxSize_; }
    void SetDeadlineMs(long ms) { deadlineMs_ = ms; }
    long DeadlineMs() const { return deadlineMs_; }
    void SetCancel(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }

    // The last request got an answer from the server, whatever its status; false when no
    // connection came about or nothing came back (a caller tells "unreachable" from "refused").
    bool Answered() const { return answered_; }

    const std::string& URL() const { return url_; }
    const std::string& UserAgent() const { return userAgent_; }
    void SetUserAgent(const std::string& value) { userAgent_ = value; }

private:
    struct Response {
        long status = 0;
        bool transferred = false;  // libcurl finished the request without a transport error
        std::string body;
        // Set when one of the request's own limits, a cancel or a refused certificate ended it.
        std::optional<TInternetResult> stopped;
    };
    // The body goes to `file` when given, else into the response.
    Response Get(const TProxySettings* proxy, const std::string& url, long timeoutMs, bool textXml,
                 std::int64_t maxBytes, zv::TAtomicFileWriter* file = nullptr);

    TProgressHandlerBase* listener_;
    std::string url_;
    std::string userAgent_;
    std::int64_t maxSize_ = MaxPageBytes;
    long deadlineMs_ = DefaultRequestDeadlineMs;
    std::function<bool()> cancelled_;
    bool answered_ = false;
};
