#pragma once
// `u.speak`: speaks a text in the current language through the text-to-speech web
// service. The service answers a GET of "<address>translate_tts?tl=<language>&q=<text>"
// with an MP3; it is saved in the temporary directory and played as a ducked effect, so
// the music goes down while it speaks.

#include <filesystem>
#include <string>

#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::app {

/// The function value published as `u.speak` (one argument, the text). `serviceUrl` is
/// the configured address (the setting "TTS_URL"); with none, the first call says so on
/// the console and no call does anything. A failed download is reported on the console
/// and nothing plays.
Value makeSpeak(core::Runtime& rt, std::string serviceUrl);

/// The query text of a text: blanks become "+", every other unsafe byte %XX.
std::string speakQuery(const std::string& text);
/// The request address for a text in a language.
std::string speakUrl(const std::string& serviceUrl, const std::string& language, const std::string& text);
/// Where the answer is saved: a plain file in `temporary` named after the query text,
/// whatever the text holds ("/", "..", control bytes), cut to 200 bytes, then "-" and
/// 16 hex digits of a hash of the whole text, then ".mp3".
std::filesystem::path speakFile(const std::filesystem::path& temporary, const std::string& text);

}  // namespace kovira::app
