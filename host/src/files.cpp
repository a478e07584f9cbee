// SPDX-License-Identifier: MIT
// File helpers; see files.h.
#include "files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace host {
namespace {

// Reads errno when it is called, so call it straight after the failing call: a close or unlink in
// between could replace the reason.
std::string describe(const std::filesystem::path& file, const char* what) {
    return file.string() + ": " + what + ": " + std::strerror(errno);
}

// Closes a POSIX descriptor on every path out of a function.
class Descriptor {
public:
    // Accepts the negative result of a failed open, so callers construct first and test get()
    // afterwards; the destructor then closes nothing.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    // Forgets the descriptor before closing it, so the destructor cannot close a number that may
    // by then belong to another file. Unlike the destructor, it reports whether close succeeded.
    [[nodiscard]] bool closeNow() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// A write may take fewer bytes than asked: if 4 of 10 go out, the next round offers the other 6.
// Empty content succeeds without a call.
bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            // A signal arrived before a byte was written; the same remainder is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool readWholeFile(const std::filesystem::path& file, std::string& content, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = describe(file, "cannot open");
        return false;
    }
    std::ostringstream buffer;
    // For an empty file this sets the fail bit of the buffer, not of the input, so the result is
    // an empty string and true.
    buffer << in.rdbuf();
    if (in.bad()) {
        error = describe(file, "cannot read");
        return false;
    }
    content = buffer.str();
    return true;
}

bool writeFileAtomically(const std::filesystem::path& file, std::string_view content, std::string& error) {
    std::filesystem::path temporary = file;
    // The temporary lies beside the target because rename cannot cross file systems; the process
    // id keeps two processes off the same temporary.
    temporary += ".tmp." + std::to_string(::getpid());
    {
        Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.get() < 0) {
            error = describe(temporary, "cannot create");
            return false;
        }
        // The flush comes before the rename; otherwise a crash could leave the new name on data
        // that never reached the disk.
        if (!writeAll(fd.get(), content) || ::fsync(fd.get()) != 0) {
            error = describe(temporary, "cannot write");
            (void)fd.closeNow();
            ::unlink(temporary.c_str());
            return false;
        }
        // Some file systems report a failed write only at close, so the target is not replaced
        // until this has succeeded.
        if (!fd.closeNow()) {
            error = describe(temporary, "cannot close");
            ::unlink(temporary.c_str());
            return false;
        }
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        error = describe(file, "cannot replace");
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself must reach the disk too.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Best effort: the file is already replaced by now, so a failure here does not turn the result
    // into false.
    if (dir.get() >= 0) (void)::fsync(dir.get());
    return true;
}

bool appendLine(const std::filesystem::path& file, std::string_view line, std::string& error) {
    Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        error = describe(file, "cannot open for appending");
        return false;
    }
    std::string whole(line);
    whole += '\n';
    // One write call: with O_APPEND the line cannot interleave with another writer's.
    if (!writeAll(fd.get(), whole)) {
        error = describe(file, "cannot append");
        return false;
    }
    return true;
}

}  // namespace host
