/*
 * Fetches replies over HTTP on one worker thread that drives a libcurl multi handle, and hands the
 * results back on the main thread. Callers queue a job under the mutex and wake the worker, which
 * turns it into a transfer, feeds the reply through the callbacks into a file or a string, and
 * judges it once it ends. Completed results collect under the same mutex until a posted task
 * delivers them in the order they were asked for. Size caps, a budget shared between downloads and
 * a check of picture dimensions can each turn a reply into a failure.
 */
#include "platform/Downloads.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/Browser.hpp"
#include "platform/Platform.hpp"

namespace kovira::platform {

namespace {

// What libcurl's callbacks need to know about one transfer. Either `file` or `body` is set, never
// both. The callbacks run on the worker thread; the two flags and the budget are atomics because
// others change them too.
struct Sink {
    std::FILE* file = nullptr;
    std::string* body = nullptr;
    std::map<std::string, std::string>* headers = nullptr;
    const std::atomic<bool>* stopping = nullptr;
    const std::atomic<bool>* abandoning = nullptr;
    std::uint64_t maxBytes = Downloads::kDefaultMaxBytes;
    std::atomic<std::int64_t>* budget = nullptr;  // shared with other downloads, may be null
    std::int64_t reserved = 0;                    // taken from the budget for an announced length
    std::uint64_t written = 0;
    long status = 0;  // of the answer whose headers are coming in
    bool tooLarge = false;
    bool overBudget = false;

    /// Takes `n` bytes from the shared budget; false (nothing taken) when too few are left.
    bool take(std::int64_t n) {
        // Without a shared budget everything is granted. A zero or negative amount means the bytes
        // were already paid for.
        if (!budget || n <= 0) return true;
        // fetch_sub returns the value from before the subtraction. With 100 left and 150 asked, it
        // returns 100, the budget stands at -50 for a moment, and the next line restores it to
        // 100.
        if (budget->fetch_sub(n) >= n) return true;
        budget->fetch_add(n);
        overBudget = true;
        return false;
    }
    /// What this transfer took from the budget beyond the `keep` bytes that stay.
    void giveBack(std::uint64_t keep) {
        if (!budget) return;
        // An announced length is paid in advance, so the larger figure is what was really taken.
        // With 1000 reserved, 400 written and nothing kept, 1000 goes back; with 1000 written and
        // kept, 0 does.
        const auto taken = std::max<std::int64_t>(reserved, static_cast<std::int64_t>(written));
        budget->fetch_add(taken - static_cast<std::int64_t>(keep));
        // With these two reset, a second call with the same `keep` gives nothing back again.
        reserved = 0;
        written = keep;
    }
};

// libcurl's body callback. Returning any count other than the one offered makes libcurl end the
// transfer with a write error, which finish() then explains from the flags set here.
size_t write(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // A reply that does not say its length is cut off as it passes the cap (a short
    // count makes the transfer fail).
    if (n > sink->maxBytes - sink->written) {
        sink->tooLarge = true;
        return 0;
    }
    // Bytes past an announced length (or all, without one) are taken as they come.
    const auto beyond =
        static_cast<std::int64_t>(sink->written + n) - std::max<std::int64_t>(sink->reserved, sink->written);
    // With 1000 reserved, 900 written and 200 arriving, `beyond` is 1100 - 1000 = 100, so only the
    // unpaid 100 are taken. With nothing reserved it is 1100 - 900 = 200, the whole block. Inside
    // the reservation it is zero or negative and take() grants it for free.
    if (!sink->take(std::min<std::int64_t>(beyond, static_cast<std::int64_t>(n)))) return 0;
    // Counted only after both checks, so `written` never passes `maxBytes` and the unsigned
    // subtraction at the top cannot wrap.
    sink->written += n;
    if (sink->file) return std::fwrite(data, 1, n, sink->file);
    sink->body->append(data, n);
    return n;
}

// Collects the response headers; a new status line (a redirect's next answer) starts
// over. A successful answer that announces more than its shared budget has left is
// refused before its body comes.
size_t header(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    auto* headers = sink->headers;
    const size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // Drops the headers of a redirect, so the caller sees those of the last answer only.
        headers->clear();
        const auto space = line.find(' ');
        // The number after the first space: "HTTP/1.1 404 Not Found" gives 404. A line without a
        // space gives 0, which reserves nothing below.
        sink->status = space == std::string::npos ? 0 : std::atol(line.c_str() + space + 1);
        return n;
    }
    const auto colon = line.find(':');
    // Covers the blank line that ends the headers. Returning `n` tells libcurl to carry on.
    if (colon == std::string::npos || colon == 0) return n;
    std::string name = line.substr(0, colon);
    // Header names are case-insensitive, so they are stored in lower case and must be looked up
    // that way. When a name repeats, the last value wins.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    const auto start = value.find_first_not_of(" \t");
    value = start == std::string::npos ? "" : value.substr(start);
    // Only a 2xx answer has a body worth paying for; a redirect's length must not be charged. The
    // test of `reserved` stops a repeated header from being charged twice.
    if (name == "content-length" && sink->status >= 200 && sink->status < 300 && sink->reserved == 0) {
        const std::int64_t length = std::atoll(value.c_str());
        // A length above the cap takes nothing from the budget; the size limit given to libcurl in
        // start() refuses that reply.
        if (length > 0 && static_cast<std::uint64_t>(length) <= sink->maxBytes) {
            if (!sink->take(length)) return 0;
            sink->reserved = length;
        }
    }
    (*headers)[name] = value;
    return n;
}

// libcurl calls this regularly during a transfer, even while no data arrives. A non-zero return
// aborts the transfer, which is how shutdown and settle() reach one that is stuck.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* sink = static_cast<Sink*>(user);
    return ((sink->stopping && *sink->stopping) || (sink->abandoning && *sink->abandoning)) ? 1 : 0;
}

