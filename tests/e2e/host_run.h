// SPDX-License-Identifier: MIT
// Runs the built fontspanel-host in a child process, in a fresh temporary
// folder of its own, and reads back what it left: exit status, output, the
// transcript of every message, and the files of its state folder. A stuck
// host is killed after a deadline, so one broken session cannot hang the suite.
#pragma once

#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace e2e {

struct HostRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    pugi::xml_document transcript;
    bool hasTranscript = false;

    // Messages of the transcript with this name and direction ("from-library" or "to-library").
    [[nodiscard]] std::vector<pugi::xml_node> messages(const std::string& name,
                                                       const std::string& direction = "from-library") const;
    // The screens the library switched the user interface to, in order.
    [[nodiscard]] std::vector<std::string> screens() const;
    // Names of everything the library sent, in order.
    [[nodiscard]] std::vector<std::string> sentNames() const;
};

class HostFolder {
public:
    HostFolder();
    ~HostFolder();
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path stateDir() const { return path_ / "state"; }

    // Writes a scenario file and returns its path.
    std::filesystem::path scenario(const std::string& name, const std::string& text) const;
    // A copy of the shipped resources that a test may change.
    std::filesystem::path copyResources() const;

    // Runs the host with these arguments plus --state-dir and --transcript of this folder,
    // in workingDir when one is given (else in the test's own folder).
    [[nodiscard]] HostRun run(const std::vector<std::string>& args, int timeoutSeconds = 60,
                              const std::filesystem::path& workingDir = {}) const;

private:
    std::filesystem::path path_;
};

[[nodiscard]] std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& text);

// The first prefix of a scenario that brings the panel to its synced screen:
// the page loads, the agent starts, the user signs in, the user context arrives.
extern const char* const kSignedInPrefix;

}  // namespace e2e
