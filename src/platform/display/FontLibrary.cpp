#include "platform/display/FontLibrary.hpp"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace kovira::platform {

namespace {

// Fixed system paths, in regular and bold pairs. A file that is absent fails to open and is passed
// over when runs are built, so the next face takes its place.
const char* kGothic = "/usr/share/fonts/opentype/urw-base35/URWGothic-Book.otf";
const char* kGothicBold = "/usr/share/fonts/opentype/urw-base35/URWGothic-Demi.otf";
const char* kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char* kCjkBold = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

/// Decodes one UTF-8 character at `i` (advancing it); malformed bytes give U+FFFD.
std::uint32_t nextCodepoint(const std::string& s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length, and 0 marks a byte that cannot start a character.
    // For "中" (E4 B8 AD) the length is 3, and the bits 4, 38 and 2D combine to U+4E2D.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // Also catches a sequence cut off by the end of the string. Only one byte is skipped, so
    // decoding always advances and picks up again at the next valid lead byte. The caller must
    // ensure that `i` is inside the string.
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 2) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += len;
    return cp;
}

// Where a run's rendered surface has its baseline, pixels from its top: the face's
// ascent, or higher when a glyph reaches above it (accented capitals: "Ê", "Ñ"), for
// the renderer then grows the surface at the top by that much.
int inkAscent(TTF_Font* font, const std::string& text) {
    int top = TTF_FontAscent(font);
    for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t cp = nextCodepoint(text, i);
        int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
        if (TTF_GlyphMetrics32(font, cp, &minx, &maxx, &miny, &maxy, &advance) == 0)
            top = std::max(top, maxy);
    }
    return top;
}

/// Characters after which a line may break without a blank (CJK ideographs, kana, hangul).
bool breaksFreely(std::uint32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF);
}

// Searches the whole name without regard to case, so a file path containing "bold" or "demi" also
// selects the bold fallback faces.
bool isBold(const std::string& name) {
    std::string l = name;
    std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::tolower(c); });
    return l.find("bold") != std::string::npos || l.find("demi") != std::string::npos;
}

}  // namespace

FontLibrary::FontLibrary(std::string language) {
    if (TTF_Init() == 0) ttfStarted_ = true;
    setLanguage(language);
    ok_ = ttfStarted_ && std::filesystem::exists(kGothic) && std::filesystem::exists(kCjk);
}

void FontLibrary::setLanguage(const std::string& language) {
    std::string l = language;
    std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::tolower(c); });
    std::replace(l.begin(), l.end(), '_', '-');
    // Faces of the Noto CJK collection: 0 Japanese, 1 Korean, 2 simplified and 3
    // traditional Chinese.
    int index = 0;
    if (l.rfind("ko", 0) == 0)
        index = 1;
    else if (l.rfind("zh-hant", 0) == 0 || l.rfind("zh-tw", 0) == 0 || l.rfind("zh-hk", 0) == 0)
        index = 3;
    else if (l.rfind("zh", 0) == 0)
        index = 2;
    if (index != cjkIndex_) ++generation_;
    cjkIndex_ = index;
}

// Fonts must be closed before TTF_Quit() shuts the library down. Cached entries can be null,
// because failed opens are stored as well.
FontLibrary::~FontLibrary() {
    for (auto& [key, f] : fonts_)
        if (f) TTF_CloseFont(f);
    if (ttfStarted_) TTF_Quit();
}

std::vector<FontFace> FontLibrary::chain(const std::string& name) const {
    bool bold = isBold(name);
    std::vector<FontFace> faces;
    std::error_code ec;
    // Only a name with a slash is tried as a file. The error-code overload makes an unreadable
    // path count as no file instead of throwing. The default faces still follow, for characters
    // the file lacks.
    if (!name.empty() && name.find('/') != std::string::npos && std::filesystem::is_regular_file(name, ec))
        faces.push_back({name, 0});
    faces.push_back({bold ? kGothicBold : kGothic, 0});
    faces.push_back({bold ? kCjkBold : kCjk, cjkIndex_});
    faces.push_back({bold ? kDejaVuBold : kDejaVu, 0});
    return faces;
}

