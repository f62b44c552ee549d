/*
 * Runs the chart download against a local HTTP server that plays the Dropbox content host, with a
 * headless game on the receiving side. A download starts one request for each of six tracks, takes
 * the file name from the reply's metadata header, and writes the body to the documents folder only
 * if the name and the chart both pass. While replies are pending, a scene change can be held and
 * is looked at again on a timer. The tests steer this through the server's answers and a gate on
 * one reply, then check the files, the console and the chart loader's choice.
 */
#include "scene/title/ChartDownload.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "io/Dropbox.hpp"
#include "platform/HeadlessBackend.hpp"
#include "plugin/Stage/StageSupport.hpp"
#include "scene/game/Chart.hpp"
#include "support/HttpStandIn.hpp"
#include "support/NetworkSupport.hpp"
#include "value/Json.hpp"

using namespace kovira;
using scene::title::ChartDownload;
using test::StandInReply;
using test::StandInRequest;

namespace {

// The tracks the download is expected to ask for, each as a file with ".json" added.
const std::vector<std::string> kTracks = {"density",  "flux",     "intensity",
                                          "spectrum", "radiance", "luminance"};

// The chart from the game's own resources, used both as the server's default reply and as the
// expected value.
std::string shippedChart(const std::string& name) {
    return test::readFile(test::resourceDir() / "model" / "songs" / (name + ".json"));
}

// A small chart the loader accepts, told apart from the shipped ones by its two sections.
std::string smallChart(const std::string& layout) {
    // The sections start at "0" and "16", and the second is empty. The tests recognise this chart
    // by its count of two, since the shipped density chart has more.
    return "{\"0\": [{\"beatLength\": \"quarter\", \"layout\": \"" + layout + "\"}], \"16\": []}";
}

// The path goes into the JSON text as it stands, so it must not need escaping. The test of refused
// paths builds its header itself for that reason.
std::vector<std::pair<std::string, std::string>> metadata(const std::string& path) {
    return {{"x-dropbox-metadata", "{\"path\": \"" + path + "\", \"rev\": \"1\"}"}};
}

/// The content host of a Dropbox account holding the six charts. `answer` decides each
/// reply; a request for `gated` waits until the test opens the gate.
struct ChartService {
    ChartService()
        : service([this](const StandInRequest& r) {
              const std::string prefix = "/1/files/sandbox/";
              // Any request without the fixture's token gets a 401, so a chart that arrives also
              // shows that its request carried the token. The & after "tok" makes the whole value
              // match, not just its beginning.
              if (r.path().rfind(prefix, 0) != 0 || r.query().find("oauth_token=tok&") == std::string::npos)
                  return StandInReply{401, "unsigned"};
              const std::string file = r.path().substr(prefix.size());
              // Drops the five characters of ".json": "density.json" becomes "density".
              const std::string name = file.substr(0, file.size() - 5);
              // Waits at most 1000 times 5 ms, about five seconds, so a gate that is never opened
              // cannot hang the server for good.
              if (name == gated)
                  for (int i = 0; i < 1000 && !open; ++i)
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
              // Taken after the gate, so a reply that is being held back does not block the
              // others.
              std::lock_guard lock(mutex);
              return answer ? answer(name) : StandInReply{200, shippedChart(name), metadata("/" + file)};
          }) {}
    std::mutex mutex;
    // When empty, each request gets its shipped chart under its own name.
    std::function<StandInReply(const std::string& name)> answer;
    std::string gated;
    // Atomic because the test sets it while the server's handler is polling it.
    std::atomic<bool> open{false};
    // Declared last, so it is built after the members its handler reads and is destroyed before
    // them.
    test::HttpStandIn service;
};

struct ChartDownloadFixture {
    explicit ChartDownloadFixture(const test::StageRuntime::Tweak& tweak = {})
        : stage(Table::record({{"defaultOrientation", "landscape"}}), test::threeByTwoDevice(), tweak) {
        auto& rt = stage.t.rt();
        // A gated chart's reply is held open across frames, as a slow network holds it:
        // frames must not wait for it.
        static_cast<platform::HeadlessBackend&>(stage.t.platform->backend())
            .setDownloadWait(std::chrono::milliseconds(0));
        rt.C()->set("DROPBOX", true);
        // The token stored here is the one ChartService looks for in each request's query.
        auto store = test::fakeCredentials(*stage.t.platform);
        (*store)["access_token"] = "tok";
        (*store)["access_token_secret"] = "toksecret";
        dropbox = std::make_shared<io::Dropbox>(
            rt, io::DropboxHosts{charts.service.host(), charts.service.host(), charts.service.host(), ""});
        dropbox->connect("appkey123456789", "appsecret123456", "sandbox");
    }
    bool wait(const std::function<bool()>& done) { return test::runUntil(*stage.t.platform, done); }
    const std::filesystem::path& docs() { return stage.t.docs.path(); }

