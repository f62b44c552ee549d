/*
 * Runs HTTP transfers one after another on a worker thread and delivers each result on the main
 * thread. `download`, `request` and `send` each end in `enqueue`; `run` takes the oldest job,
 * `perform` carries it out with libcurl, and the callback is posted through the platform. The
 * mutex guards the queue and the count of jobs in flight. The stop and abandon flags are atomic
 * because the transfer reads them without the lock.
 */
#include "platform/Downloads.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "platform/Browser.hpp"
#include "platform/Platform.hpp"

namespace kovira::platform {

namespace {

// State of one transfer, shared by the `write` and `progress` callbacks. Exactly one of `file` and
// `body` is set, and the object lives on `perform`'s stack until the transfer is over.
struct Sink {
    std::FILE* file = nullptr;
    std::string* body = nullptr;
    const std::atomic<bool>* stopping = nullptr;
    const std::atomic<bool>* abandoning = nullptr;
    std::uint64_t maxBytes = Downloads::kDefaultMaxBytes;
    std::uint64_t written = 0;
    bool tooLarge = false;
};

size_t write(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // A reply that does not say its length is cut off as it passes the cap (a short
    // count makes the transfer fail).
    if (n > sink->maxBytes - sink->written) {
        // `written` stays at or below the cap, so the subtraction cannot wrap, whereas a sum
        // could. With a cap of 100 and 90 written, 10 more bytes pass and 11 are refused.
        sink->tooLarge = true;
        return 0;
    }
    sink->written += n;
    // On a full disk the short count from `fwrite` makes libcurl end the transfer with an error.
    if (sink->file) return std::fwrite(data, 1, n, sink->file);
    sink->body->append(data, n);
    return n;
}

// Collects the response headers; a new status line (a redirect's next answer) starts over.
size_t header(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<std::map<std::string, std::string>*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        headers->clear();
        return n;
    }
    const auto colon = line.find(':');
    // The blank line that ends the headers lands here. It still returns the full count, because a
    // smaller one would abort the transfer.
    if (colon == std::string::npos || colon == 0) return n;
    std::string name = line.substr(0, colon);
    // Header names ignore case, so the keys are stored in lower case. A name that occurs twice
    // keeps its last value.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    const auto start = value.find_first_not_of(" \t");
    value = start == std::string::npos ? "" : value.substr(start);
    (*headers)[name] = value;
    return n;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* sink = static_cast<Sink*>(user);
    // A nonzero result makes libcurl abort, which is how shutdown and `settle` reach a transfer
    // already running.
    return ((sink->stopping && *sink->stopping) || (sink->abandoning && *sink->abandoning)) ? 1 : 0;
}

}  // namespace

Downloads::Downloads(Platform& platform) : platform_(platform), alive_(std::make_shared<bool>(true)) {
    // Global setup comes before the worker starts, so no transfer can run ahead of it.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    worker_ = std::thread([this] { run(); });
}

Downloads::~Downloads() {
    {
        // The flag changes under the lock so that the worker cannot miss it between testing its
        // condition and going to sleep. Jobs still queued are dropped without calling their
        // callbacks.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    *alive_ = false;
    wake_.notify_all();
    // The worker uses this object's members, so it has to finish before they are destroyed.
    if (worker_.joinable()) worker_.join();
}

void Downloads::download(const std::string& url, const std::filesystem::path& file, Done done) {
    Job job;
    job.url = url;
    job.file = file;
    job.done = std::move(done);
    enqueue(std::move(job));
}

void Downloads::enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        // The cap is fixed when the job is queued; a later change applies to later jobs.
        job.maxBytes = maxBytes_;
        jobs_.push_back(std::move(job));
        // Counts queued and running jobs alike; `run` takes one off when its result has been
        // posted.
        ++inFlight_;
    }
    wake_.notify_one();
}

// An empty file path tells `perform` to collect the reply in memory.
void Downloads::request(const std::string& url, Done done) { download(url, {}, std::move(done)); }

void Downloads::send(HttpRequest request, Done done) {
    // The parts are taken before the address is moved into the job. Only host and path are
    // reported, so the query, headers and body stay out of the trace.
    const UrlParts parts = splitUrl(request.url);
    platform_.reportCall("network", request.method, Table::record({{"host", parts.host}, {"path", parts.path}}));
    Job job;
    job.url = std::move(request.url);
    job.done = std::move(done);
    job.method = std::move(request.method);
    job.headers = std::move(request.headers);
    job.body = std::move(request.body);
    enqueue(std::move(job));
}

void Downloads::run() {
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            // The job is moved out so that the lock can be released before the transfer; callers
            // can go on queueing meanwhile.
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        DownloadResult result = perform(job);
        // The platform outlives this object only while `alive` says so.
        auto alive = alive_;
        // `alive` is tested when the posted function runs, not now, so a result that arrives after
        // destruction is dropped.
        platform_.postToMainThread([alive, done = std::move(job.done), result = std::move(result)] {
            if (*alive && done) done(result);
        });
        {
            std::lock_guard lock(mutex_);
            // Lowered only after posting: when `settle` sees zero, every result has been handed to
            // the main thread, though its callback may not have run yet.
            --inFlight_;
        }
        idle_.notify_all();
    }
}

