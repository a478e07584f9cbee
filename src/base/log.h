// SPDX-License-Identifier: MIT
// The library's one way to write a log line: through the container's log
// callback held in the process-wide slot, arguments passed unformatted.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "base/text.h"
#include "fontspanel/host_interface.h"

// What a line is about. The numbers are what the container's log callback
// receives, and log readers filter by them.
enum class LogLevel : int32_t {
    Detail = 10,       // values looked up along the way
    Warning = 20,      // a call or a message the panel could not use
    Progress = 30,     // what the panel is doing
    XmlFailure = 40,   // a document could not be read or built
    FontFailure = 50,  // a font's status does not fit its family
};

namespace logging {

void setLogCallback(HostLogCallback callback);
[[nodiscard]] HostLogCallback logCallback();

namespace detail {
inline const char16_t* arg(const Text& t) {
    return t.c_str();
}
inline const char16_t* arg(const TextRef& t) {
    return t.c_str();
}
inline const char16_t* arg(const char16_t* s) {
    return s ? s : u"";
}
inline int32_t arg(int32_t v) {
    return v;
}
// Everything else (bool, size_t, double, std::string, ...) is rejected at
// compile time: %d takes exactly an int32 and %s a UTF-16 text.
template <typename T>
void arg(T) = delete;
}  // namespace detail

// A call into the library from inside the log callback finds the panel in
// the middle of whatever it was logging about: the exports refuse it.
// True when the calling thread is inside the log callback; the refusal of
// `entryPoint` is then noted, and one warning line follows once the
// callback has returned.
[[nodiscard]] bool refuseInsideLogCallback(const char16_t* entryPoint);

namespace detail {
// Marks the calling thread as inside the log callback for its lifetime.
class InsideLogCallback {
public:
    explicit InsideLogCallback(bool warning = false);
    ~InsideLogCallback();
    InsideLogCallback(const InsideLogCallback&) = delete;
    InsideLogCallback& operator=(const InsideLogCallback&) = delete;

private:
    void* slot_;
};
}  // namespace detail

template <typename... Args>
void line(LogLevel level, const char16_t* component, const char16_t* subComponent, const char16_t* operation,
          const char16_t* format, const Args&... args) {
    if (const HostLogCallback cb = logCallback()) {
        const detail::InsideLogCallback inside;
        cb(static_cast<int32_t>(level), component, subComponent, u"", operation, format, detail::arg(args)...);
    }
}

}  // namespace logging

// Panel lines: component "FontsAppBL", sub-component "FONTS_PANEL".
template <typename... Args>
void panelLog(LogLevel level, const char16_t* format, const Args&... args) {
    logging::line(level, u"FontsAppBL", u"FONTS_PANEL", u"", format, args...);
}
