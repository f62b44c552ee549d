#include "platform/Files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

namespace kovira::platform {

namespace {

// Writes the whole text and flushes it to the disk; false (errno set) on any failure.
bool writeDurably(const std::filesystem::path& file, const std::string& text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            errno = err;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    return ::close(fd) == 0;
}

// Flushes a folder's entries (a rename in it) to the disk; a folder that cannot be
// opened or synced (some file systems refuse) leaves the save as it is.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string replaceFile(const std::filesystem::path& target, const std::filesystem::path& temp,
                        const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (!writeDurably(temp, text)) {
        std::string why = "could not write " + temp.string() + ": " + std::strerror(errno);
        if (std::filesystem::is_regular_file(temp, ec)) std::filesystem::remove(temp, ec);
        return why;
    }
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::string why = "could not replace " + target.string() + ": " + ec.message();
        std::filesystem::remove(temp, ec);
        return why;
    }
    syncFolder(target.parent_path());
    return "";
}

std::filesystem::path moveAside(const std::filesystem::path& file, const std::filesystem::path& base) {
    std::error_code ec;
    for (int n = 1; n < 1000; ++n) {
        std::filesystem::path aside(base.string() + ".unreadable-" + std::to_string(n));
        if (std::filesystem::exists(aside, ec)) continue;
        std::filesystem::rename(file, aside, ec);
        return ec ? std::filesystem::path() : aside;
    }
    return {};
}

namespace {

// The process id of a temporary file's name ("<pid>.tmp" or "<pid>-<n>.tmp" after the
// file's name and a dot); absent for any other name.
std::optional<long> tempOwner(const std::string& rest) {
    if (rest.size() < 5 || rest.compare(rest.size() - 4, 4, ".tmp") != 0) return std::nullopt;
    const std::string id = rest.substr(0, rest.size() - 4);
    const auto dash = id.find('-');
    const std::string pid = id.substr(0, dash);
    const std::string n = dash == std::string::npos ? "1" : id.substr(dash + 1);
    auto digits = [](const std::string& t) {
        return !t.empty() && t.size() < 12 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(pid) || !digits(n)) return std::nullopt;
    return std::stol(pid);
}

bool running(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

std::vector<std::filesystem::path> removeStaleTemps(const std::filesystem::path& folder,
                                                    const std::string& fileName) {
    std::vector<std::filesystem::path> removed;
    std::error_code ec;
    const auto fileTime = std::filesystem::last_write_time(folder / fileName, ec);
    if (ec) return removed;  // without the file there is nothing to be older than
    const std::string prefix = fileName + ".";
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const auto pid = tempOwner(name.substr(prefix.size()));
        if (!pid || running(*pid)) continue;
        std::error_code e;
        if (!it->is_regular_file(e) || it->last_write_time(e) >= fileTime || e) continue;
        if (std::filesystem::remove(it->path(), e)) removed.push_back(it->path());
    }
    return removed;
}

}  // namespace kovira::platform
