#pragma once
// The resource loader: files of the application's resource directory (or the
// documents or temporary directory). A path ending in "json" is decoded; any other
// path gives the open file.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::io {

enum class Directory { Resources, Documents, Temporary };

/// Thrown when a resource cannot be opened; the message is the open error
/// ("model/x.json: No such file or directory").
class ResourceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Where a path of a directory kind lies on disk. Rejects absolute paths and ".."
/// so that a name can never reach outside its directory.
std::filesystem::path resolve(const core::Runtime& rt, const std::string& path,
                              Directory dir = Directory::Resources);

/// For "…json": the decoded value (nil when the text is not JSON); a file of the
/// resource directory is decoded once per runtime and the same value given after (the
/// game only reads them). For any other path: a Value holding a FileResource. Throws
/// ResourceError when it cannot open.
Value load(const core::Runtime& rt, const std::string& path, Directory dir = Directory::Resources);

/// An open file handed out by `load`.
class FileResource : public Object {
  public:
    explicit FileResource(std::filesystem::path path)
        : path_(std::move(path)), stream_(path_, std::ios::binary) {}
    std::string typeName() const override { return "file"; }
    const std::filesystem::path& path() const { return path_; }
    std::ifstream& stream() { return stream_; }
    /// The rest of the file's content.
    std::string readAll();

  private:
    std::filesystem::path path_;
    std::ifstream stream_;
};

}  // namespace kovira::io
