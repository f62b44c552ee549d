#include "io/Resources.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TestRuntime.hpp"

using namespace kovira;
using kovira::test::TestRuntime;

TEST(Resources, JsonIsDecodedAndOtherFilesAreOpened) {
    TestRuntime t;
    Value songs = io::load(t.rt(), "model/songs.json");
    ASSERT_TRUE(songs.isTable());
    EXPECT_EQ(songs.get("songs").asTable()->length(), 6u);

    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load reads it.
    std::ofstream(t.docs.path() / "notes.txt") << "hello";
    Value file = io::load(t.rt(), "notes.txt", io::Directory::Documents);
    auto resource = file.object<io::FileResource>();
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->readAll(), "hello");
}

TEST(Resources, AMissingFileGivesTheOpenErrorAndBrokenJsonGivesNothing) {
    TestRuntime t;
    try {
        io::load(t.rt(), "model/nothing.json");
        FAIL();
    } catch (const io::ResourceError& e) {
        EXPECT_STREQ(e.what(), "model/nothing.json: No such file or directory");
    }
    std::ofstream(t.docs.path() / "broken.json") << "{\"a\": ";
    EXPECT_TRUE(io::load(t.rt(), "broken.json", io::Directory::Documents).isNil());
}

TEST(Resources, PathsCannotLeaveTheirDirectory) {
    TestRuntime t;
    EXPECT_THROW(io::load(t.rt(), "../secret.json"), io::ResourceError);
    // One level down and two up still ends above the starting directory.
    EXPECT_THROW(io::load(t.rt(), "model/../../x.json"), io::ResourceError);
    EXPECT_THROW(io::load(t.rt(), "/etc/passwd"), io::ResourceError);
}
