/*
 * Streams one GET into a file through libcurl and reduces the outcome to a TInternetResult.
 * DownloadUpdateFile sets up the request and drives it in a loop; inside that loop libcurl calls
 * TakeHeader and WriteBody, which share a Transfer with it. The callbacks can only stop the
 * transfer, so they leave the reason in flags that are read after the loop. UpdateDownloadLimit
 * derives a byte limit from an announced size.
 */
#include "Patch/UnitUpdateDownload.h"

#include "Shared/UnitProgressHandler.h"
#include "Shared/UnitProxySettings.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace zv {

namespace {

// Without an announced size: far above any file the program ships, far below a full disk.
constexpr std::int64_t kUnannouncedLimit = 256LL * 1024 * 1024;

// Lives on the stack of DownloadUpdateFile. The callbacks run inside curl_multi_perform, in the
// same thread, so no lock is needed.
struct Transfer {
    int fd = -1;
    std::int64_t maxBytes = 0;
    std::int64_t received = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    bool started = false;
    CURL* curl = nullptr;
    TProgressHandlerBase* listener = nullptr;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
};

// The listener counts in int: an unknown length of -1 becomes 0, and anything above INT_MAX stays
// at INT_MAX.
int Clamp(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, INT_MAX));
}

// Headers count as a sign of life for the stall check. Any return value other than the full size
// would make libcurl abort.
size_t TakeHeader(char*, size_t size, size_t count, void* user)
{
    static_cast<Transfer*>(user)->lastActivity = std::chrono::steady_clock::now();
    return size * count;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastActivity = std::chrono::steady_clock::now();
    // The announced length is known once the first body bytes arrive, so an oversized file is
    // refused before anything is written.
    if (!t->started) {
        t->started = true;
        curl_off_t announced = -1;
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (t->maxBytes > 0 && announced > t->maxBytes) {
            t->tooLarge = true;
            return 0;
        }
        if (t->listener)
            t->listener->FileMax = Clamp(announced);
    }
    // Also covers a body without an announced length. With a limit of 100 and 90 bytes received, a
    // block of 11 is refused whole.
    if (t->maxBytes > 0 && t->received + static_cast<std::int64_t>(n) > t->maxBytes) {
        t->tooLarge = true;
        return 0;  // a short count ends the transfer
    }
    // write may take only part of the block or be interrupted by a signal; the loop carries on
    // from the first unwritten byte.
    for (size_t done = 0; done < n;) {
        const ssize_t w = ::write(t->fd, data + done, n - done);
        if (w <= 0) {
            if (w < 0 && errno == EINTR)
                continue;
            t->writeFailed = true;
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    t->received += static_cast<std::int64_t>(n);
    if (t->listener)
        t->listener->SetFilePosition(Clamp(t->received));
    return n;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

} // namespace

std::int64_t UpdateDownloadLimit(std::int64_t sizeInKB)
{
    if (sizeInKB <= 0)
        return kUnannouncedLimit;
    // Capped before multiplying, so a huge value cannot overflow. 1000 KB gives 1,024,000 +
    // 256,000 + 65,536 = 1,345,536 bytes.
    const std::int64_t announced = std::min<std::int64_t>(sizeInKB, kUnannouncedLimit / 1024) * 1024;
    return announced + announced / 4 + 64 * 1024;
}

TInternetResult DownloadUpdateFile(const TProxySettings* proxy, const std::string& url, const std::string& fileName,
                                   const TUpdateDownloadLimits& limits, TProgressHandlerBase* listener,
                                   bool& cancelled)
{
    cancelled = false;
    // Runs once per process, even with several threads calling; a failure is remembered and ends
    // every later call too.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return iyUnknown;
    Transfer t;
    t.fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (t.fd < 0)
        return iyFailedTargetFileWrite;
    // Declared before the curl handles and therefore destroyed after them, on every return path.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{t.fd};
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi)
        return iyUnknown;
    CURL* c = easy.get();
    t.curl = c;
    t.maxBytes = limits.MaxBytes;
    t.listener = listener;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals, which would affect the whole process when this runs in a
    // worker thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // http and https only, also after redirects; https servers are checked against the system's
    // certificates (libcurl's default, stated here so nobody switches it off by accident).
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.ReadTimeoutMs);
    // Lets libcurl itself refuse an announced size over the limit; WriteBody still counts what
    // really arrives.
    if (limits.MaxBytes > 0)
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.MaxBytes));
    if (proxy && proxy->UsesProxy) {
        curl_easy_setopt(c, CURLOPT_PROXY, proxy->Server.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(proxy->Port));
        if (proxy->NeedsAuthentication) {
            curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxy->UserName.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxy->Password.c_str());
        }
    } else {
        curl_easy_setopt(c, CURLOPT_PROXY, "");
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &TakeHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_multi_add_handle(multi.get(), c);

    // Driven in steps of at most 100 ms, so a cancel or a stalled server is noticed at once
    // instead of when libcurl next looks up.
    CURLcode rc = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            rc = CURLE_RECV_ERROR;
            break;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
            if (msg->msg == CURLMSG_DONE) {
                rc = msg->data.result;
                done = true;
            }
        }
        // If nothing is running and no completion message came, done stays false and the result is
        // iyUnknown.
        if (done || running == 0)
            break;
        if (listener && !listener->Continue()) {
            cancelled = true;
            break;
        }
        // The clock starts when Transfer is created, so the time before the first header counts as
        // silence too. A slow download goes on as long as something keeps arriving.
        if (std::chrono::steady_clock::now() - t.lastActivity > std::chrono::milliseconds(limits.ReadTimeoutMs)) {
            rc = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi.get(), c);
    if (cancelled)
        return iyUnknown;
    // The flags come before rc, because a short count from WriteBody reaches rc only as a general
    // write error.
    if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        return iyRequestEntityToLong;
    if (t.writeFailed)
        return iyFailedTargetFileWrite;
    if (rc != CURLE_OK || !done)
        return iyUnknown;
    // An HTTP error such as 404 is a completed transfer for libcurl, so the status decides here;
    // the file then holds the body of the error reply.
    const TInternetResult code = HttpStatusToInternetResult(status);
    // Success is reported only after the data has been flushed, so a late disk error still counts
    // as a failed write.
    if (InternetResultIsSuccess(code) && ::fsync(t.fd) != 0)
        return iyFailedTargetFileWrite;
    return code;
}

} // namespace zv
