#pragma once
// Fonts for text objects, through SDL_ttf (HarfBuzz shaping). A font name resolves to
// a chain of faces: the named face first, then fallbacks for the characters it lacks
// (Noto CJK for Chinese, Japanese and Korean, with the face picked by the current
// language, then DejaVu Sans). Each text is split into runs by the first face of the
// chain that has the glyph.
//
// Layout happens once at a fixed measuring size (kMeasureScale × the font size), so
// line breaks and sizes do not depend on the screen; drawing renders the same lines
// again at the device pixel size so that text is crisp.

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

struct SDL_Surface;
typedef struct _TTF_Font TTF_Font;

namespace kovira::platform {

/// One face of a font file (collections hold several).
struct FontFace {
    std::string file;
    int index = 0;
    bool operator<(const FontFace& o) const { return std::tie(file, index) < std::tie(o.file, o.index); }
};

enum class TextAlign { Left, Center, Right };

/// Lines of a text, broken for a box width, with its size in font-size units.
struct TextLines {
    std::vector<std::string> lines;
    double width = 0;   ///< of the widest line, content units
    double height = 0;  ///< of all lines, content units
};

class FontLibrary {
  public:
    /// Measuring size as a multiple of the font size (content units to measuring pixels).
    static constexpr double kMeasureScale = 4;

    /// `language` picks the CJK face (see setLanguage).
    explicit FontLibrary(std::string language = "en");
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    /// The faces for a font name: "chalet" and "Chalet-LondonNineteenSeventy" (the
    /// geometric sans), their bold forms ("…Bold", "native.systemFontBold"), the system
    /// font names, or a font file path; anything else gives the default font.
    std::vector<FontFace> chain(const std::string& fontName) const;
    /// Breaks `text` into lines (at line feeds, and at blanks or between CJK characters
    /// to fit `boxWidth` content units when that is above 0) at `fontSize` content units.
    TextLines layout(const std::string& text, const std::string& fontName, double fontSize, double boxWidth);
    /// Renders laid-out lines in white at `pixelSize` pixels per em, aligned in a box
    /// `boxWidthPx` wide (0: the widest line). The caller frees the surface; null when
    /// nothing can be drawn.
    SDL_Surface* render(const TextLines& lines, const std::string& fontName, double pixelSize,
                        double boxWidthPx, TextAlign align);
    /// Picks the CJK face for a language code: "ja" Japanese, "ko" Korean,
    /// "zh-Hant"/"zh-TW"/"zh-HK" traditional Chinese, "zh" simplified; others Japanese.
    /// Each face of the collection maps the shared ideographs to its own region's glyph
    /// forms, so the face has to follow the language the texts are in.
    void setLanguage(const std::string& language);
    /// The CJK face in use (index in the Noto CJK collection: 0 ja, 1 ko, 2 zh-Hans, 3 zh-Hant).
    int cjkFace() const { return cjkIndex_; }
    /// Counts face changes, so that laid-out lines can tell they were measured with
    /// another face.
    unsigned faceGeneration() const { return generation_; }
    /// Whether every font file of the default chain could be opened.
    bool available() const { return ok_; }

  private:
    struct Run {
        TTF_Font* font;
        std::string text;
    };
    TTF_Font* open(const FontFace& face, int pixelSize);
    std::vector<Run> runs(const std::string& text, const std::vector<FontFace>& faces, int pixelSize);
    void lineMetrics(const std::string& text, const std::vector<FontFace>& faces, int pixelSize, int& width,
                     int& ascent, int& descent, int& pitch);

    std::string cjkFile_;
    int cjkIndex_ = 0;
    unsigned generation_ = 0;
    bool ok_ = false;
    bool ttfStarted_ = false;
    std::map<std::pair<FontFace, int>, TTF_Font*> fonts_;
};

using FontLibraryRef = std::shared_ptr<FontLibrary>;

}  // namespace kovira::platform
