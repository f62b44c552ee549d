#pragma once
// The title scene's chart download (only with DROPBOX set): every track's chart
// ("<name>.json") is asked of the Dropbox client, one pending download each. An answer
// with status 200 is decoded, and written with the data store's save under the file
// name that its "x-dropbox-metadata" header's `path` gives, without the leading "/", in
// the documents folder. Every answer, good or not, takes one from the pending count; a
// transfer that failed (an error status, the size cap, a timeout, no connection) is
// said to have failed, with its short reason.
//
// The name comes from the network, so it is written only when it is a plain file name
// that is the chart file of a track of the list ("density.json"): a name with "..", a
// further "/" or "\", a NUL, a drive letter, or any other name (the data file, the
// game service's file) is refused with a console line and nothing is written. Only a
// body the chart loader accepts is written.
//
// While downloads are pending, a scene change is held (`holdChange`, on STAGE.change)
// and looked at again every 1000 ms; it goes on once the last answer is in.
//
// Pending answers and the re-check timer keep the download alive after the scene that
// started it is gone, but nothing reaches a game that is gone: an answer that comes
// after the runtime is dropped, and the timer then ends itself.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/Downloads.hpp"
#include "platform/Scoped.hpp"
#include "platform/Timers.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::io {
class Dropbox;
}

namespace kovira::scene::title {

class ChartDownload : public std::enable_shared_from_this<ChartDownload> {
  public:
    /// How often a held change looks again, ms.
    static constexpr double kRecheckMs = 1000;

    /// Asks `dropbox` for every track's chart of "model/songs.json".
    static std::shared_ptr<ChartDownload> start(core::Runtime& rt, io::Dropbox& dropbox);

    /// Downloads not answered yet.
    int pending() const { return pending_; }
    /// Files written so far, by name.
    const std::set<std::string>& written() const { return written_; }
    /// Holds the stage's change while downloads are pending and lets it go on once none
    /// is (call it while STAGE.change is delivered). Nothing when none is pending.
    void holdChange();

    /// The file name that a metadata `path` names when it may be written: `path` without
    /// its leading "/", one of `allowed`; absent (with `why` set) otherwise.
    static std::optional<std::string> chartFileName(const std::string& path,
                                                    const std::set<std::string>& allowed,
                                                    std::string* why = nullptr);

  private:
    explicit ChartDownload(core::Runtime& rt);
    void answer(const std::string& file, const platform::DownloadResult& result);

    core::Runtime& rt_;
    std::weak_ptr<const void> game_;  // the runtime's namespace: gone with the game
    int pending_ = 0;
    std::set<std::string> chartNames_;
    std::set<std::string> written_;
    platform::Scoped recheck_;
};

}  // namespace kovira::scene::title
