// The built art: every sheet variant with every frame the game asks for, frame
// records that agree with their images, and shard outlines that tile the panel.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// The environment variable wins, so the tests can be pointed at another resource tree; otherwise
// the build's own `res` is used.
std::string resDir() {
    if (const char* env = std::getenv("KOVIRA_RES_DIR")) return env;
    return std::string(KOVIRA_BINARY_DIR) + "/res";
}

struct PngSize {
    int width = 0, height = 0;
};

// The image size from a PNG's header; 0 × 0 when the file is missing or not a PNG.
PngSize pngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The first 24 bytes suffice: 8 of signature, 4 of chunk length, 4 spelling IHDR, then width
    // at 16 and height at 20, 4 bytes each.
    unsigned char h[24] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return {};
    if (h[0] != 0x89 || h[1] != 'P' || h[12] != 'I' || h[13] != 'H') return {};
    // PNG numbers are big-endian: the bytes 0, 0, 1, 124 make 256 + 124 = 380.
    auto be = [&](int i) { return (h[i] << 24) | (h[i + 1] << 16) | (h[i + 2] << 8) | h[i + 3]; };
    return {be(16), be(20)};
}

// A missing file gives a null value and bad JSON a discarded one, without an exception. Neither is
// an object, which is what the callers check.
json readJson(const std::string& path) {
    std::ifstream in(path);
    if (!in) return json();
    return json::parse(in, nullptr, false);
}

// File suffix and pixels per content unit. A panel 132 units wide is 198 pixels in "@1_5" and 528
// in "@4".
const std::vector<std::pair<std::string, double>> kVariants = {{"", 1}, {"@1_5", 1.5}, {"@2", 2}, {"@4", 4}};

// The frames the global sheet must hold, kept apart from the sheet so that a lost frame is
// noticed. The loops add 132 shard layers, 6 clouds, 10 digits and 52 letters, 200 in all.
std::vector<std::string> globalNames() {
    std::vector<std::string> n = {"blackLight",
                                  "whiteLight",
                                  "whiteHighlight",
                                  "whiteDisc",
                                  "whiteDiscHighlight",
                                  "whiteDiscBlur",
                                  "circleBg",
                                  "centerCircleBg",
                                  "whiteCenterRing",
                                  "indicator",
                                  "soundtrackButtonRect",
                                  "sideButton",
                                  "tryAgainButtonRect",
                                  "twitterIcon",
                                  "facebookIcon",
                                  "emailIcon",
                                  "googlePlusIcon",
                                  "headphones",
                                  "closeButton",
                                  "buttonBlock",
                                  "checkBox",
                                  "checkmark",
                                  "comma",
                                  "asterisk",
                                  "semicolon",
                                  "questionmark",
                                  "period",
                                  "colon",
                                  "exclamationpoint",
                                  "dash",
                                  "apostrophe"};
    // 44 matches the number of pieces in `shards.json`; layer frame i + 1 belongs to the piece at
    // index i. The three numbers must change together.
    for (const char* p : {"black_", "white_", "highlight_"})
        for (int i = 1; i <= 44; ++i) n.push_back(p + std::to_string(i));
    for (int i = 1; i <= 6; ++i) n.push_back("cloud-" + std::to_string(i));
    for (char c = '0'; c <= '9'; ++c) n.push_back(std::string(1, c));
    for (char c = 'a'; c <= 'z'; ++c) {
        n.push_back(std::string(1, c));
        // Capitals are spelled "upa" to "upz", because names are matched without case and "A"
        // would clash with "a".
        n.push_back(std::string("up") + c);
    }
    return n;
}

struct Frame {
    std::string name;  // without ".png"
    // The t fields are the place in the sheet image, sw and sh the size before trimming, and the c
    // fields the box of the drawn part within that size.
    int tx, ty, tw, th, sw, sh, cx, cy, cw, ch;
    bool trimmed, rotated;
};

