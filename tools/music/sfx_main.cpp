// Writes the interface effects into "<out dir>/".
//
//   kovira_sfx <out dir>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "Effects.hpp"
#include "Master.hpp"
#include "Mp3File.hpp"

namespace fs = std::filesystem;
using namespace kovira::tools;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kovira_sfx <out dir>\n";
        return 2;
    }
    try {
        const fs::path outDir = argv[1];
        fs::create_directories(outDir);
        for (const Effect& e : renderEffects()) {
            // Encoded under a temporary name in the same directory and then renamed, so a reader
            // never finds a half-written effect under the final name. The format comes from
            // writeMp3, not from the file's ending.
            fs::path tmp = outDir / (e.file + ".part");
            writeMp3(tmp.string(), e.sound, 0.2);
            fs::rename(tmp, outDir / e.file);
            // The 1e-12 makes silence print as -240 dBFS instead of minus infinity; a peak of 0.5
            // prints as -6.02.
            std::printf("sfx: %-16s %5.2f s  peak %6.2f dBFS\n", e.file.c_str(),
                        static_cast<double>(e.sound.size()) / kSampleRate,
                        20.0 * std::log10(peakLevel(e.sound) + 1e-12));
        }
    } catch (const std::exception& ex) {
        // The first failure ends the run; effects already renamed stay in place.
        std::cerr << "kovira_sfx: " << ex.what() << "\n";
        return 1;
    }
    return 0;
}