    // The order matters: the server is built before the stage and the client and outlives both, so
    // they never point at a host that has gone.
    ChartService charts;
    test::StageRuntime stage;
    std::shared_ptr<io::Dropbox> dropbox;
};

// Two empty scenes, enough to have a scene change that can be held.
void addTwoScenes(core::ModuleTable& table, test::StageLog& log) {
    test::StageRuntime::addScene(table, log, "one", [] { return Table::make(); });
    test::StageRuntime::addScene(table, log, "two", [] { return Table::make(); });
}

}  // namespace

TEST(ChartDownload, FetchesTheSixChartsWritesThemUnderTheirMetadataNamesAndHoldsTheSceneChange) {
    ChartDownloadFixture f(addTwoScenes);
    // density and radiance come back under each other's names: the metadata decides.
    f.charts.answer = [](const std::string& name) {
        if (name == "density") return StandInReply{200, smallChart("halves"), metadata("/radiance.json")};
        if (name == "radiance") return StandInReply{200, smallChart("flood"), metadata("/density.json")};
        return StandInReply{200, shippedChart(name), metadata("/" + name + ".json")};
    };
    // One reply is kept back, which gives a steady state with five charts done and one pending.
    f.charts.gated = "luminance";
    f.stage.stage->renderScene("one");

    auto download = ChartDownload::start(f.stage.t.rt(), *f.dropbox);
    // All six count as pending as soon as start() returns, before any reply can have been handled.
    EXPECT_EQ(download->pending(), 6);
    ASSERT_TRUE(f.wait([&] { return download->pending() == 1; })) << f.stage.t.console();

    // The title's STAGE.change holds the change while a chart is still coming.
    f.stage.dispatcher().listen(f.stage.t.rt().constant("STAGE"), [&](const TableRef& e) {
        // The hold has to be asked for during the change phase, while the stage can still wait
        // with the new scene.
        if (e->get("phase") == Value("change")) download->holdChange();
    });
    f.stage.stage->renderScene("two");
    EXPECT_TRUE(f.stage.stage->changeHeld());
    f.stage.t.platform->run(240);  // four seconds: looked at four times, still held
    EXPECT_TRUE(f.stage.stage->changeHeld());
    EXPECT_EQ(download->pending(), 1);

    f.charts.open = true;
    ASSERT_TRUE(f.wait([&] { return download->pending() == 0; }));
    const double answered = f.stage.t.platform->now();
    ASSERT_TRUE(f.wait([&] { return !f.stage.stage->changeHeld(); }));
    // The hold is looked at again only every kRecheckMs, so the change may go on that much after
    // the last answer, plus 17 ms for one frame.
    EXPECT_LE(f.stage.t.platform->now() - answered, ChartDownload::kRecheckMs + 17);
    // The held change is carried through and not dropped: the second scene is told that it is
    // ready.
    EXPECT_NE(
        std::find(f.stage.log.events.begin(), f.stage.log.events.end(), "com.kovira.scene.two hears ready"),
        f.stage.log.events.end());

    // One request per track, each signed; six files under the metadata names.
    const auto requests = f.charts.service.requests();
    ASSERT_EQ(requests.size(), 6u);
    // Replies and requests may come in any order, so the paths are compared as a set.
    std::set<std::string> asked;
    for (const auto& r : requests) asked.insert(r.path());
    for (const auto& track : kTracks) {
        EXPECT_TRUE(asked.count("/1/files/sandbox/" + track + ".json")) << track;
        EXPECT_TRUE(std::filesystem::exists(f.docs() / (track + ".json"))) << track;
    }
    EXPECT_EQ(download->written().size(), 6u);
    // Both texts are parsed and written again before they are compared, so a difference in spacing
    // does not count.
    auto same = [](const std::string& a, const std::string& b) {
        return writeJson(parseJson(a)) == writeJson(parseJson(b));
    };
    // The body asked for as density was labelled radiance, and the other way round, so each lies
    // under the name in its header.
    EXPECT_TRUE(same(test::readFile(f.docs() / "radiance.json"), smallChart("halves")));
    EXPECT_TRUE(same(test::readFile(f.docs() / "density.json"), smallChart("flood")));
    EXPECT_TRUE(same(test::readFile(f.docs() / "flux.json"), shippedChart("flux")));

    // With DROPBOX set the loader plays the fetched chart; without it, the shipped one.
    auto& rt = f.stage.t.rt();
    EXPECT_EQ(scene::game::Chart::load(rt, "density").sections().size(), 2u);
    const auto shipped =
        scene::game::Chart::fromValue(parseJson(shippedChart("density")), "density").sections().size();
    EXPECT_GT(shipped, 2u);
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the loader reads it.
    std::ofstream(f.docs() / "flux.json") << "{\"0\": [{\"beatLength\": \"no such length\"}], \"16\": []}";
    EXPECT_EQ(scene::game::Chart::load(rt, "flux").sections().size(),
              scene::game::Chart::fromValue(parseJson(shippedChart("flux")), "flux").sections().size())
        << "a broken fetched chart leaves the shipped one";
    // …and says so in one line, naming the fault.
    const std::string console = f.stage.t.console();
    const auto said = console.find("chart flux.json (fetched)");
    ASSERT_NE(said, std::string::npos) << console;
    EXPECT_NE(console.find("; playing the shipped chart", said), std::string::npos) << console;
    // Searches on from just past the first hit, so a second report of the same fault would fail
    // the test.
    EXPECT_EQ(console.find("chart flux.json (fetched)", said + 1), std::string::npos) << console;
}

