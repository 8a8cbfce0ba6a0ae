#include "Shared/UnitInternet.h"

#include "Shared/UnitFileUtils.h"
#include "Shared/UnitProgressHandler.h"
#include "Shared/UnitProxySettings.h"
#include "Shared/Streams.h"
#include "Shared/Thread.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <type_traits>

const std::array<const char*, InternetResultCount> InternetResultNames = {
    "iyOK", "iyCreated", "iyAccepted", "iyNon", "iyNoContent", "iyResetContent", "iyPartialContent",
    "iyMovedPermanently", "iyMovedTemporarily", "iySeeOther", "iyNotModified", "iyUseProxy",
    "iyBadRequest", "iyUnauthorized", "iyForbidden", "iyNotFound", "iyMethodNotAllowed",
    "iyNotAcceptable", "iyProxyAuthenticationRequired", "iyRequestTimeout", "iyConflict", "iyGone",
    "iyLengthRequired", "iyPreconditionFailed", "iyRequestEntityToLong", "iyURITooLong",
    "iyUnsupportedMediaType", "iyInternalServerError", "iyNotImplemented", "iyBadGateway",
    "iyServiceUnavailable", "iyGatewayTimeout", "iyHTTPNotSupported", "iyProxy", "iyUnknown",
    "iyFailedTargetFileWrite", "iyCancelled", "iyTooLarge", "iyDeadline", "iyCertificateRejected",
};

TInternetResult HttpStatusToInternetResult(long status)
{
    switch (status) {
    case 200: return iyOK;
    case 201: return iyCreated;
    case 202: return iyAccepted;
    case 203: return iyNon;
    case 204: return iyNoContent;
    case 205: return iyResetContent;
    case 206: return iyPartialContent;
    case 301: return iyMovedPermanently;
    case 302: return iyMovedTemporarily;
    case 303: return iySeeOther;
    case 304: return iyNotModified;
    case 305: return iyUseProxy;
    case 400: return iyBadRequest;
    case 401: return iyUnauthorized;
    case 403: return iyForbidden;
    case 404: return iyNotFound;
    case 405: return iyMethodNotAllowed;
    case 406: return iyNotAcceptable;
    case 407: return iyProxyAuthenticationRequired;
    case 408: return iyRequestTimeout;
    case 409: return iyConflict;
    case 410: return iyGone;
    case 411: return iyLengthRequired;
    case 412: return iyPreconditionFailed;
    case 413: return iyRequestEntityToLong;
    case 414: return iyURITooLong;
    case 415: return iyUnsupportedMediaType;
    case 500: return iyInternalServerError;
    case 501: return iyNotImplemented;
    case 502: return iyBadGateway;
    case 503: return iyServiceUnavailable;
    case 504: return iyGatewayTimeout;
    case 505: return iyHTTPNotSupported;
    default: return iyUnknown;
    }
}

namespace {

constexpr long DownloadTimeoutMs = 20000;
constexpr long MaxRedirects = 5;

// libcurl and the two dozen libraries it brings along (TLS, Kerberos, LDAP, SSH, ...) are loaded
// with the first request instead of with the program: mapping them costs the start more than
// everything the program itself does before its window shows. A library that cannot be loaded
// leaves every request without an answer.
struct CurlLibrary {
    void (*global_init)(long flags) = nullptr;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
    CURLcode (*easy_perform)(CURL* curl) = nullptr;
    void (*easy_cleanup)(CURL* curl) = nullptr;
    curl_slist* (*slist_append)(curl_slist* list, const char* text) = nullptr;
    void (*slist_free_all)(curl_slist* list) = nullptr;
    bool loaded = false;

