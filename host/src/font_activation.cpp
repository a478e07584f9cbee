// SPDX-License-Identifier: MIT
// Activation through fontconfig; see font_activation.h.
#include "font_activation.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace host {
namespace {

namespace fs = std::filesystem;

// Marks the files that belong to the activator: copyOf starts each name with it, and reconcile
// deletes by it. Changing it would leave copies from earlier runs unrecognised.
constexpr const char* kPrefix = "fontspanel-";

// 32-bit FNV-1a, written as eight hex digits from the last to the first, so 0x1a2b becomes
// "00001a2b". The unsigned arithmetic wraps by design, and the cast keeps bytes above 0x7F from
// being sign-extended. The same text gives the same digits in every run.
std::string hex8(const std::string& text) {
    std::uint32_t h = 2166136261u;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    static const char digits[] = "0123456789abcdef";
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = digits[h & 0xF];
    return out;
}

// Compares the paths as text, without following links. For the folder /a/b, /a/b/x.ttf gives
// "x.ttf" and is inside; /a/c/x.ttf gives "../c/x.ttf" and is not. An empty result means that no
// relative path exists, as between an absolute and a relative one.
bool inside(const fs::path& file, const fs::path& folder) {
    const fs::path rel = file.lexically_normal().lexically_relative(folder.lexically_normal());
    return !rel.empty() && *rel.begin() != "..";
}

// Resolves links so that two spellings of one file compare equal; on an error the path is used as
// it stands.
fs::path canonicalOr(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p : c;
}

struct ConfigDeleter {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
using Config = std::unique_ptr<FcConfig, ConfigDeleter>;

// A fresh view, as another program starting now would have it.
Config freshConfig() { return Config(FcInitLoadConfigAndFonts()); }

struct Listed {
    fs::path file;
    std::string name;
};

// Lists the faces that carry this PostScript name; a null configuration gives an empty list. The
// strings fontconfig hands out belong to the font set, so they are copied into Listed before the
// set is destroyed.
std::vector<Listed> listPostscriptName(FcConfig* config, const std::string& postscriptName) {
    std::vector<Listed> found;
    if (!config) return found;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(postscriptName.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_FULLNAME, FC_FAMILY, FC_STYLE, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        Listed l{reinterpret_cast<const char*>(file), {}};
        FcChar8* text = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FULLNAME, 0, &text) == FcResultMatch) {
            // The full name is preferred; without one, family and style are joined, as in "Foo
            // Bold". With neither, the name stays empty and activate shows the file name instead.
            l.name = reinterpret_cast<const char*>(text);
        } else if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &text) == FcResultMatch) {
            l.name = reinterpret_cast<const char*>(text);
            if (FcPatternGetString(set->fonts[i], FC_STYLE, 0, &text) == FcResultMatch)
                l.name += std::string(" ") + reinterpret_cast<const char*>(text);
        }
        found.push_back(std::move(l));
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace

// A variable that is set but empty counts as unset.
fs::path FontActivator::defaultTarget() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "fonts" / "fontspanel";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share" / "fonts" / "fontspanel";
    return fs::current_path() / "fontspanel-fonts";
}

// The hash covers the whole path, so /a/Foo.ttf and /b/Foo.ttf share the slug "foo" but get
// different copies. The path is hashed as spelled, so activate and deactivate must be given the
// same spelling.
fs::path FontActivator::copyOf(const FolderFace& face) const {
    // One copy per source file: the faces of a collection share it.
    return target_ / (kPrefix + fontIdSlug(face.file.stem().string()) + "-" + hex8(face.file.string()) +
                      face.file.extension().string());
}

void FontActivator::refreshCache() {
    // The configuration alone says where the cache goes; its fonts are not needed.
    Config config(FcInitLoadConfig());
    if (!config) return;
    // The rescan returns a cache that the caller holds a reference to; it is wanted only for its
    // effect on disk and is released at once.
    if (FcCache* cache = FcDirCacheRescan(reinterpret_cast<const FcChar8*>(target_.c_str()), config.get()))
        FcDirCacheUnload(cache);
}