// These readers do not check bounds; the caller must know the bytes are there. The casts to
// unsigned char keep bytes from 0x80 up from being sign-extended. Bytes 01 02 read as 258 here and
// as 513 in le16().
std::uint64_t be16(std::string_view s, std::size_t at) {
    return (std::uint64_t(static_cast<unsigned char>(s[at])) << 8) | static_cast<unsigned char>(s[at + 1]);
}
std::uint64_t le16(std::string_view s, std::size_t at) {
    return (std::uint64_t(static_cast<unsigned char>(s[at + 1])) << 8) | static_cast<unsigned char>(s[at]);
}
std::uint64_t be32(std::string_view s, std::size_t at) { return (be16(s, at) << 16) | be16(s, at + 2); }
std::uint64_t le32(std::string_view s, std::size_t at) { return (le16(s, at + 2) << 16) | le16(s, at); }
std::uint64_t le24(std::string_view s, std::size_t at) {
    return (std::uint64_t(static_cast<unsigned char>(s[at + 2])) << 16) | le16(s, at);
}

using Size = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

// Every frame of a GIF has a size of its own, which may pass the screen's: the largest
// side of any counts. A header cut short counts as no GIF.
Size gifSize(std::string_view s) {
    // Six bytes of signature and seven of screen descriptor come before anything else.
    if (s.size() < 13) return std::nullopt;
    std::uint64_t w = le16(s, 6), h = le16(s, 8);
    std::size_t at = 13;
    const auto table = [](unsigned char flags) {
        // The top bit says a colour table follows, and the low three bits give its size. A value
        // of 7 means 3 << 8 = 768 bytes, that is 256 colours of three bytes.
        return (flags & 0x80) ? std::size_t(3) << ((flags & 7) + 1) : 0;
    };
    at += table(static_cast<unsigned char>(s[10]));
    // Data comes in blocks led by a length byte, and a zero length ends the run. `at` may step
    // past the end on a cut file, which the loop conditions catch.
    const auto skipBlocks = [&] {
        while (at < s.size()) {
            const std::size_t n = static_cast<unsigned char>(s[at]);
            at += n + 1;
            if (n == 0) return;
        }
    };
    while (at < s.size()) {
        const unsigned char kind = static_cast<unsigned char>(s[at]);
        if (kind == 0x2C) {
            if (at + 10 > s.size()) break;
            // A frame reaches as far as its offset plus its own size: one 200 wide placed at 300
            // needs 500, even on a screen declared 100 wide.
            w = std::max(w, le16(s, at + 1) + le16(s, at + 5));
            h = std::max(h, le16(s, at + 3) + le16(s, at + 7));
            at += 10 + table(static_cast<unsigned char>(s[at + 9])) + 1;  // and the LZW code size
            skipBlocks();
        } else if (kind == 0x21) {
            // Steps over the introducer and the label; the extension's contents are ordinary
            // length-led blocks.
            at += 2;
            skipBlocks();
        } else {
            break;  // the trailer, or bytes no decoder reads further
        }
    }
    return std::make_pair(w, h);
}

