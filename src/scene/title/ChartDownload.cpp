/*
 * Fetches the songs' chart files from Dropbox and saves the ones that pass the checks. start()
 * takes the expected names from model/songs.json and sends one request for each; every answer that
 * arrives while the game lives goes to answer(), which counts it off pending_, then checks
 * transfer, status, path and chart in turn. The request callbacks share ownership of the download,
 * so it outlives the scene that began it. holdChange() pauses the stage's change until pending_ is
 * down to zero.
 */
#include "scene/title/ChartDownload.hpp"

#include <cctype>

#include "core/Data.hpp"
#include "core/Runtime.hpp"
#include "io/Dropbox.hpp"
#include "io/Resources.hpp"
#include "platform/Platform.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/game/Chart.hpp"
#include "value/Json.hpp"

namespace kovira::scene::title {

namespace {

constexpr const char* kMetadataHeader = "x-dropbox-metadata";

// Malformed text gives an empty Value, so a broken metadata header is handled like a missing one.
Value decoded(const std::string& text) {
    try {
        return parseJson(text);
    } catch (const JsonError&) {
        return {};
    }
}

}  // namespace

// Turns "/Song.json" into "Song.json" if that name is in allowed. The shape tests come before the
// lookup, so they bind even a name that the song list itself supplies. why may be null and is
// written only on refusal.
std::optional<std::string> ChartDownload::chartFileName(const std::string& path,
                                                        const std::set<std::string>& allowed,
                                                        std::string* why) {
    auto refuse = [why](const char* reason) -> std::optional<std::string> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (path.empty() || path[0] != '/') return refuse("it does not begin with \"/\"");
    const std::string name = path.substr(1);
    if (name.empty()) return refuse("it names no file");
    if (name.find('\0') != std::string::npos) return refuse("it holds a NUL");
    if (name.find("..") != std::string::npos) return refuse("it holds \"..\"");
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return refuse("it names a folder");
    // The cast matters: isalpha() is undefined for a negative char, which a non-ASCII byte can be.
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return refuse("it names a drive");
    if (!allowed.count(name)) return refuse("it is not the chart file of a track");
    return name;
}

ChartDownload::ChartDownload(core::Runtime& rt) : rt_(rt), game_(rt.u()) {}

std::shared_ptr<ChartDownload> ChartDownload::start(core::Runtime& rt, io::Dropbox& dropbox) {
    std::shared_ptr<ChartDownload> download(new ChartDownload(rt));
    const Value list = io::load(rt, "model/songs.json");
    std::vector<std::string> files;
    if (auto songs = list.get("songs").table())
        for (std::size_t i = 1; i <= songs->length(); ++i)
            if (const Value name = songs->at(i).get("name"); name.isText())
                files.push_back(name.asText() + ".json");
    // Names and count are set before the first request, so even an answer that came during the
    // loop would find them ready.
    download->chartNames_.insert(files.begin(), files.end());
    // Counts the requests, not the distinct names: a name listed twice is asked for twice and
    // answered twice.
    download->pending_ = static_cast<int>(files.size());
    for (const auto& file : files)
        // The answer keeps the download's state alive, whether the scene is still there or
        // not; one that comes after the game is gone is dropped.
        dropbox.getFile(file, [download, file](const platform::DownloadResult& result) {
            if (!download->game_.expired()) download->answer(file, result);
        });
    return download;
}

void ChartDownload::answer(const std::string& file, const platform::DownloadResult& result) {
    // Counted before any early return; a failed answer left uncounted would keep holdChange()
    // waiting for good.
    --pending_;
    if (!result.ok) {
        // Said as what it is, a transfer that broke (never the address: it holds the
        // signed query), not as a chart that failed its checks.
        rt_.print("Chart download: the transfer of " + file + " failed (" + result.reason() + ")");
        return;
    }
    if (result.status != 200) return;
    const Value chart = decoded(result.body);
    const auto header = result.headers.find(kMetadataHeader);
    const Value metadata = header == result.headers.end() ? Value() : decoded(header->second);
    const Value path = metadata.get("path");
    if (!path.isText()) {
        rt_.print("Chart download: an answer without a metadata path was not written");
        return;
    }
    std::string why;
    // The file name comes from the answer's metadata, not from the request, and may be any of the
    // expected names.
    const auto name = chartFileName(path.asText(), chartNames_, &why);
    if (!name) {
        rt_.print("Chart download: refused to write a chart under the path " + writeJson(path) + ": " + why);
        return;
    }
    try {
        // Called only for the ChartError it throws on a bad chart; the result is dropped.
        game::Chart::fromValue(chart, *name);
    } catch (const game::ChartError& e) {
        rt_.print(std::string("Chart download: not written, ") + e.what());
        return;
    }
    auto data = rt_.module<core::Data>("Data");
    // A name enters written_ only when the save reports success.
    if (data && data->save(chart.table(), *name)) written_.insert(*name);
}

void ChartDownload::holdChange() {
    // A running timer means the change is already held, so each pause is matched by one resume.
    if (pending_ <= 0 || recheck_) return;
    auto stage = plugin::stage::Stage::published(rt_);
    if (!stage) return;
    stage->pauseChange();
    // The timer keeps the download while the change is held (the scene that started it
    // is gone by then), but never past the game: then it only ends itself.
    auto self = shared_from_this();
    // The timer's callback and the download hold each other; resetting recheck_ breaks that cycle
    // on both ways out.
    recheck_ = rt_.platform().startTimer(
        kRecheckMs,
        [self](int) {
            if (self->game_.expired()) {
                self->recheck_.reset();
                return;
            }
            if (self->pending_ > 0) return;
            self->recheck_.reset();
            if (auto stage = plugin::stage::Stage::published(self->rt_)) stage->resumeChange();
        },
        0);
}

}  // namespace kovira::scene::title