struct LoadedSheet {
    PngSize image;
    std::vector<Frame> frames;
    // Frame name to position in `frames`. With a repeated name the later position wins here while
    // `frames` keeps both, so the duplicate test walks the list.
    std::map<std::string, std::size_t> index;
};

// A missing image leaves the size at 0 × 0 and a missing list leaves `frames` empty, for the tests
// to report. A frame record without one of its fields throws instead.
LoadedSheet loadSheet(const std::string& name, const std::string& suffix) {
    LoadedSheet s;
    const std::string base = resDir() + "/img/" + name + suffix;
    s.image = pngSize(base + ".png");
    const json doc = readJson(base + ".json");
    if (!doc.is_object() || !doc.contains("frames")) return s;
    for (const auto& f : doc["frames"]) {
        Frame fr;
        std::string file = f.at("name").get<std::string>();
        // "logo.png" becomes "logo"; a name without the ending stays as it is.
        fr.name = file.size() > 4 && file.ends_with(".png") ? file.substr(0, file.size() - 4) : file;
        const auto& t = f.at("textureRect");
        const auto& src = f.at("spriteSourceSize");
        const auto& c = f.at("spriteColorRect");
        fr.tx = t.at("x"), fr.ty = t.at("y"), fr.tw = t.at("width"), fr.th = t.at("height");
        fr.sw = src.at("width"), fr.sh = src.at("height");
        fr.cx = c.at("x"), fr.cy = c.at("y"), fr.cw = c.at("width"), fr.ch = c.at("height");
        fr.trimmed = f.at("spriteTrimmed");
        fr.rotated = f.at("textureRotated");
        // Taken before the push, when the size is still the position the new frame will get.
        s.index[fr.name] = s.frames.size();
        s.frames.push_back(fr);
    }
    return s;
}

// How many highlight frames a letter has is not fixed, so the list is read from the base sheet and
// then asked of every variant.
std::vector<std::string> logoNames(const LoadedSheet& base) {
    std::vector<std::string> n = {"logo"};
    for (char c : std::string("kovira"))
        for (int i = 1; i <= 99; ++i) {
            const std::string name =
                std::string(1, c) + "_highlight_" + (i < 10 ? "0" : "") + std::to_string(i);
            // Stops at the first gap, so frames after a missing number are not listed. Numbers are
            // padded to two digits: 09 is followed by 10.
            if (!base.index.count(name)) break;
            n.push_back(name);
        }
    return n;
}

// The first and the last frame of a letter's highlight sweep ("k_highlight_01" and the
// highest number) are drawn empty: the title shows a highlight sprite at its first frame
// before it plays and at its last frame after.
bool darkOnPurpose(const LoadedSheet& s, const std::string& name) {
    // Only a single letter before "_highlight_" counts, so position 1 is required; other names are
    // never expected to be dark.
    const auto at = name.find("_highlight_");
    if (at == std::string::npos || at != 1) return false;
    // "_highlight_" has 11 characters. For "k_highlight_07" it starts at 1, so the first 12
    // characters are the base and the number is 7.
    const std::string base = name.substr(0, at + 11);
    const int number = std::stoi(name.substr(at + 11));
    int last = 0;
    while (s.index.count(base + (last + 1 < 10 ? "0" : "") + std::to_string(last + 1))) ++last;
    return number == 1 || number == last;
}