// Walks the marker segments and keeps the largest frame size found. The caller has already matched
// the first three bytes, so the walk starts behind the two-byte start marker.
Size jpegSize(std::string_view s) {
    std::uint64_t w = 0, h = 0;
    bool found = false;
    std::size_t at = 2;
    while (at + 4 <= s.size()) {
        if (static_cast<unsigned char>(s[at]) != 0xFF) break;
        const unsigned char marker = static_cast<unsigned char>(s[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // These markers stand alone with no length field, so reading one would take unrelated
        // bytes for a length.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) break;  // the image data: every frame header came before
        const std::uint64_t length = be16(s, at + 2);
        // The range C0 to CF holds the frame headers, but C4, C8 and CC in it mean other things
        // and carry no picture size.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && at + 9 <= s.size()) {
            // A frame header holds marker, length and one precision byte, then the height before
            // the width.
            h = std::max(h, be16(s, at + 5));
            w = std::max(w, be16(s, at + 7));
            found = true;
        }
        // The length counts its own two bytes but not the marker's, so a length of 17 moves on by
        // 19.
        at += 2 + length;
    }
    if (!found) return std::nullopt;
    return std::make_pair(w, h);
}

Size webpSize(std::string_view s) {
    if (s.size() < 30) return std::nullopt;
    const std::string_view chunk = s.substr(12, 4);
    // The extended header stores each side less one in three bytes, hence the + 1.
    if (chunk == "VP8X") return std::make_pair(le24(s, 24) + 1, le24(s, 27) + 1);
    if (chunk == "VP8L" && s.size() >= 25) {
        // The lossless header packs two 14-bit sides, each less one, into one little-endian word:
        // width in the low bits, height above it.
        const std::uint64_t bits = le32(s, 21);
        return std::make_pair((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    // In the lossy header the top two bits of each field are a scaling hint, so only the low 14
    // count.
    if (chunk == "VP8 ") return std::make_pair(le16(s, 26) & 0x3FFF, le16(s, 28) & 0x3FFF);
    return std::nullopt;
}

// "P1" … "P7": numbers in text, with "#" comments running to the end of a line.
Size pnmSize(std::string_view s) {
    std::size_t at = 2;
    // Parsed values are capped at UINT32_MAX, so a long run of digits cannot overflow, and the
    // product of both sides still fits 64 bits.
    std::uint64_t values[2] = {0, 0};
    if (s[1] == '7') {  // PAM: WIDTH and HEIGHT lines
        for (const char* key : {"WIDTH", "HEIGHT"}) {
            const auto k = s.find(key);
            if (k == std::string_view::npos) return std::nullopt;
            std::uint64_t v = 0;
            for (std::size_t i = k + std::string_view(key).size();
                 i < s.size() && (s[i] == ' ' || std::isdigit(static_cast<unsigned char>(s[i]))); ++i)
                if (s[i] != ' ')
                    v = std::min<std::uint64_t>(v * 10 + static_cast<unsigned>(s[i] - '0'), UINT32_MAX);
            // The comparison serves as the index: WIDTH goes to slot 0 and HEIGHT to slot 1.
            values[key[0] == 'H'] = v;
        }
        return std::make_pair(values[0], values[1]);
    }
    for (auto& v : values) {
        while (at < s.size() && (std::isspace(static_cast<unsigned char>(s[at])) || s[at] == '#')) {
            if (s[at] == '#')
                while (at < s.size() && s[at] != '\n') ++at;
            else
                ++at;
        }
        if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) return std::nullopt;
        while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])))
            v = std::min<std::uint64_t>(v * 10 + static_cast<unsigned>(s[at++] - '0'), UINT32_MAX);
    }
    return std::make_pair(values[0], values[1]);
}

// Reads at most the first 64 KiB of `file`: enough for every header above.
std::string headOf(const std::filesystem::path& file) {
    std::string head(64 * 1024, '\0');
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return {};
    // Shrinks the buffer to what was really read, so the parsers' length checks hold for a short
    // file.
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    return head;
}

}  // namespace