TEST(ChartDownload, WithoutDropboxTheLoaderKeepsTheShippedChart) {
    test::TestRuntime t;
    t.loaded();
    t.rt().C()->set("DROPBOX", false);
    // The file is in place, so it is the flag alone that keeps the loader from it: two sections
    // would mean the fetched chart was used.
    std::ofstream(t.docs.path() / "density.json") << smallChart("halves");
    EXPECT_GT(scene::game::Chart::load(t.rt(), "density").sections().size(), 2u);
}

TEST(ChartDownload, OnlyAPlainChartNameInsideTheDocumentsFolderIsWrittenAndOnlyAChartTheLoaderTakes) {
    // The path is raw JSON, quotes included, so a case can also give something that is not a
    // string, such as 17. The second field is a piece of the reason expected in the console.
    struct Case {
        std::string metadataPath;  // as the header's JSON text gives it
        const char* why;
    };
    const std::vector<Case> refused = {
        {"\"/../../evil.json\"", "\"..\""},
        {"\"/..\"", "\"..\""},
        {"\"/songs/density.json\"", "folder"},
        {"\"/sub\\\\density.json\"", "folder"},
        {"\"/density.json\\u0000.txt\"", "NUL"},
        {"\"/C:evil.json\"", "drive"},
        {"\"density.json\"", "begin with"},
        {"\"/nuvaData\"", "not the chart file"},
        {"\"/gameService.json\"", "not the chart file"},
        {"\"/\"", "no file"},
        {"17", "metadata path"},
    };
    for (const auto& c : refused) {
        ChartDownloadFixture f;
        f.charts.answer = [&c](const std::string& name) {
            // The other five fail, so any file found afterwards could only have come from
            // density's reply.
            if (name != "density") return StandInReply{404, "{\"error\": \"not found\"}"};
            return StandInReply{
                200, shippedChart("density"), {{"x-dropbox-metadata", "{\"path\": " + c.metadataPath + "}"}}};
        };
        const auto outside = f.docs().parent_path() / "evil.json";
        auto download = ChartDownload::start(f.stage.t.rt(), *f.dropbox);
        ASSERT_TRUE(f.wait([&] { return download->pending() == 0; })) << c.metadataPath;
        EXPECT_TRUE(download->written().empty()) << c.metadataPath;
        EXPECT_FALSE(std::filesystem::exists(outside)) << c.metadataPath;
        std::size_t files = 0;
        // Searches subfolders too, so a file written one level down is found as well. The nuvaData
        // file is not counted; for the case that names it, the empty written() is the check.
        for (const auto& e : std::filesystem::recursive_directory_iterator(f.docs()))
            files += e.is_regular_file() && e.path().filename() != "nuvaData";
        EXPECT_EQ(files, 0u) << c.metadataPath;
        EXPECT_NE(f.stage.t.console().find(c.why), std::string::npos) << c.metadataPath << "\n"
                                                                      << f.stage.t.console();
    }

    // A body the chart loader refuses, under a good name, is not written either; failed
    // downloads only count as done.
    ChartDownloadFixture f;
    // One body is JSON but no chart, one is not JSON, and the rest fail with 503. All must still
    // count down to 0 pending, or a scene change would be held with nothing left to wait for.
    f.charts.answer = [](const std::string& name) {
        if (name == "flux") return StandInReply{200, "{\"0\": []}", metadata("/flux.json")};
        if (name == "spectrum") return StandInReply{200, "not json", metadata("/spectrum.json")};
        return StandInReply{503, "busy"};
    };
    auto download = ChartDownload::start(f.stage.t.rt(), *f.dropbox);
    ASSERT_TRUE(f.wait([&] { return download->pending() == 0; }));
    EXPECT_TRUE(download->written().empty());
    EXPECT_FALSE(std::filesystem::exists(f.docs() / "flux.json"));
    EXPECT_FALSE(std::filesystem::exists(f.docs() / "spectrum.json"));
    EXPECT_NE(f.stage.t.console().find("Chart download: not written"), std::string::npos);
    // Nothing pending: a scene change is not held.
    download->holdChange();
    EXPECT_FALSE(f.stage.stage->changeHeld());
}

