/*
 * Makes a script function that turns a text into speech in three stages: it builds a request
 * address and a file name, starts a download, and plays the saved file when the download's
 * callback runs. The language is read on each call, while the effects switch is read only when the
 * answer arrives. The callbacks hold the audio module weakly, so a pending download or a playing
 * stream does not keep it alive.
 */
#include "app/Speak.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/Data.hpp"
#include "core/Runtime.hpp"
#include "platform/Downloads.hpp"
#include "util/Audio.hpp"

namespace kovira::app {

std::string speakQuery(const std::string& text) { return platform::Downloads::encodeQuery(text); }

std::string speakUrl(const std::string& serviceUrl, const std::string& language, const std::string& text) {
    // Adds the slash only when it is missing, so "host/tts" and "host/tts/" give the same request.
    std::string base = serviceUrl;
    if (!base.empty() && base.back() != '/') base += '/';
    return base + "translate_tts?tl=" + platform::Downloads::encodeQuery(language) + "&q=" + speakQuery(text);
}

std::filesystem::path speakFile(const std::filesystem::path& temporary, const std::string& text) {
    // The readable part is cut at 200 bytes, so the name also carries a hash of the
    // whole text (64-bit FNV-1a): two long texts alike at the start get two files.
    std::uint64_t hash = 14695981039346656037ull;
    // FNV-1a needs the XOR before the multiplication, which wraps modulo 2^64. Reading bytes as
    // unsigned keeps those from 0x80 up from being sign-extended into the upper bits.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // Sixteen hex digits and the terminating zero; the padding in the format keeps the tag the
    // same length for small hashes.
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(hash));
    // For an empty text the loop never runs, so the tag is the starting value, cbf29ce484222325.
    return temporary / (platform::Downloads::safeFileName(speakQuery(text)) + "-" + tag + ".mp3");
}

Value makeSpeak(core::Runtime& rt, std::string serviceUrl) {
    // Shared rather than captured by value, so copies of the function give the notice once between
    // them.
    auto warned = std::make_shared<bool>(false);
    // The runtime is captured by reference and must outlive the function value.
    return Value::function([&rt, serviceUrl = std::move(serviceUrl), warned](const Args& a) -> Value {
        if (serviceUrl.empty()) {
            if (!*warned)
                rt.print("speak: no text-to-speech address is configured (TTS_URL); nothing is spoken");
            *warned = true;
            return {};
        }
        const std::string text = a.empty() ? std::string() : a[0].toString();
        std::string language = "en";
        if (auto data = rt.module<core::Data>("Data"))
            if (auto stored = data->get(Value("language")).text()) language = *stored;

        std::weak_ptr<util::Audio> weak = rt.module<util::Audio>("Audio");
        platform::Platform* platform = &rt.platform();
        const auto file = speakFile(rt.paths().temporary, text);
        platform->downloads().download(
            speakUrl(serviceUrl, language, text), file,
            [weak, platform, text, file](const platform::DownloadResult& result) {
                auto audio = weak.lock();
                if (!audio) return;
                // The size cap is looked at first, then a non-zero status, so a 404 reads "HTTP
                // status 404" and a status of 0 reads "no answer".
                if (!result.ok) {
                    // The reason, without the service's address (a setting, never shown).
                    const std::string why = result.tooLarge ? result.error
                                            : result.status ? "HTTP status " + std::to_string(result.status)
                                                            : std::string("no answer");
                    platform->console().notice("speak: could not fetch the speech for \"" + text + "\" (" +
                                               why + ")");
                    return;
                }
                if (!audio->effectsOn()) return;
                auto sound = audio->loadStream(file.string());
                if (!sound->handle()) return;  // the audio channels have said why
                // Each answer is its own stream: released once it has been heard.
                std::weak_ptr<util::Audio> again = audio;
                // Holding the sound here keeps the stream alive until completion, when it is
                // disposed of if the audio module still exists.
                auto release = Value::function([again, sound](const Args&) {
                    if (auto a = again.lock()) a->dispose(*sound);
                    return Value();
                });
                audio->playSFX(Value(sound), Table::record({{"duck", true}, {"onComplete", release}}));
            });
        return {};
    });
}

}  // namespace kovira::app