// Recognises a format by its leading bytes and reads the size from its header without decoding.
// Each branch first checks that the bytes it reads directly are present. No value means the format
// is unknown or its header could not be read.
std::optional<std::pair<std::uint64_t, std::uint64_t>> pictureSize(std::string_view s) {
    if (s.size() >= 24 && s.substr(0, 8) == "\x89PNG\r\n\x1a\n")
        return std::make_pair(be32(s, 16), be32(s, 20));
    if (s.size() >= 6 && (s.substr(0, 6) == "GIF87a" || s.substr(0, 6) == "GIF89a")) return gifSize(s);
    if (s.size() >= 3 && s.substr(0, 3) == "\xFF\xD8\xFF") return jpegSize(s);
    if (s.size() >= 26 && s.substr(0, 2) == "BM") {
        // A header length of 12 marks the old BMP form with 16-bit sides; the later forms have
        // 32-bit ones.
        if (le32(s, 14) == 12) return std::make_pair(le16(s, 18), le16(s, 20));
        // A negative height means the rows run top to bottom, so its magnitude is the size. It is
        // widened before negation because the lowest 32-bit value has no positive counterpart.
        const auto h = static_cast<std::int32_t>(le32(s, 22));
        return std::make_pair(le32(s, 18),
                              static_cast<std::uint64_t>(h < 0 ? -static_cast<std::int64_t>(h) : h));
    }
    if (s.size() >= 16 && s.substr(0, 4) == "RIFF" && s.substr(8, 4) == "WEBP") return webpSize(s);
    if (s.size() >= 14 && s.substr(0, 4) == "qoif") return std::make_pair(be32(s, 4), be32(s, 8));
    if (s.size() >= 3 && s[0] == 'P' && s[1] >= '1' && s[1] <= '7' &&
        std::isspace(static_cast<unsigned char>(s[2])))
        return pnmSize(s);
    return std::nullopt;
}

// Everything one running transfer owns. It stays at one heap address, since libcurl holds pointers
// to the sink, the error buffer and the request body. The handle must be taken off the multi
// handle before this is destroyed.
struct Downloads::Transfer {
    Job job;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    Sink sink;
    DownloadResult result;
    std::filesystem::path part;
    char errors[CURL_ERROR_SIZE] = {0};
    ~Transfer() {
        if (headers) curl_slist_free_all(headers);
        if (easy) curl_easy_cleanup(easy);
        if (sink.file) std::fclose(sink.file);
    }
};

Downloads::Downloads(Platform& platform) : platform_(platform), alive_(std::make_shared<bool>(true)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    curl_multi_setopt(static_cast<CURLM*>(multi_), CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerHost);
    // Started last, because run() uses the multi handle at once.
    worker_ = std::thread([this] { run(); });
}

Downloads::~Downloads() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Jobs not yet started are dropped here, and their callbacks do not run.
        jobs_.clear();
    }
    *alive_ = false;
    // Ends the worker's poll early. The join has to follow before the multi handle is cleaned up,
    // since the worker uses it until it returns.
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    if (worker_.joinable()) worker_.join();
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void Downloads::download(const std::string& url, const std::filesystem::path& file, Done done,
                         DownloadOptions options) {
    const UrlParts parts = splitUrl(url);
    platform_.reportCall("network", "GET", Table::record({{"host", parts.host}, {"path", parts.path}}));
    Job job;
    job.url = url;
    job.file = file;
    job.done = std::move(done);
    job.options = std::move(options);
    enqueue(std::move(job));
}

void Downloads::enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        // The cap in force now goes with the job, so a later change affects only later requests.
        job.maxBytes = maxBytes_;
        job.order = nextOrder_++;
        jobs_.push_back(std::move(job));
        // Counted under the same lock as the push, so settle() cannot find a queued job and a
        // count of zero together.
        ++inFlight_;
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

// With no file named, start() sends the reply into the result's `body`.
void Downloads::request(const std::string& url, Done done) {
    const UrlParts parts = splitUrl(url);
    platform_.reportCall("network", "GET", Table::record({{"host", parts.host}, {"path", parts.path}}));
    Job job;
    job.url = url;
    job.done = std::move(done);
    enqueue(std::move(job));
}