    CurlLibrary()
    {
        void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        const auto take = [lib](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            return fn != nullptr;
        };
        // The library stays loaded for the rest of the program.
        loaded = take(global_init, "curl_global_init") && take(easy_init, "curl_easy_init") &&
                 take(easy_setopt, "curl_easy_setopt") && take(easy_getinfo, "curl_easy_getinfo") &&
                 take(easy_perform, "curl_easy_perform") && take(easy_cleanup, "curl_easy_cleanup") &&
                 take(slist_append, "curl_slist_append") && take(slist_free_all, "curl_slist_free_all");
        if (loaded)
            global_init(CURL_GLOBAL_DEFAULT);
    }
};

// Loaded and initialised once: curl_global_init is not thread-safe, and worker threads start
// requests concurrently.
const CurlLibrary& Curl()
{
    static const CurlLibrary library;
    return library;
}

void InitCurlOnce()
{
    Curl();
}

struct CurlDeleter {
    void operator()(CURL* c) const { Curl().easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { Curl().slist_free_all(l); }
};

// The text after the last "/" of the URL: what the progress display names as the current file.
std::string LastPathSegment(const std::string& url)
{
    auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

int ClampToInt(curl_off_t value)
{
    return static_cast<int>(std::clamp<curl_off_t>(value, 0, INT_MAX));
}

struct Transfer {
    std::string* body;
    zv::TAtomicFileWriter* file;
    TProgressHandlerBase* listener;
    std::string caption;
    CURL* curl;
    std::chrono::milliseconds readTimeout;
    std::chrono::steady_clock::time_point deadline;
    std::int64_t maxBytes;
    const std::function<bool()>* cancelled;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    bool started = false;
    curl_off_t received = 0;
    std::optional<TInternetResult> stopped;
};

// Every byte of the answer, header or body, counts as a sign of life for the read time-out.
size_t TakeHeader(char*, size_t size, size_t count, void* user)
{
    static_cast<Transfer*>(user)->lastActivity = std::chrono::steady_clock::now();
    return size * count;
}

// Called by libcurl at least about once a second while the request runs, whatever the server does:
// the place where a request is given up on a cancel, at its deadline, or after the read time-out
// (the request is given up when nothing has arrived for the whole period, at any stage of the
// answer; libcurl's own speed limit averages over several seconds and would let a stalled body run
// on well past the time-out).
int CheckTransfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    try {
        if (CurrentThreadTerminated() || (t->cancelled && *t->cancelled && (*t->cancelled)()))
            t->stopped = iyCancelled;
        else if (now >= t->deadline)
            t->stopped = iyDeadline;
    } catch (...) {
        t->stopped = iyCancelled;
    }
    if (t->stopped)
        return 1;
    return now - t->lastActivity > t->readTimeout ? 1 : 0;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    try {
        if (!t->started) {
            curl_off_t announced = -1;
            Curl().easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (announced > t->maxBytes) {
                t->stopped = iyTooLarge;
                return 0;
            }
            if (t->listener) {
                t->listener->FileMax = ClampToInt(announced);
                t->listener->SetFileText(t->caption);
            }
        }
        t->started = true;
        t->lastActivity = std::chrono::steady_clock::now();
        // Checked before anything is kept: a flood of data never grows past the limit.
        if (static_cast<std::int64_t>(t->received) + static_cast<std::int64_t>(n) > t->maxBytes) {
            t->stopped = iyTooLarge;
            return 0;
        }
        if (t->file) {
            try {
                t->file->Write(data, n);
            } catch (...) {
                t->stopped = iyFailedTargetFileWrite;
                return 0;
            }
        } else {
            t->body->append(data, n);
        }
        t->received += static_cast<curl_off_t>(n);
        if (t->listener)
            t->listener->SetFilePosition(ClampToInt(t->received));
    } catch (...) {
        // An exception must not unwind through libcurl; a short count makes it abort the transfer.
        return 0;
    }
    return n;
}

}  // namespace

TInternetIndy::TInternetIndy(TProgressHandlerBase* listener) : listener_(listener) {}

TInternetIndy::Response TInternetIndy::Get(const TProxySettings* proxy, const std::string& url, long timeoutMs,
                                           bool textXml, std::int64_t maxBytes, zv::TAtomicFileWriter* file)
{
    InitCurlOnce();
    url_ = url;
    answered_ = false;
    Response response;
    if (CurrentThreadTerminated()) {
        response.stopped = iyCancelled;
        return response;
    }
    if (!Curl().loaded)
        return response;
    std::unique_ptr<CURL, CurlDeleter> curl(Curl().easy_init());
    if (!curl)
        return response;
    CURL* c = curl.get();
    Transfer transfer{.body = &response.body,
                      .file = file,
                      .listener = listener_,
                      .caption = LastPathSegment(url),
                      .curl = c,
                      .readTimeout = std::chrono::milliseconds(timeoutMs),
                      .deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(deadlineMs_, 1L)),
                      .maxBytes = std::max<std::int64_t>(maxBytes, 0),
                      .cancelled = &cancelled_,
                      .stopped = std::nullopt};

