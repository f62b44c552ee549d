/*
 * Turns a resource path into a place on disk and gives back decoded JSON or the open file. load()
 * calls resolve() first, so a rejected path throws before the runtime's store of decoded values is
 * searched or a file is opened.
 */
#include "io/Resources.hpp"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "core/Runtime.hpp"
#include "value/Json.hpp"

namespace kovira::io {

std::filesystem::path resolve(const core::Runtime& rt, const std::string& path, Directory dir) {
    const std::filesystem::path relative(path);
    if (relative.is_absolute()) throw ResourceError(path + ": absolute paths are not resources");
    // Compared part by part: "a/../b" is rejected, while "a..b" is an ordinary name.
    for (const auto& part : relative)
        if (part == "..") throw ResourceError(path + ": a resource path may not leave its directory");
    switch (dir) {
        case Directory::Resources:
            return rt.paths().resources / relative;
        case Directory::Documents:
            return rt.paths().documents / relative;
        case Directory::Temporary:
            return rt.paths().temporary / relative;
    }
    return rt.paths().resources / relative;
}

Value load(const core::Runtime& rt, const std::string& path, Directory dir) {
    const auto file = resolve(rt, path, dir);
    const bool json = path.size() >= 4 && path.compare(path.size() - 4, 4, "json") == 0;
    auto& decoded = rt.decodedResources();
    if (json && dir == Directory::Resources)
        if (auto it = decoded.find(path); it != decoded.end()) return it->second;
    auto resource = std::make_shared<FileResource>(file);
    if (!resource->stream().is_open()) {
        // Read before other calls can change errno; if it is 0, the message falls back to "no such
        // file".
        const int err = errno;
        throw ResourceError(path + ": " + std::strerror(err ? err : ENOENT));
    }
    if (json) {
        Value value;
        try {
            value = parseJson(resource->readAll());
        } catch (const JsonError&) {
            // Nothing is stored for bad JSON, so the next load reads the file again.
            return {};
        }
        // Keyed by the path as written: "a.json" and "./a.json" are decoded separately.
        if (dir == Directory::Resources) decoded[path] = value;
        return value;
    }
    return Value(resource);
}

// Reads from the stream's present position, so a second call gives an empty string.
std::string FileResource::readAll() {
    std::stringstream text;
    text << stream_.rdbuf();
    return text.str();
}

}  // namespace kovira::io
