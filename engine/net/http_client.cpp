// The HTTP GET over libcurl.
#include "engine/net/http_client.h"

#include "engine/exception.h"
#include "engine/net/curl_error.h"
#include "engine/text.h"
#include "platform/durable_file.h"

#include <curl/curl.h>

#include <cerrno>
#include <exception>
#include <memory>

namespace {

// Lets unique_ptr free the easy handle with curl_easy_cleanup, also when Perform throws between
// setup and the end of the transfer.
struct TCurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// What libcurl's callbacks share with the request.
struct TTransfer {
    // The three pointers refer to Perform's sink and the client's OnWork and AbortRequested; each
    // outlives the transfer, since curl_easy_perform returns before Perform does.
    const std::function<bool(const char*, std::size_t)>* Sink = nullptr;
    const std::function<void(std::int64_t, std::int64_t)>* OnWork = nullptr;
    const std::function<bool()>* AbortRequested = nullptr;
    bool Aborted = false;
    bool SinkFailed = false;
    // The status line of the answer, without its line end.
    std::string StatusLine;
    // Set only when Body turns down an answer that is not 2xx, so Perform can tell a refusal by
    // the server from a failure of the sink.
    long Status = 0;
    std::int64_t Received = 0;
    // Starts at -1, meaning nothing has been reported yet; Report skips a count equal to it, so
    // the same count is never passed on twice.
    std::int64_t Reported = -1;
    // libcurl is a C library, so no exception may unwind through it: a callback's exception is
    // kept here and rethrown once curl_easy_perform has returned.
    std::exception_ptr CallbackError;
    CURL* Curl = nullptr;
};

bool IsSuccess(long status) {
    return status >= 200 && status <= 299;
}

// Gives -1 when the answer announced no length or the query fails; OnWork then gets -1 as its
// total.
std::int64_t AnnouncedLength(CURL* curl) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return -1;
    return length;
}

struct TCallbacks {
    // Each line starting with "HTTP/" overwrites the last, so after an interim answer the final
    // status line is kept; returning the full size tells libcurl every byte was taken.
    static std::size_t Header(char* data, std::size_t size, std::size_t count, void* user) {
        auto& transfer = *static_cast<TTransfer*>(user);
        const std::string_view line(data, size * count);
        if (line.rfind("HTTP/", 0) == 0)
            transfer.StatusLine = std::string(TrimText(line));
        return size * count;
    }

    // The response code is checked before each block, so a refusal stops at its first block and
    // none of its body reaches the sink.
    static std::size_t Body(char* data, std::size_t size, std::size_t count, void* user) {
        auto& transfer = *static_cast<TTransfer*>(user);
        const std::size_t bytes = size * count;
        // The body of a refusal is not the document asked for.
        long status = 0;
        curl_easy_getinfo(transfer.Curl, CURLINFO_RESPONSE_CODE, &status);
        // Example: a 404 with an HTML page ends here with Status 404, and Perform raises the
        // status line.
        if (!IsSuccess(status)) {
            transfer.Status = status;
            return CURL_WRITEFUNC_ERROR;
        }
        try {
            if (!(*transfer.Sink)(data, bytes)) {
                transfer.SinkFailed = true;
                return CURL_WRITEFUNC_ERROR;
            }
            transfer.Received += static_cast<std::int64_t>(bytes);
            Report(transfer);
        } catch (...) {
            transfer.CallbackError = std::current_exception();
            return CURL_WRITEFUNC_ERROR;
        }
        return bytes;
    }

    // AbortRequested is asked only until it first answers true; from then on Aborted stays set and
    // each call returns 1, so libcurl ends the transfer as aborted by the callback.
    static int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto& transfer = *static_cast<TTransfer*>(user);
        try {
            // The first test of *transfer.AbortRequested checks only that the function is set.
            if (!transfer.Aborted && *transfer.AbortRequested && (*transfer.AbortRequested)())
                transfer.Aborted = true;
        } catch (...) {
            transfer.CallbackError = std::current_exception();
            return 1;
        }
        return transfer.Aborted ? 1 : 0;
    }

    // Passes the announced length and the bytes received so far, each new count once.
    static void Report(TTransfer& transfer) {
        if (transfer.Received == transfer.Reported || !*transfer.OnWork)
            return;
        transfer.Reported = transfer.Received;
        (*transfer.OnWork)(AnnouncedLength(transfer.Curl), transfer.Received);
    }
};