void Downloads::send(HttpRequest request, Done done) {
    const UrlParts parts = splitUrl(request.url);
    platform_.reportCall("network", request.method,
                         Table::record({{"host", parts.host}, {"path", parts.path}}));
    Job job;
    job.url = std::move(request.url);
    job.done = std::move(done);
    job.method = std::move(request.method);
    job.headers = std::move(request.headers);
    job.body = std::move(request.body);
    enqueue(std::move(job));
}

void Downloads::run() {
    auto* multi = static_cast<CURLM*>(multi_);
    // Owns the running transfers, keyed by the handle libcurl reports back. Only the worker
    // touches it, so it needs no lock.
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    while (true) {
        std::deque<Job> arrived;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            // Takes the whole queue in one swap, so starting transfers does not hold up callers
            // waiting for the lock.
            arrived.swap(jobs_);
        }
        for (Job& job : arrived) {
            DownloadResult failed;
            failed.url = job.url;
            if (abandoning_) {
                failed.error = "not answered in time";
                failed.timedOut = true;
                // A job that arrives while settle() is giving up still has to be completed, or the
                // count it waits on would not reach zero.
                complete(std::move(job), std::move(failed));
                continue;
            }
            auto t = start(job, failed);
            if (!t) {
                complete(std::move(job), std::move(failed));
                continue;
            }
            curl_multi_add_handle(multi, t->easy);
            running.emplace(t->easy, std::move(t));
        }
        // Past the wait of a headless frame every transfer ends at once, the ones that
        // libcurl still holds back for a busy host included.
        if (abandoning_ && !running.empty()) {
            for (auto& [easy, t] : running) {
                curl_multi_remove_handle(multi, easy);
                DownloadResult result = finish(*t, CURLE_ABORTED_BY_CALLBACK);
                complete(std::move(t->job), std::move(result));
            }
            running.clear();
        }
        int active = 0;
        curl_multi_perform(multi, &active);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = running.find(msg->easy_handle);
            if (it == running.end()) continue;
            // Copied out now, because the message is no longer valid once its handle is removed
            // from the multi handle.
            const CURLcode code = msg->data.result;
            std::unique_ptr<Transfer> t = std::move(it->second);
            running.erase(it);
            curl_multi_remove_handle(multi, t->easy);
            DownloadResult result = finish(*t, code);
            complete(std::move(t->job), std::move(result));
        }
        // Sleeps until there is socket activity, a wakeup from another thread, or 200 ms have
        // passed.
        curl_multi_poll(multi, nullptr, 0, 200, nullptr);
    }
    // Shutdown only: the remaining transfers are detached and their partial files deleted, without
    // completing them or calling back.
    for (auto& [easy, t] : running) curl_multi_remove_handle(multi, easy);
    for (auto& [easy, t] : running) {
        std::error_code ec;
        if (!t->part.empty()) {
            if (t->sink.file) std::fclose(t->sink.file);
            // Cleared so that the Transfer's destructor does not close the file a second time.
            t->sink.file = nullptr;
            std::filesystem::remove(t->part, ec);
        }
    }
}

// Runs on the worker thread. It stores the result and lowers the count in one locked step, so
// whoever sees the count at zero will also find the results waiting.
void Downloads::complete(Job job, DownloadResult result) {
    {
        std::lock_guard lock(mutex_);
        finished_.push_back({job.order, std::move(job.done), std::move(result)});
        --inFlight_;
    }
    // The platform outlives this object only while `alive` says so.
    auto alive = alive_;
    // One task is posted per result, but the first to run delivers all that are waiting; the
    // others then find an empty list.
    platform_.postToMainThread([alive, this] {
        if (*alive) deliverFinished();
    });
    idle_.notify_all();
}

void Downloads::deliverFinished() {
    std::vector<Finished> ready;
    {
        std::lock_guard lock(mutex_);
        // Swapped out so that the lock is free while callbacks run; a callback that starts another
        // download needs that lock itself.
        ready.swap(finished_);
    }
    // Restores the order of asking within this batch, as transfers end in any order. A slower,
    // earlier request may still arrive in a later batch.
    std::stable_sort(ready.begin(), ready.end(),
                     [](const Finished& a, const Finished& b) { return a.order < b.order; });
    for (auto& f : ready) {
        if (!*alive_) return;
        if (f.result.badPicture)
            platform_.console().print("Downloads: a picture was refused: " + f.result.error);
        if (f.done) f.done(f.result);
    }
}