// The parameter is the sheet's name, so each TEST_P below runs once for each sheet listed in the
// instantiation.
class SheetTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SheetTest, EveryVariantHasEveryFrameInsideItsImage) {
    const std::string sheet = GetParam();
    const LoadedSheet base = loadSheet(sheet, "");
    const auto names = sheet == "spritesGlobal" ? globalNames() : logoNames(base);
    // The logo's expected names come from the sheet itself, so a letter without highlights would
    // simply shorten the list. Asking for number 02 of each letter catches that.
    if (sheet == "spritesLogo") {
        for (char c : std::string("kovira"))
            EXPECT_TRUE(base.index.count(std::string(1, c) + "_highlight_02"))
                << c << ": a highlight sweep needs several frames, numbered from 01";
    }
    for (const auto& [suffix, k] : kVariants) {
        SCOPED_TRACE(sheet + suffix);
        const LoadedSheet s = loadSheet(sheet, suffix);
        ASSERT_GT(s.image.width, 0) << "missing image";
        ASSERT_FALSE(s.frames.empty()) << "missing frame list";
        EXPECT_LE(std::max(s.image.width, s.image.height), 4096);
        for (const auto& n : names) EXPECT_TRUE(s.index.count(n)) << "no frame " << n;
        // With the name check above, equal counts also catch frames that a variant has in excess
        // of the base.
        EXPECT_EQ(s.frames.size(), base.frames.size()) << "every variant holds the same frames";
        // Lower-cased names seen so far in this variant; a failed insert means two names differ
        // only in case.
        std::set<std::string> lower;
        for (const auto& f : s.frames) {
            SCOPED_TRACE(f.name);
            std::string l = f.name;
            std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::tolower(c); });
            EXPECT_TRUE(lower.insert(l).second) << "names are matched without case: duplicate";
            // digits only in a trailing sequence number
            const auto firstDigit = f.name.find_first_of("0123456789");
            // "cloud-3" and "7" pass, while a name such as "a1b" fails as a letter follows the
            // digit.
            if (firstDigit != std::string::npos) {
                EXPECT_EQ(f.name.find_first_not_of("0123456789", firstDigit), std::string::npos);
            }
            EXPECT_FALSE(f.rotated);
            EXPECT_GE(f.tx, 0);
            EXPECT_GE(f.ty, 0);
            // The stored rectangle has to end inside the image, or drawing the frame would reach
            // beyond the sheet.
            EXPECT_LE(f.tx + f.tw, s.image.width);
            EXPECT_LE(f.ty + f.th, s.image.height);
            EXPECT_GE(f.cx, 0);
            EXPECT_GE(f.cy, 0);
            // The drawn box must lie inside the untrimmed frame, since it says where the stored
            // pixels go back.
            EXPECT_LE(f.cx + f.cw, f.sw);
            EXPECT_LE(f.cy + f.ch, f.sh);
            // A trimmed frame stores only its drawn box, an untrimmed one its full source size.
            // The stored size must agree with whichever applies.
            if (f.trimmed) {
                EXPECT_EQ(f.tw, f.cw);
                EXPECT_EQ(f.th, f.ch);
            } else {
                EXPECT_EQ(f.tw, f.sw);
                EXPECT_EQ(f.th, f.sh);
            }
            // same frame, same size in content units: pixel sizes in proportion to the variant
            const auto it = base.index.find(f.name);
            // Without a base frame there is nothing to compare with, and the count or name checks
            // have to speak for it.
            if (it == base.index.end()) continue;
            const Frame& b = base.frames[it->second];
            // The tolerance is one base pixel at this scale: a base width of 33 asks for 49.5 in
            // "@1_5", and 48 to 51 pass.
            EXPECT_NEAR(f.sw, b.sw * k, k) << "source width";
            EXPECT_NEAR(f.sh, b.sh * k, k) << "source height";
        }
    }
}