// libcurl reads the first two values as milliseconds and LowSpeedTime as seconds; a transfer
// slower than LowSpeedBytes per second for that long is ended.
void SetTimeouts(CURL* curl, const THttpTimeouts& timeouts) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.Connect.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.Total.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(timeouts.LowSpeedBytes));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.LowSpeedTime.count()));
}

// Prefers the server's own line, such as "HTTP/1.1 404 Not Found"; without one it gives "HTTP
// status 404".
std::string StatusText(const TTransfer& transfer) {
    if (!transfer.StatusLine.empty())
        return transfer.StatusLine;
    return "HTTP status " + std::to_string(transfer.Status);
}

} // namespace

bool IsHttpAddress(const std::string& url) {
    for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (url.size() > scheme.size() &&
            SameTextAscii(std::string_view(url).substr(0, scheme.size()), scheme)) {
            const char first = url[scheme.size()];
            return first != '/' && first != '?' && first != '#' && static_cast<unsigned char>(first) > 32;
        }
    }
    return false;
}

void THttpClient::Perform(const std::string& url, const TSink& sink) {
    // Reset first, so an abort of an earlier request is not reported for this one.
    m_aborted = false;
    if (!IsHttpAddress(url))
        throw Exception("Only http and https addresses can be fetched.");
    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw Exception(CurlErrorText(CURLE_OUT_OF_MEMORY));

    TTransfer transfer;
    transfer.Sink = &sink;
    transfer.OnWork = &OnWork;
    transfer.AbortRequested = &AbortRequested;
    transfer.Curl = curl.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};

    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Only http and https are allowed, and redirects are not followed, so a 3xx answer ends as a
    // failure with its status line.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which is needed when transfers run
    // outside the main thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    SetTimeouts(handle, Timeouts);
    // Turns on the progress callback, the only place where a cancel is noticed.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &TCallbacks::Progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &TCallbacks::Header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &TCallbacks::Body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = curl_easy_perform(handle);
    // Stored before any throw, so a caller can tell a cancelled request from other failures.
    m_aborted = transfer.Aborted;
    // The order matters: a callback's exception, a sink refusal and a refused status each also
    // make curl_easy_perform fail with a generic write or abort code, so they are raised before
    // libcurl's own text.
    if (transfer.CallbackError)
        std::rethrow_exception(transfer.CallbackError);
    if (transfer.SinkFailed)
        throw Exception("The received data could not be stored.");
    // A non-zero Status means Body refused the answer; with CURLE_OK the code is read now, e.g. a
    // 500 with an empty body raises its status line here.
    if (code == CURLE_OK || transfer.Status != 0) {
        long status = transfer.Status;
        if (status == 0)
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        transfer.Status = status;
        if (!IsSuccess(status))
            throw Exception(StatusText(transfer));
    }
    if (code != CURLE_OK)
        throw Exception(CurlErrorText(code, errorBuffer));
}

std::string THttpClient::Get(const std::string& url, std::size_t maxBytes) {
    std::string body;
    bool tooLarge = false;
    try {
        Perform(url, [&](const char* data, std::size_t size) {
            // Written as a subtraction so body.size() + size cannot overflow; body never grows
            // past maxBytes, so the difference does not wrap. Example: maxBytes 10, body 8, block
            // 3: 3 > 2 stops the transfer.
            if (size > maxBytes - body.size()) {
                tooLarge = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
    } catch (const Exception&) {
        // The sink's refusal reaches here as "could not be stored" and is replaced by the size
        // limit.
        if (tooLarge)
            throw Exception("The answer is larger than " + std::to_string(maxBytes) + " bytes.");
        throw;
    }
    return body;
}

// The answer is written through the durable writer and committed only after the whole answer has
// arrived and been accepted.
void THttpClient::GetFile(const std::string& url, const std::string& fileName) {
    platform::DurableWriter file;
    if (const platform::Status opened = file.Open(fileName); !opened)
        throw Exception(FileErrorText("Unable to create file", fileName, opened.Code()));
    platform::Status written;
    try {
        Perform(url, [&](const char* data, std::size_t size) {
            written = file.Write(data, size);
            return static_cast<bool>(written);
        });
    } catch (const Exception&) {
        // Holds the result of the last write; when it failed, the file's error text with its code
        // replaces Perform's message.
        if (!written)
            throw Exception(FileErrorText("Unable to write file", fileName, written.Code()));
        throw;
    }
    if (const platform::Status committed = file.Commit(); !committed)
        throw Exception(FileErrorText("Unable to write file", fileName, committed.Code()));
}
