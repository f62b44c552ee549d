#include "util/Print.hpp"

#include <gtest/gtest.h>

#include "support/TestRuntime.hpp"

using namespace kovira;
using kovira::test::TestRuntime;

namespace {
std::optional<std::string> printed(const char* profile, const Args& values) {
    TestRuntime t(*platform::findDeviceProfile(profile));
    // Each call gets its own runtime, because the result depends on the profile.
    util::Print print(t.rt());
    return print.format(values);
}
}  // namespace

TEST(Print, SimulatorLabelsWhatItPrints) {
    EXPECT_EQ(printed("simulator", {"hello"}), "\nOutput string :: \thello");
    EXPECT_EQ(printed("simulator", {42}), "\nOutput number :: \t42");
    EXPECT_EQ(printed("simulator", {Value()}), "\nOutput nil :: \t");
    EXPECT_EQ(printed("simulator", {"a", 1}), "\nOutput mutiple: \ta\t1");
    auto record = Table::record({{"k", "v"}});
    EXPECT_EQ(printed("simulator", {record}), "\nOutput Table Data:\n\n\tKey: k\tValue: v");
}

TEST(Print, DevicesPrintPlainlyAndOtherPlatformsStaySilent) {
    EXPECT_EQ(printed("android", {"a", 2}), "a\t2");
    EXPECT_EQ(printed("iphone", {true}), "true");
    // No value at all means nothing is printed, which differs from an empty line.
    EXPECT_EQ(printed("desktop", {"a"}), std::nullopt);
}

TEST(Print, ThePlainPrintIsKeptAsCachedprint) {
    TestRuntime t;
    auto& rt = t.loaded().rt();
    // The module must be loaded before `cachedprint` is looked up below.
    rt.registry().extend(Value("Print"));
    t.platform->console().clearCaptured();
    rt.constant("cachedprint").call({"still", 1});
    EXPECT_EQ(t.console(), "still\t1\n");
    EXPECT_EQ(rt.lookup("print"), rt.registry().depends("Print"));
}