// Blocks until nothing is in flight, or makes the worker abandon what is left. It only waits for
// results to be queued; the callbacks still need the posted task to run. False means the limit
// passed, even if everything then ended promptly.
bool Downloads::settle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (idle_.wait_for(lock, limit, [&] { return inFlight_ == 0; })) return true;
    abandoning_ = true;
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    // Waiting releases the mutex, which complete() needs in order to lower the count.
    idle_.wait_for(lock, std::chrono::seconds(5), [&] { return inFlight_ == 0; });
    // Reset so that downloads asked for later run normally.
    abandoning_ = false;
    return false;
}

// Builds a ready but not yet running transfer from the job. On failure it returns null, moves the
// job back into `asked` so that its callback can still be answered, and puts the reason in
// `failed`.
std::unique_ptr<Downloads::Transfer> Downloads::start(Job& asked, DownloadResult& failed) {
    auto t = std::make_unique<Transfer>();
    t->job = std::move(asked);
    const Job& job = t->job;  // libcurl keeps pointers into it (the body) until the end
    t->result.url = job.url;
    t->easy = curl_easy_init();
    if (!t->easy) {
        asked = std::move(t->job);
        failed.error = "could not start a transfer";
        return nullptr;
    }
    Sink& sink = t->sink;
    sink.stopping = &stopping_;
    sink.abandoning = &abandoning_;
    sink.maxBytes = job.maxBytes;
    // A plain pointer suffices, as the job's options keep the budget alive for as long as the
    // transfer exists.
    sink.budget = job.options.budget.get();
    if (!job.file.empty()) {
        std::error_code ec;
        // An error here is left to the fopen below, which fails if the folder is missing.
        std::filesystem::create_directories(job.file.parent_path(), ec);
        // Two downloads into one file (a menu opened twice) each write a part of their own.
        t->part = job.file.string() + "." + std::to_string(job.order) + ".part";
        sink.file = std::fopen(t->part.c_str(), "wb");
        if (!sink.file) {
            failed.error = "could not write " + t->part.string();
            t->part.clear();
            asked = std::move(t->job);
            return nullptr;
        }
    } else {
        sink.body = &t->result.body;
    }
    CURL* curl = t->easy;
    curl_easy_setopt(curl, CURLOPT_URL, job.url.c_str());
    // Both lists matter: the first covers the address itself, the second whatever a redirect leads
    // to.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
    // Keeps libcurl from using signals for its timeouts, which does not go well with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, t->errors);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
    // Progress calls are off by default; without this line progress() would not run and a stalled
    // transfer could not be stopped through it.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // A reply that announces more than the cap is refused before its body comes.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::uint64_t>(job.maxBytes, INT64_MAX)));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header);
    sink.headers = &t->result.headers;
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
    for (const auto& [name, value] : job.headers)
        t->headers = curl_slist_append(t->headers, (name + ": " + value).c_str());
    if (job.method == "POST" || job.method == "PUT" || !job.body.empty()) {
        // libcurl does not copy this data, so it must point into the Transfer's own job. The size
        // is given separately, so a body may contain null bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, job.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.body.size()));
        // A body of our own must not be turned into a GET by a redirect.
        curl_easy_setopt(curl, CURLOPT_POSTREDIR, CURL_REDIR_POST_ALL);
        if (job.method == "POST") {
            // libcurl otherwise adds a form content type the caller did not ask for.
            if (std::none_of(job.headers.begin(), job.headers.end(),
                             [](const auto& h) { return h.first == "Content-Type"; }))
                t->headers = curl_slist_append(t->headers, "Content-Type:");
        }
    }
    // Only the method's name changes; for a PUT the body still travels through the POST fields
    // above.
    if (job.method != "GET" && job.method != "POST")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, job.method.c_str());
    // "Expect: 100-continue" would make every upload wait for a server that may not answer it.
    if (!job.body.empty()) t->headers = curl_slist_append(t->headers, "Expect:");
    if (t->headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, t->headers);
    return t;
}

