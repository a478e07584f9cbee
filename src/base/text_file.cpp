// SPDX-License-Identifier: MIT
// Opening and reading files, on POSIX systems and on Windows.
#include "base/text_file.h"

#include <cerrno>
#include <string_view>

#if defined(_WIN32)
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// What a file of the given kind and size gets: 0 to read it, or the refusal.
int32_t refusalOf(bool regular, bool folder, long long size) {
    if (folder) return EISDIR;
    if (!regular) return EINVAL;
    if (size < 0 || static_cast<unsigned long long>(size) > kMaxReadFileBytes) return EFBIG;
    return 0;
}

#if defined(_WIN32)

// The Windows name is the UTF-16 text itself: wchar_t holds UTF-16 there.
bool readOpenedFile(const Text& path, std::string& out, int32_t& error) {
    const std::wstring name(path.begin(), path.end());
    FILE* file = _wfopen(name.c_str(), L"rb");
    if (!file) {
        // A folder does not open at all here ("access denied"): say what it is.
        std::error_code ignored;
        error = std::filesystem::is_directory(std::filesystem::path(name), ignored) ? EISDIR : errno;
        return false;
    }
    struct _stat64 info {};
    if (_fstat64(_fileno(file), &info) != 0) {
        error = errno;
    } else {
        error = refusalOf((info.st_mode & _S_IFMT) == _S_IFREG, (info.st_mode & _S_IFMT) == _S_IFDIR, info.st_size);
    }
    if (error == 0) {
        out.resize(static_cast<size_t>(info.st_size));
        const size_t read = std::fread(out.data(), 1, out.size(), file);
        if (read != out.size() && std::ferror(file)) error = EIO;
        out.resize(read);
    }
    std::fclose(file);
    return error == 0;
}

#else

bool readOpenedFile(const Text& path, std::string& out, int32_t& error) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
    const int fd = ::open(toUtf8(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else {
        error = refusalOf(S_ISREG(info.st_mode), S_ISDIR(info.st_mode), static_cast<long long>(info.st_size));
    }
    if (error == 0) {
        // One byte more than allowed shows a file that grew since fstat.
        out.resize(kMaxReadFileBytes + 1);
        size_t filled = 0;
        while (filled < out.size()) {
            const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            if (n <= 0) break;
            filled += static_cast<size_t>(n);
        }
        if (error == 0 && filled > kMaxReadFileBytes) error = EFBIG;
        out.resize(filled);
    }
    ::close(fd);
    return error == 0;
}

#endif

}  // namespace

bool readFileBytes(const Text& path, std::string& out, int32_t& error) {
    out.clear();
    error = 0;
    if (path.empty()) {
        error = ENOENT;
        return false;
    }
    if (readOpenedFile(path, out, error)) return true;
    out.clear();
    return false;
}

bool readTextFile(const Text& path, Text& out) {
    std::string bytes;
    int32_t error = 0;
    if (!readFileBytes(path, bytes, error)) {
        out.clear();
        return false;
    }
    // Converted in one piece, so that no read boundary splits a UTF-8 sequence.
    std::string_view content(bytes);
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);  // a byte-order mark is no text
    out += fromUtf8(content);
    return true;
}