    Curl().easy_setopt(c, CURLOPT_URL, url.c_str());
    Curl().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // Only web addresses: a redirect must not lead to a local file or another scheme.
    Curl().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A read time-out: give up when no byte arrives for the whole period.
    long seconds = std::max(1L, (timeoutMs + 999) / 1000);
    Curl().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    Curl().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Curl().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds);
    // Cookies live in this handle only, so they are kept for this request and its redirects.
    Curl().easy_setopt(c, CURLOPT_COOKIEFILE, "");
    Curl().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    Curl().easy_setopt(c, CURLOPT_MAXREDIRS, MaxRedirects);
    if (userAgent_.find_first_not_of(" \t\r\n") != std::string::npos)
        Curl().easy_setopt(c, CURLOPT_USERAGENT, userAgent_.c_str());

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (textXml) {
        headers.reset(Curl().slist_append(nullptr, "Content-Type: text/xml"));
        Curl().easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    }

    // Without a configured proxy no proxy is used, whatever the environment says.
    if (proxy && proxy->UsesProxy) {
        Curl().easy_setopt(c, CURLOPT_PROXY, proxy->Server.c_str());
        Curl().easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        Curl().easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(proxy->Port));
        if (proxy->NeedsAuthentication) {
            Curl().easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            Curl().easy_setopt(c, CURLOPT_PROXYUSERNAME, proxy->UserName.c_str());
            Curl().easy_setopt(c, CURLOPT_PROXYPASSWORD, proxy->Password.c_str());
        }
    } else {
        Curl().easy_setopt(c, CURLOPT_PROXY, "");
    }

    Curl().easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    Curl().easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    Curl().easy_setopt(c, CURLOPT_HEADERFUNCTION, &TakeHeader);
    Curl().easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    Curl().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &CheckTransfer);
    Curl().easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    Curl().easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    // An announced size above the limit is refused before the body starts.
    Curl().easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.maxBytes));

    CURLcode rc = Curl().easy_perform(c);
    response.transferred = (rc == CURLE_OK);
    Curl().easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    answered_ = response.status != 0;
    response.stopped = transfer.stopped;
    if (rc == CURLE_FILESIZE_EXCEEDED)
        response.stopped = iyTooLarge;
    // Told apart from a server that cannot be reached: someone answered, with a certificate that
    // is not to be trusted. Another attempt would meet the same certificate.
    if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_ISSUER_ERROR || rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH ||
        rc == CURLE_SSL_INVALIDCERTSTATUS)
        response.stopped = iyCertificateRejected;
    if (listener_ && transfer.started)
        listener_->SetFilePosition(100);
    return response;
}

namespace {
// What counts as a failed attempt: no answer, or an answer that is not 2xx (a redirect left over
// after the last allowed one included).
bool Failed(long status, bool transferred)
{
    return !transferred || status < 200 || status > 299;
}

// The code of a request. An answer that began with a success status but did not arrive whole (cut
// off, timed out while reading, not taken in) is no success: it counts as a request without answer.
// A request ended by its own limits or a cancel says so, whatever status it had seen.
TInternetResult Outcome(const std::optional<TInternetResult>& stopped, long status, bool transferred)
{
    if (stopped)
        return *stopped;
    if (!transferred && status >= 200 && status <= 299)
        return iyUnknown;
    return HttpStatusToInternetResult(status);
}
}  // namespace

std::string TInternetIndy::FetchText(const TProxySettings* proxy, const std::string& url,
                                     TInternetResult& code, int timeoutSeconds, int tries)
{
    long timeoutMs = std::clamp<long>(timeoutSeconds, 1, 24L * 3600) * 1000;
    int attempts = std::max(1, tries);
    Response last;
    for (int i = 0; i < attempts; ++i) {
        last = Get(proxy, url, timeoutMs, true, maxSize_);
        // A cancel, the deadline or an answer too large would end a new attempt the same way.
        if (!Failed(last.status, last.transferred) || last.stopped)
            break;
    }
    code = Outcome(last.stopped, last.status, last.transferred);
    if (last.stopped || Failed(last.status, last.transferred))
        return {};
    return std::move(last.body);
}

TInternetResult TInternetIndy::DownloadToStream(const TProxySettings* proxy, const std::string& url,
                                                TStream& stream)
{
    stream.SetSize(0);
    stream.SetPosition(0);
    Response r = Get(proxy, url, DownloadTimeoutMs, false, maxSize_);
    TInternetResult code = Outcome(r.stopped, r.status, r.transferred);
    if (r.stopped || Failed(r.status, r.transferred))
        return code;
    try {
        stream.WriteBuffer(r.body.data(), static_cast<std::int64_t>(r.body.size()));
    } catch (const std::exception&) {
        return iyFailedTargetFileWrite;
    }
    return code;
}

TInternetResult TInternetIndy::DownloadToFile(const TProxySettings* proxy, const std::string& url,
                                              const std::string& fileName)
{
    return DownloadToFile(proxy, url, fileName, maxSize_);
}

TInternetResult TInternetIndy::DownloadToFile(const TProxySettings* proxy, const std::string& url,
                                              const std::string& fileName, std::int64_t maxBytes)
{
    // Written beside the target and renamed over it: a failed download or write never leaves half a
    // file, and a former file stays as it was.
    std::optional<zv::TAtomicFileWriter> file;
    try {
        file.emplace(fileName);
    } catch (const std::exception&) {
        return iyFailedTargetFileWrite;
    }
    Response r = Get(proxy, url, DownloadTimeoutMs, false, maxBytes, &*file);
    TInternetResult code = Outcome(r.stopped, r.status, r.transferred);
    if (r.stopped || Failed(r.status, r.transferred) || !InternetResultIsSuccess(code))
        return code;
    try {
        file->Commit();
    } catch (const std::exception&) {
        return iyFailedTargetFileWrite;
    }
    return code;
}