TEST_P(SheetTest, SequencesAreListedInNumberOrderFromOne) {
    const LoadedSheet s = loadSheet(GetParam(), "@2");
    ASSERT_FALSE(s.frames.empty());
    std::map<std::string, int> last;  // sequence name → last number seen
    for (const auto& f : s.frames) {
        const auto d = f.name.find_last_not_of("0123456789");
        // Skips names made only of digits and names without a number at the end. For "cloud-6" the
        // last non-digit is at 5, giving the sequence "cloud-" and the number 6.
        if (d == std::string::npos || d + 1 == f.name.size()) continue;
        const std::string seq = f.name.substr(0, d + 1);
        const int n = std::stoi(f.name.substr(d + 1));
        if (seq.empty()) continue;  // the digit glyphs
        if (n == 1) {
            EXPECT_FALSE(last.count(seq)) << seq << " starts twice";
        } else {
            // Stops the test here, because the lookup in the next line would otherwise create an
            // entry of 0 and report a misleading order.
            ASSERT_TRUE(last.count(seq)) << f.name << " comes before its sequence's first frame";
            EXPECT_EQ(last[seq] + 1, n) << f.name << " is out of order";
        }
        last[seq] = n;
    }
    if (GetParam() == "spritesGlobal") {
        // As each step was checked to be one more than the last, the final number is also the
        // sequence's length. A missing sequence reads as 0 and fails.
        EXPECT_EQ(last["cloud-"], 6);
        EXPECT_EQ(last["black_"], 44);
        EXPECT_EQ(last["white_"], 44);
        EXPECT_EQ(last["highlight_"], 44);
    }
}

TEST_P(SheetTest, StoredRectanglesHoldTheirFramesPixels) {
    for (const char* suffix : {"", "@2"}) {
        SCOPED_TRACE(GetParam() + suffix);
        const LoadedSheet s = loadSheet(GetParam(), suffix);
        ASSERT_FALSE(s.frames.empty());
        int w = 0, h = 0, n = 0;
        const std::string path = resDir() + "/img/" + GetParam() + suffix + ".png";
        // Four channels are asked for whatever the file holds, so that each pixel has an alpha
        // byte; `n` receives the file's own count.
        unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
        ASSERT_NE(px, nullptr);
        // The alpha is the fourth byte of a pixel: in an image 100 wide, x 2 and y 1 give (100 +
        // 2) × 4 + 3 = 411. The cast makes the product a `size_t` before it can grow large.
        auto alpha = [&](int x, int y) { return px[(static_cast<std::size_t>(y) * w + x) * 4 + 3]; };
        for (const auto& f : s.frames) {
            // A frame beyond the image would make the loops below read past the pixel buffer.
            if (f.tx + f.tw > w || f.ty + f.th > h) continue;  // reported by the test above
            // One flag for each border line of the stored rectangle, set when that row or column
            // has at least one visible pixel.
            bool top = false, bottom = false, left = false, right = false;
            for (int x = f.tx; x < f.tx + f.tw; ++x) {
                top |= alpha(x, f.ty) > 0;
                bottom |= alpha(x, f.ty + f.th - 1) > 0;
            }
            for (int y = f.ty; y < f.ty + f.th; ++y) {
                left |= alpha(f.tx, y) > 0;
                right |= alpha(f.tx + f.tw - 1, y) > 0;
            }
            bool any = false;
            // Both loops end at the first visible pixel, so only an empty frame is read through.
            for (int y = f.ty; y < f.ty + f.th && !any; ++y)
                for (int x = f.tx; x < f.tx + f.tw && !any; ++x) any = alpha(x, y) > 0;
            if (darkOnPurpose(s, f.name)) {
                // a highlight waiting for its turn, or done, shows nothing
                EXPECT_FALSE(any) << f.name << " should be dark";
                continue;
            }
            EXPECT_TRUE(any) << f.name << " is empty";
            // Tight means that none of the four border lines could be cut off. An untrimmed frame
            // may have empty margins and is not asked.
            if (f.trimmed) {
                EXPECT_TRUE(top && bottom && left && right) << f.name << ": trimmed box is not tight";
            }
        }
        stbi_image_free(px);
    }
}

INSTANTIATE_TEST_SUITE_P(Art, SheetTest, ::testing::Values("spritesGlobal", "spritesLogo"));