TEST(ChartDownload, AFailedTransferIsSaidToHaveFailedNotToBeABadChart) {
    ChartDownloadFixture f;
    // The cap is below the size of the shipped density chart, so its transfer fails although the
    // server answers 200.
    f.stage.t.platform->downloads().setMaxBytes(64);
    f.charts.answer = [](const std::string& name) {
        if (name == "density") return StandInReply{200, shippedChart("density"), metadata("/density.json")};
        return StandInReply{503, "busy"};
    };
    auto download = ChartDownload::start(f.stage.t.rt(), *f.dropbox);
    ASSERT_TRUE(f.wait([&] { return download->pending() == 0; }));
    EXPECT_TRUE(download->written().empty());
    const std::string console = f.stage.t.console();
    EXPECT_NE(
        console.find("Chart download: the transfer of density.json failed (the reply is larger than the "
                     "download cap of 64 bytes)"),
        std::string::npos)
        << console;
    EXPECT_NE(console.find("Chart download: the transfer of flux.json failed (HTTP status 503)"),
              std::string::npos)
        << console;
    // The failed transfer must not be reported a second time as a fault in the chart's contents.
    EXPECT_EQ(console.find("section starts"), std::string::npos) << console;
    EXPECT_EQ(console.find("oauth"), std::string::npos) << "the address holds the signed query";
}

TEST(ChartDownload, ChartFileNamesAreCheckedAsPlainNamesOfTheTracks) {
    const std::set<std::string> allowed = {"density.json", "flux.json"};
    // The leading slash is required and taken off; what is left must be one of the allowed names.
    EXPECT_EQ(ChartDownload::chartFileName("/density.json", allowed), "density.json");
    // Each path differs from an allowed one by a folder step, an extra or missing slash, a NUL, a
    // drive, its case or its name. The explicit length of 11 matters: without it the string would
    // end at the NUL, and "/flux.json" would be accepted.
    for (const std::string& path : std::vector<std::string>{
             "/../density.json", "/a/../flux.json", "//density.json", "/density.json/",
             std::string("/flux.json\0", 11), std::string("/\0flux.json", 11), "/D:flux.json",
             "/c:\\flux.json", "flux.json", "", "/Density.json", "/other.json"})
        EXPECT_FALSE(ChartDownload::chartFileName(path, allowed)) << path;
}

TEST(ChartDownload, AnAnswerOrAReCheckAfterTheGameIsGoneReachesNothing) {
    ChartDownloadFixture f(addTwoScenes);
    f.charts.gated = "luminance";
    f.stage.stage->renderScene("one");
    auto download = ChartDownload::start(f.stage.t.rt(), *f.dropbox);
    ASSERT_TRUE(f.wait([&] { return download->pending() == 1; })) << f.stage.t.console();
    f.stage.dispatcher().listen(f.stage.t.rt().constant("STAGE"), [&](const TableRef& e) {
        if (e->get("phase") == Value("change")) download->holdChange();
    });
    f.stage.stage->renderScene("two");
    ASSERT_TRUE(f.stage.stage->changeHeld());

    // The game goes while the last chart is still coming and the change is held.
    std::weak_ptr<ChartDownload> weak = download;
    // From here only the pending answer and the timer keep the download alive. The listener above
    // refers to this same variable, so no scene change may follow.
    download.reset();
    f.dropbox.reset();
    f.stage.stage.reset();
    f.stage.display.reset();
    // The runtime goes last, after the client, the stage and the display. The platform stays,
    // since it has to deliver the late answer and run the timer.
    f.stage.t.runtime.reset();
    EXPECT_FALSE(weak.expired()) << "the pending answer and the re-check still hold it";

    // The answer comes, and the re-check timer fires: neither touches the gone game.
    f.charts.open = true;
    auto& p = *f.stage.t.platform;
    // Expiry shows that both callbacks have run or been dropped and have let go of the download;
    // the count of six shows that the last request did reach the server.
    ASSERT_TRUE(test::runUntil(p, [&] { return f.charts.service.requests().size() == 6 && weak.expired(); }))
        << "the late answer and the timer let the download go";
    // Two more seconds of frames, so that anything still queued would have its chance to touch the
    // game.
    for (int i = 0; i < 120; ++i) p.runFrame();
    EXPECT_FALSE(std::filesystem::exists(f.docs() / "luminance.json"));
}