// Waits up to `limit` for the count to reach zero, then gives up on what is left and allows five
// more seconds for the failures to be posted. It returns false in that case even if the second
// wait succeeds. Waiting releases the lock, which the worker needs to lower the count.
bool Downloads::settle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (idle_.wait_for(lock, limit, [&] { return inFlight_ == 0; })) return true;
    abandoning_ = true;
    // A running transfer notices within about a second (libcurl's progress calls);
    // queued ones fail at once.
    idle_.wait_for(lock, std::chrono::seconds(5), [&] { return inFlight_ == 0; });
    // Cleared again so that jobs queued later run normally.
    abandoning_ = false;
    return false;
}

DownloadResult Downloads::perform(const Job& job) {
    DownloadResult result;
    result.url = job.url;
    if (abandoning_) {
        result.error = "not answered in time";
        return result;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = "could not start a transfer";
        return result;
    }
    Sink sink;
    sink.stopping = &stopping_;
    sink.abandoning = &abandoning_;
    sink.maxBytes = job.maxBytes;
    std::filesystem::path part;
    if (!job.file.empty()) {
        std::error_code ec;
        // An error here is not examined, as opening the file below then fails and reports it.
        std::filesystem::create_directories(job.file.parent_path(), ec);
        // The reply goes to a neighbouring ".part" file and is renamed only after success, so a
        // broken transfer leaves an existing target file as it was.
        part = job.file.string() + ".part";
        sink.file = std::fopen(part.c_str(), "wb");
        if (!sink.file) {
            curl_easy_cleanup(curl);
            result.error = "could not write " + part.string();
            return result;
        }
    } else {
        sink.body = &result.body;
    }
    // Starts empty so that the error branch can tell whether libcurl wrote a message or the
    // generic text is needed.
    char errors[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, job.url.c_str());
    // Set for the first address and for redirects separately, so a redirect cannot lead to another
    // scheme such as "file:".
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // Transfers run off the main thread, where libcurl's signal-based timeouts must not be used.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
    // Progress calls are off by default; without this `progress` would not run and a transfer
    // could not be interrupted.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // A reply that announces more than the cap is refused before its body comes.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::uint64_t>(job.maxBytes, INT64_MAX)));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : job.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    if (job.method == "POST" || job.method == "PUT" || !job.body.empty()) {
        // libcurl does not copy the body, so `job` must outlive the transfer. The size is given
        // explicitly because the body may contain zero bytes. This option also makes the request a
        // POST, which the custom method below renames for PUT.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, job.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.body.size()));
        // A body of our own must not be turned into a GET by a redirect.
        curl_easy_setopt(curl, CURLOPT_POSTREDIR, CURL_REDIR_POST_ALL);
        if (job.method == "POST") {
            // libcurl otherwise adds a form content type the caller did not ask for.
            if (std::none_of(job.headers.begin(), job.headers.end(),
                             [](const auto& h) { return h.first == "Content-Type"; }))
                headers = curl_slist_append(headers, "Content-Type:");
        }
    }
    if (job.method != "GET" && job.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, job.method.c_str());
    // "Expect: 100-continue" would make every upload wait for a server that may not answer it.
    if (!job.body.empty()) headers = curl_slist_append(headers, "Expect:");
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const CURLcode code = curl_easy_perform(curl);
    // libcurl reads the list during the transfer, so it is freed only afterwards.
    if (headers) curl_slist_free_all(headers);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);
    if (sink.file) std::fclose(sink.file);

    // Tested first because a reply cut off by `write` comes back as a plain write error, which
    // would hide the real reason.
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.tooLarge = true;
        result.body.clear();
        result.error = "the reply is larger than the download cap of " + std::to_string(job.maxBytes) + " bytes";
    } else if (code != CURLE_OK && abandoning_) {
        result.error = "not answered in time";
    } else if (code != CURLE_OK) {
        result.error = errors[0] ? errors : curl_easy_strerror(code);
    } else if (result.status >= 400) {
        // The body is kept, so a caller can still read what the server said about the error.
        result.error = "HTTP status " + std::to_string(result.status);
    } else {
        result.ok = true;
    }
    if (!part.empty()) {
        std::error_code ec;
        if (result.ok) {
            std::filesystem::rename(part, job.file, ec);
            if (ec) {
                result.ok = false;
                result.error = "could not write " + job.file.string() + ": " + ec.message();
            } else {
                result.file = job.file;
            }
        }
        // Covers a failed transfer and a failed rename alike, so no partial file stays behind.
        if (!result.ok) std::filesystem::remove(part, ec);
    }
    return result;
}

// Percent-encodes each byte outside the unreserved set, with a space as "+". The two hex digits
// are the high and low half of the byte: "/" is 0x2F, giving 2 and 15, so "%2F". Bytes are read as
// unsigned so that values above 127 index the digits correctly.
std::string Downloads::encodeQuery(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Makes one path component from any text: separators are escaped, and so is a leading dot, which
// turns ".." into "%2E.". "%" itself is escaped too, so it cannot be mistaken for the start of an
// escape.
std::string Downloads::safeFileName(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '+' || (c == '.' && !out.empty())) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // An empty name would point at the directory itself once joined to a path.
    if (out.empty()) out = "_";
    if (out.size() > 200) out.resize(200);  // file systems cap names near 255 bytes
    return out;
}

}  // namespace kovira::platform