TEST(Art, PanelLayersShareOneSizeAndTheDotPatternHasItsNaturalSize) {
    for (const auto& [suffix, k] : kVariants) {
        const LoadedSheet s = loadSheet("spritesGlobal", suffix);
        // Asserted before the lookups below, where `at` would throw for a missing name and end the
        // test without saying which suffix it was.
        ASSERT_TRUE(s.index.count("blackLight") && s.index.count("whiteLight") &&
                    s.index.count("whiteHighlight"));
        const Frame& plate = s.frames[s.index.at("blackLight")];
        // The three layers are drawn over one another, so they are compared by source size, which
        // trimming does not change.
        for (const char* n : {"whiteLight", "whiteHighlight"}) {
            EXPECT_EQ(s.frames[s.index.at(n)].sw, plate.sw) << n << suffix;
            EXPECT_EQ(s.frames[s.index.at(n)].sh, plate.sh) << n << suffix;
        }
        // the panel scales by 132 × size / its width: the art is drawn 132 units wide
        EXPECT_NEAR(plate.sw / k, 132, 1) << suffix;
        // the launch pad's band, from centre ring to edge, is the 150 units the indicators cross
        const Frame& circle = s.frames[s.index.at("circleBg")];
        const Frame& ring = s.frames[s.index.at("whiteCenterRing")];
        EXPECT_NEAR((circle.sw - ring.sh) / k, 150, 1) << suffix;
    }
    // Checked outside the loop because this image is a file of its own, looked up without a
    // suffix.
    const PngSize dots = pngSize(resDir() + "/img/dotPattern.png");
    EXPECT_EQ(dots.width, 380);
    EXPECT_EQ(dots.height, 570);
}

// ---- shard outlines -------------------------------------------------------

struct P {
    double x, y;
};
using Poly = std::vector<P>;

// Half the sum of the cross products of neighbouring corners, with a sign that follows the
// winding. (0,0), (2,0), (2,1), (0,1) gives 4 / 2 = 2, and the reverse order gives -2. Callers
// take the absolute value or use the sign.
double area(const Poly& p) {
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const P& u = p[i];
        const P& v = p[(i + 1) % p.size()];
        a += u.x * v.y - v.x * u.y;
    }
    return a / 2;
}

// Follows the outline and requires that it turns the same way at each corner. Either winding will
// do, as the first turn sets the sign to keep.
bool convex(const Poly& p) {
    int sign = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const P& a = p[i];
        const P& b = p[(i + 1) % p.size()];
        const P& c = p[(i + 2) % p.size()];
        const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        if (std::abs(cross) < 1e-9) return false;  // a corner that is no corner
        const int s = cross > 0 ? 1 : -1;
        if (sign != 0 && s != sign) return false;
        sign = s;
    }
    return true;
}

// Part of a that lies inside the convex polygon b.
Poly clipTo(Poly a, const Poly& b) {
    // Turns the sign round for a polygon wound the other way, so that `side` is positive inside b
    // for both windings.
    const double orient = area(b) > 0 ? 1 : -1;
    // Cuts a against one edge of b at a time, each pass working on what the last one left. This is
    // right only for a convex b, where inside means inside every edge.
    for (std::size_t i = 0; i < b.size() && !a.empty(); ++i) {
        const P e0 = b[i], e1 = b[(i + 1) % b.size()];
        auto side = [&](const P& p) {
            return orient * ((e1.x - e0.x) * (p.y - e0.y) - (e1.y - e0.y) * (p.x - e0.x));
        };
        Poly out;
        for (std::size_t j = 0; j < a.size(); ++j) {
            const P p = a[j], q = a[(j + 1) % a.size()];
            const double sp = side(p), sq = side(q);
            // A corner exactly on the edge counts as inside, so polygons that share a border leave
            // a flat remainder with no area.
            if (sp >= 0) out.push_back(p);
            if ((sp >= 0) != (sq >= 0)) {
                // How far along from p to q the crossing lies: with sp 3 and sq -1 it is 3 / 4.
                // The divisor can't be zero, since only one of the two is negative.
                const double t = sp / (sp - sq);
                out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
            }
        }
        a = out;
    }
    return a;
}

