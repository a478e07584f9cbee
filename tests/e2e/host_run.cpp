// SPDX-License-Identifier: MIT
// Child-process runs of fontspanel-host; see host_run.h.
#include "host_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

// Ends with a newline, so a test can append its own steps directly.
const char* const kSignedInPrefix =
    "ui-init\n"
    "vesker-launched\n"
    "sign-in\n"
    "user-context panel-enabled=true\n"
    "wait-ui screen=SyncedScreen\n";

// A file that can't be opened reads as an empty string, not as an error.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

HostFolder::HostFolder() {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a mutable string, and
    // path_ takes it only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "fontspanel-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

HostFolder::~HostFolder() {
    // With the error_code overload a failed removal is ignored instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path HostFolder::scenario(const std::string& name, const std::string& text) const {
    const auto file = path_ / name;
    writeFile(file, text);
    return file;
}

std::filesystem::path HostFolder::copyResources() const {
    const auto copy = path_ / "resources";
    std::filesystem::copy(FONTSPANEL_HOST_RESOURCE_DIR, copy, std::filesystem::copy_options::recursive);
    return copy;
}

HostRun HostFolder::run(const std::vector<std::string>& args, int timeoutSeconds,
                        const std::filesystem::path& workingDir) const {
    // File names are fixed per folder, so runs must not overlap. A later run replaces these files
    // but starts with the state folder the earlier one left.
    const auto outFile = path_ / "stdout.txt";
    const auto errFile = path_ / "stderr.txt";
    const auto transcriptFile = path_ / "transcript.xml";
    std::error_code ec;
    // Otherwise a host that dies before writing its transcript would seem to have left the
    // previous run's.
    std::filesystem::remove(transcriptFile, ec);

    std::vector<std::string> argv = {
        FONTSPANEL_HOST_EXE, "--state-dir", stateDir().string(), "--transcript", transcriptFile.string(),
        "--tick-ms",         "20",          "--retry-pause-ms",  "150"};
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv, which must not change from here on. execv
    // needs the closing null.
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        // The folder changes before execv, so a relative program path would be looked up in
        // workingDir. _exit skips the exit handlers and buffered output inherited from the test
        // process.
        if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(126);
        execv(raw[0], raw.data());
        _exit(127);
    }
    HostRun run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Collects the killed child, so no zombie stays and status holds the signal.
            waitpid(child, &status, 0);
            run.err = "killed after " + std::to_string(timeoutSeconds) + " s\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A death by signal is reported the shell's way: SIGKILL (9) after the deadline gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    run.out = readFile(outFile);
    // Appended, so that the note about a kill stays in front of the host's own output.
    run.err += readFile(errFile);
    run.hasTranscript = std::filesystem::exists(transcriptFile) && run.transcript.load_file(transcriptFile.c_str());
    return run;
}

// The nodes are handles into transcript and must not outlive this HostRun.
std::vector<pugi::xml_node> HostRun::messages(const std::string& name, const std::string& direction) const {
    std::vector<pugi::xml_node> found;
    for (const pugi::xml_node& m : transcript.document_element().children("message"))
        if (name == m.attribute("name").value() && direction == m.attribute("direction").value()) found.push_back(m);
    return found;
}

std::vector<std::string> HostRun::screens() const {
    std::vector<std::string> out;
    for (const pugi::xml_node& m : messages("SWITCH_SCREEN")) {
        // The payload is XML stored as text, so it needs a second parse. One without a screen adds
        // an empty string, keeping one entry per message.
        pugi::xml_document payload;
        payload.load_string(m.child_value("payload"));
        out.emplace_back(payload.child("data").child_value("screen"));
    }
    return out;
}

std::vector<std::string> HostRun::sentNames() const {
    std::vector<std::string> out;
    for (const pugi::xml_node& m : transcript.document_element().children("message"))
        if (std::string_view(m.attribute("direction").value()) == "from-library")
            out.emplace_back(m.attribute("name").value());
    return out;
}

}  // namespace e2e