TTF_Font* FontLibrary::open(const FontFace& face, int px) {
    // Clamped before the key is built, so sizes above 1024 share one cache entry with 1024.
    px = std::clamp(px, 1, 1024);
    auto key = std::make_pair(face, px);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    TTF_Font* f = ttfStarted_ ? TTF_OpenFontIndex(face.file.c_str(), px, face.index) : nullptr;
    if (f) TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    // A null result is cached too, so a missing font file is not opened again for every text. The
    // library keeps ownership; callers must not close the font.
    fonts_[key] = f;
    return f;
}

std::vector<FontLibrary::Run> FontLibrary::runs(const std::string& text, const std::vector<FontFace>& faces,
                                                int px) {
    // A face of the chain is opened only once a character gets as far as it: most texts
    // are all in the first face, and each size of the large CJK face costs megabytes.
    std::vector<TTF_Font*> fonts(faces.size(), nullptr);
    std::vector<bool> tried(faces.size(), false);
    auto font = [&](std::size_t k) {
        if (!tried[k]) {
            tried[k] = true;
            fonts[k] = open(faces[k], px);
        }
        return fonts[k];
    };
    std::vector<Run> out;
    TTF_Font* first = nullptr;
    for (std::size_t k = 0; k < faces.size() && !first; ++k) first = font(k);
    if (!first) return out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        std::uint32_t cp = nextCodepoint(text, i);
        TTF_Font* pick = first;
        // Blanks and marks stay with the run they are in.
        bool neutral = cp == ' ' || cp == 0x3000;
        if (!neutral || out.empty()) {
            for (std::size_t k = 0; k < faces.size(); ++k)
                if (TTF_Font* f = font(k); f && TTF_GlyphIsProvided32(f, cp)) {
                    pick = f;
                    break;
                }
        } else {
            pick = out.back().font;
        }
        if (out.empty() || out.back().font != pick) out.push_back({pick, {}});
        out.back().text.append(text, start, i - start);
    }
    return out;
}

void FontLibrary::lineMetrics(const std::string& text, const std::vector<FontFace>& faces, int px, int& width,
                              int& ascent, int& descent, int& pitch) {
    width = 0;
    TTF_Font* primary = nullptr;
    for (const auto& f : faces)
        if ((primary = open(f, px))) break;
    // The line's box is the primary face's, whatever faces its characters come from:
    // a fallback face that reaches higher or lower (CJK, accented capitals) draws its
    // ink past the box rather than growing it, so that a text anchored at its top or
    // bottom keeps the baseline the same text in Latin letters has.
    ascent = primary ? TTF_FontAscent(primary) : px;
    descent = primary ? -TTF_FontDescent(primary) : 0;
    pitch = std::max(primary ? TTF_FontLineSkip(primary) : px, ascent + descent);
    for (const auto& r : runs(text, faces, px)) {
        int w = 0, h = 0;
        if (TTF_SizeUTF8(r.font, r.text.c_str(), &w, &h) == 0) width += w;
    }
}