// Counts how often a ray from the point crosses the outline, odd meaning inside, and keeps the
// distance to the nearest edge so that a point just outside still passes.
bool insideOrNear(const Poly& poly, const P& p, double tolerance) {
    bool in = false;
    double nearest = 1e9;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const P a = poly[i], b = poly[j];
        // The strict comparison on both ends counts a corner at the ray's height once for the two
        // edges that meet there. It also skips level edges before the division by their height.
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
        const double dx = b.x - a.x, dy = b.y - a.y;
        // Projects the point on the edge and clamps to its ends, so the distance is to the segment
        // and not to its endless line. Neighbouring corners must differ, or the edge length
        // divided by is zero.
        const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        nearest = std::min(nearest, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
    }
    return in || nearest <= tolerance;
}

struct Shards {
    double unit = 0;
    Poly strip;
    std::vector<P> offsets;
    // Kept in the file's own units, so that the fixed outlines and the coordinate range can be
    // compared without scaling.
    std::vector<std::vector<double>> outlines;  // as stored
    std::vector<Poly> placed;                   // content units, strip frame
};

// Returns an empty set when the file is missing or broken, so each test first asserts that there
// are 44 pieces before it indexes them.
Shards loadShards() {
    Shards s;
    const json doc = readJson(resDir() + "/model/shards.json");
    if (!doc.is_object()) return s;
    s.unit = doc.at("outlineUnit");
    const auto& strip = doc.at("strip");
    // The corners are stored as a flat run of x, y, x, y; the bound keeps a number without a
    // partner from being read as a pair.
    for (std::size_t i = 0; i + 1 < strip.size(); i += 2) s.strip.push_back({strip[i], strip[i + 1]});
    for (const auto& piece : doc.at("pieces")) {
        const P o{piece.at("offset").at(0), piece.at("offset").at(1)};
        const auto outline = piece.at("outline").get<std::vector<double>>();
        Poly p;
        // Offset plus outline times unit: the first corner of piece 1 is at -58 - 12.5 × 0.25 =
        // -61.125 and 2.5 - 10.5 × 0.25 = -0.125.
        for (std::size_t i = 0; i + 1 < outline.size(); i += 2)
            p.push_back({o.x + outline[i] * s.unit, o.y + outline[i + 1] * s.unit});
        s.offsets.push_back(o);
        s.outlines.push_back(outline);
        s.placed.push_back(p);
    }
    return s;
}

TEST(Shards, PiecesAreConvexWithThreeToFiveCornersAtTheirOffsets) {
    const Shards s = loadShards();
    ASSERT_EQ(s.placed.size(), 44u);
    EXPECT_DOUBLE_EQ(s.unit, 0.25);
    // the fixed outlines and the first offsets
    const std::vector<std::vector<double>> fixed = {
        {-12.5, -10.5, -4.5, -12.5, 10.5, -2.5, 12.5, 5.5, -1.5, 14.5},
        {11.5, 6, -4.5, 12, -11.5, -5, 5.5, -12},
        {3.5, -14.5, 19.5, 8.5, -1.5, 14.5, -18.5, -6.5}};
    const std::vector<P> offsets = {{-58, 2.5}, {-55, 8.5}, {-53, 0.25}, {-49.15, 7.15}, {55.5, 10}};
    // Exact comparison works because these outline numbers are halves or whole, which a double
    // holds without rounding.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.outlines[i], fixed[i]) << "piece " << i + 1;
    for (int i : {0, 1, 2, 3}) EXPECT_EQ(s.offsets[i].x, offsets[i].x);
    EXPECT_EQ(s.offsets[43].x, 55.5);
    EXPECT_EQ(s.offsets[43].y, 10);
    for (std::size_t i = 0; i < s.placed.size(); ++i) {
        SCOPED_TRACE("piece " + std::to_string(i + 1));
        EXPECT_GE(s.placed[i].size(), 3u);
        EXPECT_LE(s.placed[i].size(), 5u);
        EXPECT_TRUE(convex(s.placed[i]));
        // outline coordinates in the fixed outlines' range
        for (double c : s.outlines[i]) {
            // At 0.25 units a step, this keeps each corner between 5.625 units before and 5.375
            // units after its offset on either axis.
            EXPECT_GE(c, -22.5);
            EXPECT_LE(c, 21.5);
        }
        EXPECT_GT(std::abs(area(s.placed[i])), 4.0) << "no sliver pieces";
        // every piece lies around its offset, so that its frame centred on the offset holds it
        EXPECT_TRUE(insideOrNear(s.placed[i], s.offsets[i], 0.5));
    }
}

