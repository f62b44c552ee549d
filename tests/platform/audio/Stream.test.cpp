// The decoded ring of a stream: how far it decodes ahead, and that every block holds
// the samples a whole decode has there, whatever the ring's size.

#include "platform/audio/Stream.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/audio/AudioFiles.hpp"

using namespace kovira::platform;
using kovira::testing::AudioFiles;

TEST(Stream, DecodesAheadAsManyBlocksAsItsRingHoldsAndRefillsWhatIsReleased) {
    AudioFiles files;
    constexpr int kBlocks = Stream::kDeepRingBlocks + 8;
    const std::string path = files.sine("long.wav", static_cast<long>(kBlocks) * Stream::kBlockFrames, 441);
    std::string error;
    const std::vector<float> whole = Decoder::decodeAll(path, error);
    ASSERT_EQ(error, "");
    for (int ring : {2, Stream::kRingBlocks, Stream::kDeepRingBlocks}) {
        SCOPED_TRACE(ring);
        Stream s(Decoder::open(path, error), path, ring);
        while (s.decodeOne()) {
        }
        ASSERT_EQ(s.published(), static_cast<std::uint64_t>(ring)) << "full, and no further";
        // Releasing two blocks lets exactly two more in, into the slots freed.
        s.release(2);
        int more = 0;
        while (s.decodeOne()) ++more;
        EXPECT_EQ(more, 2);
        for (std::uint64_t seq = 2; seq < s.published(); ++seq) {
            const Stream::Block& b = s.block(seq);
            ASSERT_EQ(b.start, static_cast<std::int64_t>(seq) * Stream::kBlockFrames);
            ASSERT_EQ(b.frames, Stream::kBlockFrames);
            for (int i : {0, Stream::kBlockFrames - 1}) {
                const std::size_t at = 2 * (static_cast<std::size_t>(b.start) + static_cast<std::size_t>(i));
                EXPECT_EQ(b.samples[2 * static_cast<std::size_t>(i)], whole.at(at)) << seq << " " << i;
            }
        }
    }
}
