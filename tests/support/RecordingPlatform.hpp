#pragma once
// A headless desktop platform whose browser only records the addresses it is given and
// whose platform calls (the trace's "platform" lines) are kept for the test to read.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Browser.hpp"
#include "platform/HeadlessBackend.hpp"
#include "platform/Platform.hpp"

namespace kovira::test {

struct RecordingPlatform : ::testing::Test {
    struct Call {
        std::string service, operation;
        TableRef args;
    };

    std::unique_ptr<platform::Platform> p = platform::makeHeadlessPlatform(platform::desktopProfile());
    std::vector<std::string> opened;  ///< every address the browser was asked to open
    std::vector<Call> calls;          ///< every call reported to the platform's observer

    void SetUp() override {
        p->console().capture();
        p->browser().setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        p->setCallObserver([this](const std::string& s, const std::string& o, const TableRef& a) {
            calls.push_back({s, o, a});
        });
    }
};

}  // namespace kovira::test