// Turns an ended transfer into its result. The causes are tested from the most specific to the
// most general, since a cap that stops a transfer also shows up as a plain libcurl error. Only a
// reply that passes every test keeps its body or its file.
DownloadResult Downloads::finish(Transfer& t, int status) {
    const auto code = static_cast<CURLcode>(status);
    const Job& job = t.job;
    DownloadResult result = std::move(t.result);
    Sink& sink = t.sink;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &result.status);
    // Closing flushes the buffered bytes, which must reach the disk before headOf() reads the part
    // and before it is renamed.
    if (sink.file) std::fclose(sink.file);
    sink.file = nullptr;

    // Tested first: a refused budget makes the callback abort, and libcurl's own message would
    // only speak of a failed write.
    if (sink.overBudget) {
        result.tooLarge = true;
        result.body.clear();
        result.error = "the downloads sharing this one's cap passed it";
    } else if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.tooLarge = true;
        result.body.clear();
        result.error =
            "the reply is larger than the download cap of " + std::to_string(job.maxBytes) + " bytes";
    } else if (code != CURLE_OK && abandoning_) {
        result.error = "not answered in time";
        result.timedOut = true;
    } else if (code != CURLE_OK) {
        result.timedOut = code == CURLE_OPERATION_TIMEDOUT;
        // The error buffer has the more precise text when libcurl filled it; otherwise the general
        // text for the code is used.
        result.error = t.errors[0] ? t.errors : curl_easy_strerror(code);
    } else if (result.status >= 400) {
        result.error = "HTTP status " + std::to_string(result.status);
    } else {
        result.ok = true;
    }
    if (result.ok) {
        // The size check runs on every good reply, whether or not the caller asked for a picture;
        // 64 KiB of it is looked at in either case.
        const std::string head = t.part.empty() ? result.body.substr(0, 64 * 1024) : headOf(t.part);
        const auto size = pictureSize(head);
        // A single side can be within its limit while the area is not, so both are tested.
        if (size && (size->first > kMaxPictureSide || size->second > kMaxPictureSide ||
                     size->first * size->second > kMaxPicturePixels)) {
            result.ok = false;
            result.badPicture = true;
            result.error = std::to_string(size->first) + " x " + std::to_string(size->second) +
                           " pixels is more than a picture may have (" + std::to_string(kMaxPictureSide) +
                           " a side, " + std::to_string(kMaxPicturePixels) + " in all)";
        } else if (!size && job.options.picture) {
            result.ok = false;
            result.badPicture = true;
            result.error = "the reply is not a picture of a known format";
        }
        if (!result.ok) result.body.clear();
    }
    if (!t.part.empty() && result.ok) {
        std::error_code ec;
        // The part lies in the same folder as its target, so this is a plain rename, and the
        // target's name never shows a half-written file.
        std::filesystem::rename(t.part, job.file, ec);
        if (ec) {
            result.ok = false;
            result.error = "could not write " + job.file.string() + ": " + ec.message();
        }
    }
    // Bytes that do not stay give their share of a common cap back.
    sink.giveBack(result.ok ? sink.written : 0);
    // On success the part has already become the target file; on failure it is deleted, so no
    // ".part" is left behind.
    if (!t.part.empty()) {
        std::error_code ec;
        if (result.ok)
            result.file = job.file;
        else
            std::filesystem::remove(t.part, ec);
    }
    return result;
}

// A short cause drawn from the flags, tested in order of precision. The detailed libcurl text
// stays in `error` and is passed on only for size and picture refusals.
std::string DownloadResult::reason() const {
    if (ok) return "answered";
    if (tooLarge || badPicture) return error;
    if (timedOut) return "no answer in time";
    if (status >= 400) return "HTTP status " + std::to_string(status);
    // The status stays 0 when no HTTP answer came at all, while a lower status with a failure
    // means the reply began and did not finish.
    if (status == 0) return "no connection";
    return "the transfer broke off";
}

// Form-style encoding for a query value: "a b&c" becomes "a+b%26c". A literal "+" becomes "%2B",
// so it is not confused with a space.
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
            // The high four bits give the first digit and the low four the second; the loop
            // variable is unsigned, so the index stays within 0 to 15.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string Downloads::safeFileName(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // A dot is kept except at the start, so ".." becomes "%2E." and cannot name the parent
        // folder. Slashes are encoded too: "a/b" becomes "a%2Fb".
        if (std::isalnum(c) || c == '-' || c == '_' || c == '+' || (c == '.' && !out.empty())) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // Empty text still has to give a usable name.
    if (out.empty()) out = "_";
    if (out.size() > 200) out.resize(200);  // file systems cap names near 255 bytes
    return out;
}

}  // namespace kovira::platform
