/*
 * Runs HTTP requests over libcurl, one at a time on the calling thread or many at once under
 * HttpMulti. Both ways build a Transfer, let prepare check the request and set up its easy handle,
 * drive a multi handle, and let conclude turn the outcome into a return or an exception. Meanwhile
 * libcurl's callbacks fill the Transfer: header lines build the head, and body bytes go to a
 * buffer, a byte callback or a line splitter. An exception thrown in a callback is stored there
 * and rethrown once libcurl has returned, since it must not unwind through C code.
 */
#include "Brevane/net/HttpClient.hpp"

#include "Brevane/foundation/Cancellation.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <list>
#include <memory>
#include <mutex>

namespace brevane::net {

namespace {

using Clock = std::chrono::steady_clock;

// The cast matters because tolower is undefined for negative char values other than EOF.
std::string lowerASCII(std::string_view s) {
    std::string out(s);
    for (auto &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isLoopbackHost(std::string_view rawHost) {
    std::string host = lowerASCII(rawHost);
    if (host == "localhost" || host == "localhost." || host == "[::1]" || host == "::1") return true;
    // 127.0.0.0/8 as a dotted quad.
    int parts = 0;
    std::size_t start = 0;
    std::string first;
    // With <= the loop also sees an empty last part, so "127.0.0." is refused at its end.
    while (start <= host.size()) {
        auto end = host.find('.', start);
        if (end == std::string::npos) end = host.size();
        auto part = host.substr(start, end - start);
        // The limit of three digits also keeps stoi within range.
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        if (std::stoi(part) > 255) return false;
        if (parts == 0) first = part;
        ++parts;
        start = end + 1;
    }
    return parts == 4 && first == "127";
}

// The characters HTTP allows in a token. Spaces, colons and line breaks are outside the set, so a
// checked name or method cannot run into the next part of the request.
bool isTokenChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

struct EasyDeleter {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM *m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// One request's transfer state; libcurl's callbacks get its address, so it never moves.
struct Transfer {
    explicit Transfer(const HttpRequest &request)
        : maxBodyBytes(request.maxBodyBytes), splitter(request.maxLineBytes) {}
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    void *share = nullptr; // CURLSH of the client's session cache, if any
    // These point at the caller's own callbacks, which must live until the transfer ends; null
    // means not wanted. The methods below set at most one of wholeBody, onBytes and onLine, and
    // with none set the body is read and dropped.
    const HttpClient::HeadCallback *onHead = nullptr;
    const HttpClient::LineCallback *onLine = nullptr;
    const HttpClient::BytesCallback *onBytes = nullptr;
    std::string *wholeBody = nullptr; // set for send(): the body is kept whole, up to the cap
    std::size_t maxBodyBytes;
    std::stop_token stop;

    HttpResponseHead head;
    bool headDone = false;
    bool bodyRefused = false; // onHead declined the body; the abort that follows is not an error
    std::exception_ptr error; // a callback's exception, rethrown to the caller
    // Start of the current idle period. Headers, body bytes and changed progress counts move it
    // on, so the request's time-out limits silence and not the total duration.
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastUp = 0, lastDown = 0;
    LineSplitter splitter;

    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
};

// libcurl passes one complete header line per call. Returning anything but n makes it end the
// transfer with CURLE_WRITE_ERROR.
std::size_t onHeaderBytes(char *data, std::size_t size, std::size_t count, void *userdata) {
    auto &t = *static_cast<Transfer *>(userdata);
    const std::size_t n = size * count;
    t.lastActivity = Clock::now();
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    try {
        if (line.substr(0, 5) == "HTTP/") {
            // A new head (after a 1xx interim answer the real one follows).
            t.head = HttpResponseHead{};
            auto space = line.find(' ');
            if (space != std::string_view::npos) {
                // "HTTP/1.1 404 Not Found" gives "404", read as 4, 40, 404. Without a space the
                // status stays at its default.
                auto code = line.substr(space + 1, 3);
                long status = 0;
                for (char c : code) {
                    if (c < '0' || c > '9') break;
                    status = status * 10 + (c - '0');
                }
                t.head.status = status;
            }
        } else if (line.empty()) {
            // The blank line after an interim answer does not end the head: onHead must see only
            // the final one.
            if (t.head.status >= 100 && t.head.status < 200) return n;
            t.headDone = true;
            if (t.onHead && !(*t.onHead)(t.head)) {
                t.bodyRefused = true;
                return 0; // ends the transfer
            }
        } else {
            // The split is at the first colon, so a value may hold more of them; a line without
            // one is ignored.
            auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                auto name = line.substr(0, colon);
                auto value = line.substr(colon + 1);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                    value.remove_prefix(1);
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                    value.remove_suffix(1);
                t.head.headers.emplace_back(std::string(name), std::string(value));
            }
        }
    } catch (...) {
        t.error = std::current_exception();
        return 0;
    }
    return n;
}

// As with headers, returning less than n ends the transfer, and t.error then tells conclude why.
std::size_t onBodyBytes(char *data, std::size_t size, std::size_t count, void *userdata) {
    auto &t = *static_cast<Transfer *>(userdata);
    const std::size_t n = size * count;
    t.lastActivity = Clock::now();
    if (t.bodyRefused) return 0;
    try {
        if (t.wholeBody) {
            // The buffer never exceeds the cap, so the subtraction cannot wrap, while adding n to
            // the size could. With a cap of 10 and 8 bytes held, 2 more fit and 3 are refused.
            if (n > t.maxBodyBytes - t.wholeBody->size())
                throw HttpError(HttpErrorKind::tooLarge, "the response body is longer than " +
                                                             std::to_string(t.maxBodyBytes) + " bytes");
            t.wholeBody->append(data, n);
        } else if (t.onBytes) {
            (*t.onBytes)(std::string_view(data, n));
        } else if (t.onLine) {
            // Pieces arrive cut at arbitrary points, so a line may span several calls; the
            // splitter keeps its state in the Transfer between them.
            t.splitter.push(std::string_view(data, n), [&](std::string &&l) { (*t.onLine)(l); });
        }
    } catch (...) {
        t.error = std::current_exception();
        return 0;
    }
    return n;
}

// libcurl calls this during silence too, so only a changed count renews the idle clock. Upload
// counts matter as well: a long upload without an answer yet is not idle. A non-zero return aborts
// with CURLE_ABORTED_BY_CALLBACK, which conclude reports as Cancelled.
int onProgress(void *userdata, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto &t = *static_cast<Transfer *>(userdata);
    if (dlnow != t.lastDown || ulnow != t.lastUp) {
        t.lastDown = dlnow;
        t.lastUp = ulnow;
        t.lastActivity = Clock::now();
    }
    return t.stop.stop_requested() ? 1 : 0;
}

// Throws on the first bad part, before any libcurl handle exists. The message names the header
// concerned but leaves its value out.
void validate(const HttpRequest &request) {
    if (!isAllowedURL(request.url))
        throw HttpError(HttpErrorKind::invalidRequest, "the URL is not https (or http to a loopback host)");
    for (const auto &[name, value] : request.headers) {
        if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar))
            throw HttpError(HttpErrorKind::invalidRequest, "a header name is not a token");
        if (!isSafeHeaderValue(value))
            throw HttpError(HttpErrorKind::invalidRequest,
                            "the value of header " + name + " holds control characters");
    }
    if (request.method.empty() || !std::all_of(request.method.begin(), request.method.end(), isTokenChar))
        throw HttpError(HttpErrorKind::invalidRequest, "the method is not a token");
}

// Checks the request and sets up t.easy for it. The request must outlive the transfer (libcurl
// reads the body from it).
void prepare(const HttpRequest &request, Transfer &t) {
    validate(request);

    t.easy.reset(curl_easy_init());
    if (!t.easy) throw HttpError(HttpErrorKind::connection, "libcurl could not start");
    CURL *h = t.easy.get();

    curl_slist *rawList = nullptr;
    // A failed append returns null and leaves the old list intact, so rawList is replaced only on
    // success and the catch below can still free it.
    auto append = [&](const std::string &line) {
        auto *next = curl_slist_append(rawList, line.c_str());
        if (!next) throw HttpError(HttpErrorKind::connection, "out of memory");
        rawList = next;
    };
    try {
        for (const auto &[name, value] : request.headers) {
            std::string line = name;
            // libcurl takes "Name:" as an order to drop that header; "Name;" is its form for
            // sending one with an empty value.
            if (value.empty()) {
                line += ';';
            } else {
                line += ": ";
                line += value;
            }
            append(line);
        }
        append("Expect:"); // no 100-continue round trip before the body
    } catch (...) {
        curl_slist_free_all(rawList);
        throw;
    }
    // The Transfer owns the list from here, because libcurl keeps only the pointer and reads it
    // during the transfer.
    t.headerList.reset(rawList);

    // At least 1, because 0 would select libcurl's own default connect time-out.
    const long timeoutMs = static_cast<long>(std::max<std::int64_t>(1, request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals, which do not mix with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // validate has checked only this URL, so a redirect is not followed; the caller gets the 3xx
    // answer itself.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Loopback requests bypass any proxy set in the environment, so plain http to them stays on
    // this machine.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.headerList.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeaderBytes);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBodyBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // Progress calls are off by default; without this onProgress would not run.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (t.share) curl_easy_setopt(h, CURLOPT_SHARE, static_cast<CURLSH *>(t.share));

    // A GET with a body falls through to the last branch, which sends the body and then restores
    // the method's name.
    if (request.method == "GET" && request.body.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        // Tells libcurl to expect no body; with only the method name changed it would wait for
        // one.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        // The data is not copied, so request.body must stay unchanged until the transfer ends. The
        // explicit size lets it hold zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // Replaces only the method word of what is otherwise a POST, as for PUT or DELETE.
        if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    t.lastActivity = Clock::now();
}

// How a transfer ended, as the caller sees it: returns for an answer, throws otherwise.
void conclude(const HttpRequest &request, Transfer &t, CURLcode result, bool finished, bool cancelled,
              bool timedOut) {
    // The order of these tests matters. A callback that threw also shows up as a write error, so
    // its own exception goes first; cancelling wins over a time-out, and both win over a transfer
    // that merely did not finish.
    if (t.error) std::rethrow_exception(t.error);
    if (cancelled || result == CURLE_ABORTED_BY_CALLBACK) throw Cancelled();
    if (timedOut || result == CURLE_OPERATION_TIMEDOUT)
        throw HttpError(HttpErrorKind::timeout,
                        "no traffic for " + std::to_string(request.timeout.count()) + " ms");
    if (!finished) throw HttpError(HttpErrorKind::connection, "the transfer did not finish");
    // A write error after onHead declined the body is the expected ending and counts as success.
    if (result != CURLE_OK && !(t.bodyRefused && result == CURLE_WRITE_ERROR)) {
        std::string detail = t.errorBuffer[0] ? std::string(t.errorBuffer) : curl_easy_strerror(result);
        if (result == CURLE_URL_MALFORMAT || result == CURLE_UNSUPPORTED_PROTOCOL)
            throw HttpError(HttpErrorKind::invalidRequest, detail);
        // A failure after the head is a broken transfer; before it, a failed connection.
        throw HttpError(t.headDone ? HttpErrorKind::transfer : HttpErrorKind::connection, detail);
    }
    if (!t.headDone) throw HttpError(HttpErrorKind::connection, "no response head");
}

// Blocks until the transfer ends, driving it on a multi handle of its own so that a stop request
// can interrupt the wait.
void perform(const HttpRequest &request, Transfer &t) {
    prepare(request, t);
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) throw HttpError(HttpErrorKind::connection, "libcurl could not start");
    CURL *h = t.easy.get();

    curl_multi_add_handle(multi.get(), h);
    bool cancelled = false;
    bool timedOut = false;
    {
        // A stop wakes the poll at once instead of waiting for the next tick.
        CURLM *m = multi.get();
        // Declared inside this block so that it is destroyed before the multi handle: its
        // destructor waits for a callback running on another thread, which therefore cannot use a
        // freed handle.
        std::stop_callback wake(t.stop, [m] { curl_multi_wakeup(m); });
        int running = 1;
        while (true) {
            curl_multi_perform(m, &running);
            if (t.error) break;
            // Tested before running, so a stop seen in the same round as the completion still
            // counts as cancelled.
            if (t.stop.stop_requested()) {
                cancelled = true;
                break;
            }
            if (running == 0) break;
            auto idle = Clock::now() - t.lastActivity;
            if (idle >= request.timeout) {
                timedOut = true;
                break;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(request.timeout - idle);
            // The extra millisecond makes up for the cast rounding down. With 100 ms left the wait
            // is 101, with 10 s left it is 250.
            int waitMs = static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 1, 250));
            curl_multi_poll(m, nullptr, 0, waitMs, nullptr);
        }
    }
    CURLcode result = CURLE_OK;
    bool finished = false;
    int queued = 0;
    // The result must be copied out before the handle is removed, as the message does not survive
    // that. After an early break there is normally no message, so finished stays false.
    while (CURLMsg *msg = curl_multi_info_read(multi.get(), &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
            result = msg->data.result;
            finished = true;
        }
    }
    curl_multi_remove_handle(multi.get(), h);
    conclude(request, t, result, finished, cancelled, timedOut);
}

// The text for what(); the technical detail is kept apart in m_detail.
std::string messageFor(HttpErrorKind kind) {
    switch (kind) {
    case HttpErrorKind::invalidRequest:
        return "The request could not be sent.";
    case HttpErrorKind::connection:
        return "Could not connect to the server.";
    case HttpErrorKind::timeout:
        return "The request timed out.";
    case HttpErrorKind::transfer:
        return "The network connection was lost.";
    case HttpErrorKind::tooLarge:
        return "The server sent more than this request accepts.";
    }
    return "The request failed.";
}

} // namespace

struct HttpSessionCache::Impl {
    CURLSH *share = nullptr;
    // One mutex per kind of shared data, indexed by libcurl's own constant. Shared read access is
    // locked exclusively too.
    std::mutex locks[CURL_LOCK_DATA_LAST];

    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *self) {
        static_cast<Impl *>(self)->locks[data].lock();
    }
    static void unlock(CURL *, curl_lock_data data, void *self) {
        static_cast<Impl *>(self)->locks[data].unlock();
    }
};

// The lock functions and their user data must be in place before any transfer uses the share. That
// user data is the Impl's address, which stays fixed because it lives on the heap.
HttpSessionCache::HttpSessionCache() : m_impl(std::make_unique<Impl>()) {
    m_impl->share = curl_share_init();
    if (!m_impl->share) throw HttpError(HttpErrorKind::connection, "libcurl could not start");
    curl_share_setopt(m_impl->share, CURLSHOPT_LOCKFUNC, Impl::lock);
    curl_share_setopt(m_impl->share, CURLSHOPT_UNLOCKFUNC, Impl::unlock);
    curl_share_setopt(m_impl->share, CURLSHOPT_USERDATA, m_impl.get());
    // Connections themselves are not shared: libcurl does not support that across threads.
    curl_share_setopt(m_impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(m_impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

// libcurl refuses to free a share that an easy handle still uses, so the cache must outlive its
// transfers.
HttpSessionCache::~HttpSessionCache() { curl_share_cleanup(m_impl->share); }

void *HttpSessionCache::handle() const { return m_impl->share; }

HttpError::HttpError(HttpErrorKind kind, std::string detail)
    : std::runtime_error(messageFor(kind)), m_kind(kind), m_detail(std::move(detail)) {}

std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
    auto wanted = lowerASCII(name);
    // Names compare without regard to case, and the first match wins when a header is repeated.
    for (const auto &[n, v] : headers)
        if (lowerASCII(n) == wanted) return v;
    return std::nullopt;
}

bool isAllowedURL(std::string_view url) {
    CURLU *u = curl_url();
    if (!u) return false;
    std::unique_ptr<CURLU, void (*)(CURLU *)> guard(u, curl_url_cleanup);
    if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return false;
    char *scheme = nullptr;
    char *host = nullptr;
    bool allowed = false;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        auto s = lowerASCII(scheme);
        allowed = s == "https" || (s == "http" && isLoopbackHost(host));
    }
    // Both start as null, which curl_free accepts, so this holds even when a part could not be
    // read.
    curl_free(scheme);
    curl_free(host);
    return allowed;
}

std::optional<std::string> hostAndPort(std::string_view url) {
    std::unique_ptr<CURLU, void (*)(CURLU *)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char *host = nullptr;
    char *port = nullptr;
    std::optional<std::string> out;
    if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        out = std::string(host) + ":" + port;
    curl_free(host);
    curl_free(port);
    return out;
}

bool isSafeHeaderValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        // Without the cast, bytes from 0x80 up could be negative and be refused as control
        // characters. Tab is refused as well; line breaks must be, or a value could start a header
        // of its own.
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// Returns for whatever status the server sends, 404 included; only a failed transfer throws. The
// response is declared before t, which points into it.
HttpResponse HttpClient::send(const HttpRequest &request, std::stop_token stop) const {
    HttpResponse response;
    Transfer t(request);
    t.share = m_cache ? m_cache->handle() : nullptr;
    t.wholeBody = &response.body;
    t.stop = std::move(stop);
    perform(request, t);
    response.head = std::move(t.head);
    return response;
}

HttpResponseHead HttpClient::stream(const HttpRequest &request, const HeadCallback &onHead,
                                    const LineCallback &onLine, std::stop_token stop) const {
    Transfer t(request);
    t.share = m_cache ? m_cache->handle() : nullptr;
    t.onHead = onHead ? &onHead : nullptr;
    t.onLine = onLine ? &onLine : nullptr;
    t.stop = std::move(stop);
    perform(request, t);
    // Reached only when perform returned normally, so a failed or refused transfer skips it.
    // onLine runs outside libcurl here and its exceptions go straight to the caller.
    if (!t.bodyRefused && t.onLine) t.splitter.finish([&](std::string &&l) { onLine(l); });
    return std::move(t.head);
}

// Passes the body on in the pieces libcurl delivers, without the size cap that send() applies.
HttpResponseHead HttpClient::receive(const HttpRequest &request, const HeadCallback &onHead,
                                     const BytesCallback &onBytes, std::stop_token stop) const {
    Transfer t(request);
    t.share = m_cache ? m_cache->handle() : nullptr;
    t.onHead = onHead ? &onHead : nullptr;
    t.onBytes = onBytes ? &onBytes : nullptr;
    t.stop = std::move(stop);
    perform(request, t);
    return std::move(t.head);
}

struct HttpMulti::Impl {
    // The Transfer points into the request and the response, so it is declared last and destroyed
    // first. Entries sit in a std::list because adding or erasing others leaves their addresses
    // unchanged.
    struct Entry {
        HttpRequest request;
        Completion done;
        HttpResponse response;
        std::unique_ptr<Transfer> transfer;
    };

    std::shared_ptr<HttpSessionCache> cache;
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::list<Entry> entries; // running requests; each one's easy handle is in `multi`

    // Removes the entry, then calls its completion (which may add requests).
    void finish(std::list<Entry>::iterator it, CURLcode result, bool finished, bool timedOut) {
        // The easy handle must leave the multi handle before erase() frees it.
        curl_multi_remove_handle(multi.get(), it->transfer->easy.get());
        std::exception_ptr error;
        try {
            conclude(it->request, *it->transfer, result, finished, false, timedOut);
            it->response.head = std::move(it->transfer->head);
        } catch (...) {
            error = std::current_exception();
        }
        // Both live inside the entry, so they are moved out before it goes. The completion then
        // finds a list that no longer counts this request.
        Completion done = std::move(it->done);
        HttpResponse response = std::move(it->response);
        entries.erase(it);
        if (done) done(error, std::move(response));
    }

    // Completes the transfers libcurl reports done and those idle past their time-out.
    bool reap() {
        bool ended = false;
        int queued = 0;
        while (CURLMsg *msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL *easy = msg->easy_handle;
            // Copied now because finish removes the handle, which invalidates msg.
            const CURLcode result = msg->data.result;
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [easy](const Entry &e) { return e.transfer->easy.get() == easy; });
            if (it == entries.end()) continue;
            finish(it, result, true, false);
            ended = true;
        }
        const auto now = Clock::now();
        for (auto it = entries.begin(); it != entries.end();) {
            if (now - it->transfer->lastActivity >= it->request.timeout) {
                finish(it, CURLE_OK, false, true);
                ended = true;
                // The restart keeps the earlier `now`; a request just added by the completion has
                // later activity and so does not look idle.
                it = entries.begin(); // a completion may have changed the list
            } else {
                ++it;
            }
        }
        return ended;
    }

    // Time until the first idle time-out; `cap` when it is later.
    std::chrono::milliseconds untilFirstTimeout(std::chrono::milliseconds cap) const {
        const auto now = Clock::now();
        for (const auto &e : entries) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                e.request.timeout - (now - e.transfer->lastActivity));
            // With a time-out of 5000 ms, 4200 ms idle and a cap of 1000, the answer is 801. An
            // overdue entry can give a negative value, raised to 0 below.
            cap = std::min(cap, left + std::chrono::milliseconds(1));
        }
        return std::max(cap, std::chrono::milliseconds(0));
    }
};

