#pragma once
// Web downloads: libcurl's multi interface on one worker thread, so every transfer runs
// at once and a slow host holds up nothing but its own replies. Completions are handed
// back on the main thread at the MainThread frame stage, those finished by then in the
// order they were asked for (a headless frame waits for all, so its replies always come
// in request order). Only http and https are fetched; a download writes
// "<file>.<n>.part" and renames it into place, so a broken transfer never leaves a
// half-written file under the real name. Every reply is capped in size (a few MB by
// default): one that goes past the cap is stopped and reported, and its partial file
// deleted.
//
// `send` makes any request (GET, POST, PUT …) with its own headers and body, and gives
// the response headers with the body, on the same worker; its reply too arrives on the
// main thread. Every download and request is reported to the platform's call observer as
// service "network", the method as operation, with the host and path only: queries and
// headers carry tokens and signatures, and the trace keeps none of them.
//
// A body whose first bytes are a picture's header (PNG, JPEG, GIF, BMP, WebP, PNM, QOI)
// is refused when that header announces more than kMaxPictureSide on a side or more than
// kMaxPicturePixels, before anything decodes it; a download asked for as a picture is
// refused too when its header is none of those.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kovira::platform {

class Platform;

struct DownloadResult {
    bool ok = false;        ///< transferred with an HTTP status below 400
    long status = 0;        ///< HTTP status, 0 when no answer came
    bool tooLarge = false;  ///< stopped because the reply went past the size cap
    std::string error;      ///< why it failed, empty when ok
    std::string url;
    std::filesystem::path file;  ///< where the body was written (download) or empty
    std::string body;            ///< the body (request) or empty
    /// The response's headers, names in lower case (the last answer's, after redirects).
    std::map<std::string, std::string> headers;
    /// Refused after the transfer: a picture too large to decode, or no picture.
    bool badPicture = false;
    /// No complete answer in time (libcurl's timeouts, or a headless frame's wait).
    bool timedOut = false;
    /// Why it failed in a few words, for the console: never a body, address or header.
    std::string reason() const;
};

/// Limits of one download beyond the size cap.
struct DownloadOptions {
    /// The body must be a picture of a known format within the size limits.
    bool picture = false;
    /// Bytes this download and the others sharing the counter may still write; a transfer
    /// that would pass it fails as `tooLarge` and gives its bytes back. Null: no shared cap.
    std::shared_ptr<std::atomic<std::int64_t>> budget;
};

/// The width and height a picture's header announces, for the formats named above;
/// nothing when `head` (the file's first bytes, 64 KiB are plenty) is none of them.
std::optional<std::pair<std::uint64_t, std::uint64_t>> pictureSize(std::string_view head);

/// A request for `Downloads::send`.
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    /// Request headers in the order they are sent (name, value).
    std::vector<std::pair<std::string, std::string>> headers;
    /// The request body (POST, PUT); sent as it is.
    std::string body;
};

class Downloads {
  public:
    explicit Downloads(Platform& platform);
    /// Stops the worker; transfers still running are aborted and never completed.
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    /// The size cap of one reply unless set otherwise: 4 MiB.
    static constexpr std::uint64_t kDefaultMaxBytes = 4ull * 1024 * 1024;
    /// Caps every later transfer at `bytes` of body. A reply that announces more, or
    /// delivers more, is stopped there: a download's partial file is deleted and the
    /// result says `tooLarge`, with the cap in its error.
    void setMaxBytes(std::uint64_t bytes) { maxBytes_ = bytes; }
    std::uint64_t maxBytes() const { return maxBytes_; }

    /// The largest picture side and pixel count a downloaded picture may announce.
    static constexpr std::uint64_t kMaxPictureSide = 4096;
    static constexpr std::uint64_t kMaxPicturePixels = 16ull * 1024 * 1024;
    /// libcurl's limits: to connect, and for the whole transfer.
    static constexpr long kConnectTimeoutSeconds = 5;
    static constexpr long kTransferTimeoutSeconds = 30;
    /// Connections open at once to one host; further transfers to it wait their turn.
    static constexpr long kConnectionsPerHost = 6;

    using Done = std::function<void(const DownloadResult&)>;
    /// GETs `url` into `file` and calls `done` on the main thread.
    void download(const std::string& url, const std::filesystem::path& file, Done done,
                  DownloadOptions options = {});
    /// GETs `url` into memory and calls `done` on the main thread.
    void request(const std::string& url, Done done);
    /// Sends `request` and calls `done` on the main thread with the status, body and
    /// response headers.
    void send(HttpRequest request, Done done);

    /// Waits (real time) until no transfer is in flight, at most `limit`. Past that the
    /// transfers still running or queued are abandoned: each completes as failed with
    /// "not answered in time" (handed back like any reply). Gives false then. The
    /// headless back end calls this at the start and the end of every frame, so a reply
    /// always arrives at the first frame stage after its request and runs repeat exactly.
    bool settle(std::chrono::milliseconds limit);

    /// Percent-encodes a query value, blanks as "+".
    static std::string encodeQuery(const std::string& text);
    /// A file name made of any text: letters, digits, '-', '_', '+' and '.' stay, every
    /// other byte becomes %XX, so no text can name a path outside its folder.
    static std::string safeFileName(const std::string& text);

  private:
    struct Transfer;
    struct Job {
        std::uint64_t order = 0;  // when it was asked for
        DownloadOptions options;
        std::string url;
        std::filesystem::path file;  // empty: keep the body in memory
        Done done;
        std::uint64_t maxBytes = kDefaultMaxBytes;  // the cap when it was asked for
        std::string method = "GET";
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };
    /// Queues `job` for the worker under the transfer cap of now.
    void enqueue(Job job);
    void run();
    /// Sets up the transfer of `job`; null with `failed` filled when it cannot start.
    std::unique_ptr<Transfer> start(Job& job, DownloadResult& failed);
    DownloadResult finish(Transfer& t, int code);
    /// Hands `result` to the main thread's queue of finished replies.
    void complete(Job job, DownloadResult result);
    /// On the main thread: calls the finished replies' `done`, oldest request first.
    void deliverFinished();

    Platform& platform_;
    std::mutex mutex_;
    std::deque<Job> jobs_;
    struct Finished {
        std::uint64_t order;
        Done done;
        DownloadResult result;
    };
    std::vector<Finished> finished_;  // guarded by mutex_
    std::uint64_t nextOrder_ = 0;     // guarded by mutex_
    void* multi_ = nullptr;           // the CURLM handle
    std::atomic<bool> stopping_{false};
    std::atomic<bool> abandoning_{false};
    std::condition_variable idle_;
    std::size_t inFlight_ = 0;  // guarded by mutex_
    std::atomic<std::uint64_t> maxBytes_{kDefaultMaxBytes};
    std::shared_ptr<bool> alive_;
    std::thread worker_;
};

}  // namespace kovira::platform
