#pragma once
// Helpers for tests that talk to a stand-in on 127.0.0.1: frames run until the answers
// are in, a fake protected credential store, and the platform's reported calls.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/CredentialStore.hpp"
#include "platform/Platform.hpp"

namespace kovira::test {

/// Runs frames until `done` holds (answers come from another thread, so real time is
/// allowed: up to `seconds`). Gives whether it held.
inline bool runUntil(platform::Platform& p, const std::function<bool()>& done, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        p.runFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// A protected store in memory, shared with the test that made it.
struct FakeCredentials : platform::CredentialStore::Backend {
    std::shared_ptr<std::map<std::string, std::string>> values =
        std::make_shared<std::map<std::string, std::string>>();
    bool reachable = true;
    bool available() override { return reachable; }
    std::optional<std::string> get(const std::string& name) override {
        auto it = values->find(name);
        return it == values->end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    bool set(const std::string& name, const std::string& value) override {
        (*values)[name] = value;
        return true;
    }
    bool remove(const std::string& name) override {
        values->erase(name);
        return true;
    }
};

/// Puts a fake store behind the platform's credential store; gives its values.
inline std::shared_ptr<std::map<std::string, std::string>> fakeCredentials(platform::Platform& p) {
    auto fake = std::make_unique<FakeCredentials>();
    auto values = fake->values;
    p.attachment<platform::CredentialStore>().setBackend(std::move(fake));
    return values;
}

/// Every file under `dir` whose content holds `text`.
inline std::vector<std::filesystem::path> filesContaining(const std::filesystem::path& dir,
                                                          const std::string& text) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) return out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        if (content.str().find(text) != std::string::npos) out.push_back(entry.path());
    }
    return out;
}

/// One call reported to the platform's call observer.
struct Reported {
    std::string service, operation;
    TableRef args;
    std::string text() const {
        std::string s = service + " " + operation;
        if (args)
            for (const auto& [k, v] : args->fields()) s += " " + k + "=" + v.toString();
        return s;
    }
};

}  // namespace kovira::test