HttpMulti::HttpMulti(std::shared_ptr<HttpSessionCache> cache) : m_impl(std::make_unique<Impl>()) {
    m_impl->cache = std::move(cache);
    m_impl->multi.reset(curl_multi_init());
    if (!m_impl->multi) throw HttpError(HttpErrorKind::connection, "libcurl could not start");
}

// Requests still running are dropped without calling their completions. Their handles leave the
// multi handle first, while both still exist.
HttpMulti::~HttpMulti() {
    for (auto &e : m_impl->entries)
        curl_multi_remove_handle(m_impl->multi.get(), e.transfer->easy.get());
    m_impl->entries.clear();
}

void HttpMulti::add(HttpRequest request, Completion done) {
    auto &impl = *m_impl;
    // The entry goes into the list first, since the Transfer and libcurl keep pointers into it and
    // it must already be at its final address.
    auto &entry = impl.entries.emplace_back();
    entry.request = std::move(request);
    entry.done = std::move(done);
    entry.transfer = std::make_unique<Transfer>(entry.request);
    entry.transfer->share = impl.cache ? impl.cache->handle() : nullptr;
    entry.transfer->wholeBody = &entry.response.body;
    try {
        prepare(entry.request, *entry.transfer);
        if (curl_multi_add_handle(impl.multi.get(), entry.transfer->easy.get()) != CURLM_OK)
            throw HttpError(HttpErrorKind::connection, "libcurl could not start");
    } catch (...) {
        // A failed start is reported through the completion, before add() returns, and not thrown.
        // The completion is moved out first because pop_back destroys the entry.
        auto error = std::current_exception();
        Completion failed = std::move(entry.done);
        impl.entries.pop_back();
        if (failed) failed(error, HttpResponse{});
    }
}

std::size_t HttpMulti::running() const { return m_impl->entries.size(); }

// Starts newly added requests and returns at once if one ended, so the caller can react without a
// wait. Otherwise it sleeps until traffic, a wakeup, the first idle time-out or `wait`, at most 60
// s, then does one more round. Completions run on the calling thread.
void HttpMulti::poll(std::chrono::milliseconds wait) {
    auto &impl = *m_impl;
    int running = 0;
    curl_multi_perform(impl.multi.get(), &running);
    if (impl.reap()) return;
    const auto waitMs = impl.untilFirstTimeout(wait).count();
    curl_multi_poll(impl.multi.get(), nullptr, 0,
                    static_cast<int>(std::clamp<std::int64_t>(waitMs, 0, 60'000)), nullptr);
    curl_multi_perform(impl.multi.get(), &running);
    impl.reap();
}

// libcurl allows this call from another thread. Made while no poll is waiting, it makes the next
// wait return at once.
void HttpMulti::wakeup() { curl_multi_wakeup(m_impl->multi.get()); }

} // namespace brevane::net