TextLines FontLibrary::layout(const std::string& text, const std::string& fontName, double fontSize,
                              double boxWidth) {
    TextLines out;
    auto faces = chain(fontName);
    int px = static_cast<int>(std::lround(std::max(fontSize, 1.0) * kMeasureScale));
    double limit = boxWidth > 0 ? boxWidth * kMeasureScale : 0;
    auto measure = [&](const std::string& s) {
        int w, a, d, p;
        lineMetrics(s, faces, px, w, a, d, p);
        return w;
    };
    // Paragraphs at line feeds; inside them, break before a word that would overflow.
    std::size_t pos = 0;
    while (true) {
        std::size_t nl = text.find('\n', pos);
        std::string para = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (limit <= 0) {
            out.lines.push_back(para);
        } else {
            // Break points: after a blank, or around freely breaking characters.
            std::vector<std::string> pieces;
            std::size_t i = 0, pieceStart = 0;
            while (i < para.size()) {
                std::size_t at = i;
                std::uint32_t cp = nextCodepoint(para, i);
                if (breaksFreely(cp)) {
                    if (at > pieceStart) pieces.push_back(para.substr(pieceStart, at - pieceStart));
                    pieces.push_back(para.substr(at, i - at));
                    pieceStart = i;
                } else if (cp == ' ') {
                    pieces.push_back(para.substr(pieceStart, i - pieceStart));
                    pieceStart = i;
                }
            }
            if (pieceStart < para.size()) pieces.push_back(para.substr(pieceStart));
            std::string line;
            for (const auto& piece : pieces) {
                std::string candidate = line + piece;
                std::string trimmed = candidate;
                while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
                if (!line.empty() && measure(trimmed) > limit) {
                    while (!line.empty() && line.back() == ' ') line.pop_back();
                    out.lines.push_back(line);
                    line = piece;
                } else {
                    line = candidate;
                }
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out.lines.push_back(line);
        }
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    int total = 0, widest = 0;
    for (const auto& l : out.lines) {
        int w, a, d, p;
        lineMetrics(l, faces, px, w, a, d, p);
        widest = std::max(widest, w);
        total += p;
    }
    out.width = widest / kMeasureScale;
    out.height = total / kMeasureScale;
    return out;
}

SDL_Surface* FontLibrary::render(const TextLines& lines, const std::string& fontName, double pixelSize,
                                 double boxWidthPx, TextAlign align) {
    auto faces = chain(fontName);
    int px = static_cast<int>(std::lround(std::clamp(pixelSize, 1.0, 1024.0)));
    // Every run is rendered first and placed against its line's box (y from the first
    // box's top), so that the ink reaching past the boxes is known before the surface.
    struct Piece {
        SDL_Surface* surface;
        std::size_t line;
        int x, y;
    };
    std::vector<Piece> pieces;
    std::vector<int> lineWidths;
    int widest = 0, total = 0, inkTop = 0, inkBottom = 0;
    for (const auto& line : lines.lines) {
        int w = 0, a = 0, d = 0, p = 0;
        lineMetrics(line, faces, px, w, a, d, p);
        lineWidths.push_back(w);
        widest = std::max(widest, w);
        const int baseline = total + (p - a - d) / 2 + a;
        int x = 0;
        for (const auto& r : runs(line, faces, px)) {
            int rw = 0, rh = 0;
            TTF_SizeUTF8(r.font, r.text.c_str(), &rw, &rh);
            if (SDL_Surface* s =
                    TTF_RenderUTF8_Blended(r.font, r.text.c_str(), SDL_Color{255, 255, 255, 255})) {
                const int y = baseline - inkAscent(r.font, r.text);
                pieces.push_back({s, lineWidths.size() - 1, x, y});
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y + s->h);
            }
            x += rw;
        }
        total += p;
    }
    const int width = std::max(widest, static_cast<int>(std::lround(boxWidthPx)));
    // The ink past the boxes gets an equal margin above and below, so that the
    // surface's centre stays the boxes' centre (drawing centres it on the text's box);
    // a pixel more keeps the antialiased edge.
    const int overflow = std::max(-inkTop, inkBottom - total);
    const int margin = overflow > 0 ? overflow + 1 : 0;
    SDL_Surface* out = nullptr;
    if (width > 0 && total > 0)
        out = SDL_CreateRGBSurfaceWithFormat(0, width, total + 2 * margin, 32, SDL_PIXELFORMAT_ARGB8888);
    if (out) SDL_FillRect(out, nullptr, SDL_MapRGBA(out->format, 255, 255, 255, 0));
    for (auto& piece : pieces) {
        if (out) {
            const int w = lineWidths[piece.line];
            const int x = align == TextAlign::Left    ? 0
                          : align == TextAlign::Right ? width - w
                                                      : (width - w) / 2;
            SDL_Rect dst{piece.x + x, piece.y + margin, piece.surface->w, piece.surface->h};
            SDL_SetSurfaceBlendMode(piece.surface, SDL_BLENDMODE_NONE);
            SDL_BlitSurface(piece.surface, nullptr, out, &dst);
        }
        SDL_FreeSurface(piece.surface);
    }
    return out;
}

}  // namespace kovira::platform
