#include "platform/Files.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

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

}  // namespace kovira::platform