// Tiling is shown in three parts that need each other: each corner lies in the strip, no two
// pieces overlap, and the areas add up to nearly the whole strip.
TEST(Shards, PiecesTileTheStripWithoutOverlaps) {
    const Shards s = loadShards();
    ASSERT_EQ(s.placed.size(), 44u);
    ASSERT_GE(s.strip.size(), 8u);
    double sum = 0;
    for (std::size_t i = 0; i < s.placed.size(); ++i) {
        sum += std::abs(area(s.placed[i]));
        for (const P& v : s.placed[i])
            EXPECT_TRUE(insideOrNear(s.strip, v, 0.15)) << "piece " << i + 1 << " leaves the strip";
        // Starting at i + 1 takes each pair once, 946 pairs for 44 pieces, and never a piece with
        // itself.
        for (std::size_t j = i + 1; j < s.placed.size(); ++j) {
            // Pieces that don't meet clip to an empty polygon, whose area is 0. Clipping relies on
            // the pieces being convex, which the test above checks.
            const double shared = std::abs(area(clipTo(s.placed[i], s.placed[j])));
            EXPECT_LT(shared, 0.01) << "pieces " << i + 1 << " and " << j + 1 << " overlap";
        }
    }
    // The reference for the sum: for a strip of 1000 square units the pieces may cover between 950
    // and 1001.
    const double strip = std::abs(area(s.strip));
    // cracks: between the fixed pieces 1-3, and where a piece's outline range stops it short
    EXPECT_GT(sum, strip * 0.95);
    EXPECT_LT(sum, strip * 1.001);
}

// Ties the art to the model: if a piece is reshaped without redrawing its frames, its corners
// would be cut off in one of the three layers.
TEST(Shards, ShardFramesHoldTheirPieces) {
    const Shards s = loadShards();
    ASSERT_EQ(s.placed.size(), 44u);
    // Only the largest variant is measured; the sheet test holds the others in proportion to the
    // base.
    const LoadedSheet sheet = loadSheet("spritesGlobal", "@4");
    for (std::size_t i = 0; i < s.placed.size(); ++i) {
        // The farthest corner from the offset on each axis, not half the piece's width, as the
        // frame is centred on the offset and the piece need not be.
        double hx = 0, hy = 0;
        for (const P& v : s.placed[i]) {
            hx = std::max(hx, std::abs(v.x - s.offsets[i].x));
            hy = std::max(hy, std::abs(v.y - s.offsets[i].y));
        }
        for (const char* layer : {"black_", "white_", "highlight_"}) {
            const std::string name = layer + std::to_string(i + 1);
            ASSERT_TRUE(sheet.index.count(name)) << name;
            const Frame& f = sheet.frames[sheet.index.at(name)];
            // the frame is centred on the offset (4 pixels per unit in "@4")
            EXPECT_GE(f.sw, 2 * hx * 4) << name;
            // For piece 1 the farthest corner is 14.5 × 0.25 = 3.625 units away in y, so its
            // frames must be at least 2 × 3.625 × 4 = 29 pixels high.
            EXPECT_GE(f.sh, 2 * hy * 4) << name;
        }
    }
}

}  // namespace