// Goes by file names alone and does not consult copies_, so it must run before the first activate;
// later it would delete copies in use.
void FontActivator::reconcile(std::vector<std::string>& lines) {
    std::error_code ec;
    if (!fs::is_directory(target_, ec)) return;
    std::size_t removed = 0;
    for (fs::directory_iterator it(target_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Two shapes are ours: finished copies, "fontspanel-...", and the hidden temporaries of
        // activate, ".fontspanel-....tmp".
        const bool ours = name.starts_with(kPrefix) || (name.starts_with(std::string(".") + kPrefix) && name.ends_with(".tmp"));
        if (!ours) continue;
        // Kept apart from ec, which ends the loop: one file that cannot be removed does not stop
        // the rest.
        std::error_code rm;
        if (fs::remove(it->path(), rm)) {
            ++removed;
            lines.push_back("removed " + it->path().string() + ", left by a run that did not end");
        } else {
            lines.push_back("cannot remove " + it->path().string() + " (left by an earlier run): " + rm.message());
        }
    }
    if (removed > 0) refreshCache();
}

FontActivator::Outcome FontActivator::activate(const FolderFace& face) {
    Outcome out;
    const fs::path copy = copyOf(face);
    const fs::path source = canonicalOr(face.file);
    // What fontconfig lists for the face's PostScript name: the agent's own
    // copy, or a face installed elsewhere (the library's own file aside).
    bool listed = false;
    std::string conflictName, conflictFile;
    // Loads a new configuration each time, since one loaded before the copy would not show it. The
    // first conflict found is kept. The source itself is no conflict, so the agent's folder may be
    // one that fontconfig already reads.
    const auto look = [&] {
        listed = false;
        Config config = freshConfig();
        for (const Listed& l : listPostscriptName(config.get(), face.postscriptName)) {
            if (inside(l.file, target_)) {
                listed = true;
            } else if (conflictFile.empty() && canonicalOr(l.file) != source) {
                conflictName = l.name.empty() ? l.file.filename().string() : l.name;
                conflictFile = l.file.string();
            }
        }
    };
    // Looked for before the copy, so that the desktop never sees the face twice.
    look();
    if (!conflictFile.empty()) {
        out.status = "conflict";
        out.conflictingFontName = conflictName;
        out.line = face.fullName + " is already installed: " + conflictName + " (" + conflictFile + ")";
        return out;
    }
    std::error_code ec;
    fs::create_directories(target_, ec);
    if (ec) {
        out.status = "downloadFailed";
        out.line = "cannot create " + target_.string() + ": " + ec.message();
        return out;
    }
    // Creates an empty entry when there is none, so a failed copy has to erase it again; otherwise
    // copies_ would name a file that does not exist.
    auto& users = copies_[copy];
    // Only the first active face of a file copies it; a second face of the same collection just
    // adds its id below.
    if (users.empty()) {
        const fs::path temporary =
            target_ / ("." + copy.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
        // Copied under a hidden name first, so that a program scanning the folder does not meet a
        // half-written font under its final name.
        fs::copy_file(face.file, temporary, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::rename(temporary, copy, ec);
        if (ec) {
            // A separate code for the clean-up, because the message below still needs the copy's
            // own error.
            std::error_code ignored;
            fs::remove(temporary, ignored);
            copies_.erase(copy);
            out.status = "downloadFailed";
            out.line = "cannot copy " + face.file.string() + " to " + target_.string() + ": " + ec.message();
            return out;
        }
        refreshCache();
    }
    // Registered before the second look, so that deactivate can undo the activation if fontconfig
    // does not list the face.
    users.insert(face.id);
    if (!listed) look();
    if (!listed) {
        // Withdraws only this face's id; the copy stays if another face uses it. The reference
        // users may be dangling after this call.
        std::string ignored;
        (void)deactivate(face, ignored);
        out.status = "downloadFailed";
        out.line = "copied " + face.fullName + " to " + target_.string() +
                   ", but fontconfig does not list it there (is the folder among fontconfig's?)";
        return out;
    }
    out.status = "activated";
    out.line = "activated " + face.fullName + " (" + copy.filename().string() + ")";
    return out;
}

// Runs from the destructor too, so failures are ignored rather than reported. The folder goes only
// if nothing else is in it, and is left alone if this activator holds no copies.
void FontActivator::removeAll() {
    if (copies_.empty()) return;
    std::error_code ec;
    for (const auto& [copy, users] : copies_) fs::remove(copy, ec);
    copies_.clear();
    refreshCache();
    if (fs::is_empty(target_, ec)) fs::remove(target_, ec);
}

// Succeeds without touching line when the face is not active, so a repeated call does no harm.
// With faces a and b on one copy, withdrawing a keeps the file and withdrawing b removes it.
bool FontActivator::deactivate(const FolderFace& face, std::string& line) {
    const fs::path copy = copyOf(face);
    const auto it = copies_.find(copy);
    if (it == copies_.end() || !it->second.erase(face.id)) return true;
    if (!it->second.empty()) return true;
    // The entry goes before the file does, so the face counts as inactive even if the removal
    // fails, and a later activate copies it afresh.
    copies_.erase(it);
    std::error_code ec;
    fs::remove(copy, ec);
    refreshCache();
    if (ec) {
        line = "cannot remove " + copy.string() + ": " + ec.message();
        return false;
    }
    line = "deactivated " + face.fullName;
    return true;
}

}  // namespace host
