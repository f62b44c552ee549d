#pragma once
// Small sound files written for the audio tests with libsndfile, in a fresh temporary
// directory per test.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kovira::testing {

class AudioFiles {
  public:
    AudioFiles() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "audio";
        for (char& c : name)
            if (c == '/') c = '_';
        // The process id keeps test runs of other checkouts on the same machine apart.
        dir_ = std::filesystem::temp_directory_path() /
               ("kovira_audio_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~AudioFiles() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    /// Writes `frames` stereo frames whose value at frame i is f(i) on both sides.
    /// `format` is a libsndfile format (float WAV by default, so values come back exactly).
    std::string write(const std::string& name, long frames, const std::function<float(long)>& f,
                      int rate = 44100, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT, int channels = 2) {
        std::string path = (dir_ / name).string();
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        if (!file) return path;
        std::vector<float> data(static_cast<std::size_t>(frames * channels));
        for (long i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) data[static_cast<std::size_t>(i * channels + c)] = f(i);
        sf_writef_float(file, data.data(), frames);
        sf_close(file);
        return path;
    }

    /// A sine of `hz` at amplitude `amp`.
    std::string sine(const std::string& name, long frames, double hz = 440, double amp = 0.5,
                     int rate = 44100, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
        return write(
            name, frames,
            [=](long i) { return static_cast<float>(amp * std::sin(2 * M_PI * hz * i / rate)); }, rate,
            format);
    }
    /// Constant 0.5: the output shows the gain applied to each sample.
    std::string level(const std::string& name, long frames) {
        return write(name, frames, [](long) { return 0.5f; });
    }
    /// A rising ramp 0.5 * (i + 1) / frames: each sample tells which frame it is.
    std::string ramp(const std::string& name, long frames, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
        return write(
            name, frames,
            [=](long i) { return 0.5f * static_cast<float>(i + 1) / static_cast<float>(frames); }, 44100,
            format);
    }
    /// The frame a ramp sample names (see ramp()).
    static long rampFrame(float sample, long frames) { return std::lround(sample * 2.0 * frames) - 1; }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

  private:
    std::filesystem::path dir_;
};

}  // namespace kovira::testing
