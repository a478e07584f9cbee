// SPDX-License-Identifier: MIT
/*
 * fontspanel host interface: the only header a container needs to load and
 * drive the Fonts panel library.
 *
 * The library exports three plain C functions (initialize, processMessage,
 * finalize). Everything else travels as HostMessage records whose bodies are
 * XML documents held as zero-terminated UTF-16 texts.
 *
 * Thread annotations used below:
 *   [main-thread]  call from the container's message thread only.
 *   [any-thread]   may be called from any thread, including the library's own
 *                  worker thread.
 *
 * Ownership rule, both directions: a reply text stays owned by whoever returned
 * it. When a release function comes with it, the receiver copies the text and
 * then calls the release function exactly once with the returned pointer. A
 * null release function means the text is static and must not be freed.
 *
 * Every message in and out, with its payload, its reply and who sends it
 * when: docs/messages.md in the source tree. The version of this interface:
 * <fontspanel/version.h>.
 */
#ifndef FONTSPANEL_HOST_INTERFACE_H
#define FONTSPANEL_HOST_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#include <uchar.h>
#endif

/*
 * FONTSPANEL_API marks the three exports: dllexport while the library itself
 * is built (FONTSPANEL_BUILDING), dllimport for a container linking the import
 * library. FONTSPANEL_CALL is the calling convention of the exports and of
 * every callback: __cdecl on Windows, which matters on 32-bit x86.
 *
 * Windows containers: wchar_t is 2 bytes there and holds UTF-16, the same
 * bits as char16_t; cast a const wchar_t* to const char16_t* and back.
 */
#if defined(_WIN32)
#if defined(FONTSPANEL_BUILDING)
#define FONTSPANEL_API __declspec(dllexport)
#else
#define FONTSPANEL_API __declspec(dllimport)
#endif
#define FONTSPANEL_CALL __cdecl
#else
#define FONTSPANEL_API __attribute__((visibility("default")))
#define FONTSPANEL_CALL
#endif
/* The earlier name of FONTSPANEL_API. */
#define FONTSPANEL_EXPORT FONTSPANEL_API

/* Frees a reply text handed across the boundary; returns true. Null-safe. */
typedef bool (FONTSPANEL_CALL* ReleaseFunction)(const char16_t* text);

/*
 * One message. Field order and natural alignment are part of the ABI: with
 * 4-byte pointers the record is exactly 52 bytes (offsets asserted below).
 * All nine text pointers from targetType to payload must be non-null when the
 * record is handed to processMessage; empty texts are fine.
 */
typedef struct HostMessage {
    int32_t version;                 /* 1, 2 or 3; the library sends 3 */
    const char16_t* targetType;      /* "Core", "Container", "Applet", "CmdCtr" */
    const char16_t* targetID;        /* e.g. "FontsPanel_UI" */
    const char16_t* targetVersion;   /* e.g. "1.0" */
    const char16_t* targetInstanceID;
    const char16_t* sourceID;
    const char16_t* sourceVersion;
    const char16_t* sourceInstanceID;
    const char16_t* message;         /* the name the receiver dispatches on */
    const char16_t* payload;         /* XML text, may be empty */
    uint8_t async;                   /* 1: posted, nobody relies on the reply */
    uint8_t flagB;                   /* carried through untouched */
    uint8_t flagC;                   /* carried through untouched */
    uint8_t reserved0;
    const char16_t* extraText;       /* read only when version > 1; may be null */
    uint8_t flagD;                   /* read only when version > 1 */
    uint8_t flagE;                   /* read only when version > 2 */
    uint8_t flagF;                   /* read only when version > 2 */
    uint8_t reserved1;
} HostMessage;

/*
 * The container's send callback. [any-thread]
 * The library calls it with a record that is valid only for the duration of
 * the call and a release variable it has set to null. Return the reply (null
 * means empty) and, if the reply is heap-allocated, store its release function.
 *
 * The library's worker thread calls this while holding the panel's lock, so
 * the container must not block inside it waiting for its own message thread
 * (queue the message instead), and must not call processMessage re-entrantly
 * from the worker thread.
 */
typedef const char16_t* (FONTSPANEL_CALL* HostSendCallback)(const HostMessage* message, ReleaseFunction* releaseOut);

/*
 * The container's log callback. [any-thread]
 * format is a printf-style UTF-16 format whose arguments follow: %s takes a
 * const char16_t*, %d and %x take an int32_t. The library never formats a
 * line itself and never logs secrets.
 */
typedef void (FONTSPANEL_CALL* HostLogCallback)(int32_t level, const char16_t* component, const char16_t* subComponent,
                                const char16_t* reserved, const char16_t* operation, const char16_t* format, ...);

/* Words the library copies but never calls. */
typedef void (FONTSPANEL_CALL* HostGenericCallback)(void);

/*
 * The callback record handed to initialize. The library copies the words it
 * needs during the call; the record itself need not outlive it.
 */
typedef struct HostCallbacks {
    void* reserved;                  /* word 0: never read */
    HostSendCallback sendCallback;   /* word 1: may be null (every send then gets an empty reply) */
    HostLogCallback logCallback;     /* word 2: may be null (the library is then silent) */
    HostGenericCallback callback3;   /* word 3: carried, never called */
    HostGenericCallback callback4;   /* word 4: carried, never called */
} HostCallbacks;

/*
 * Starts the panel. [main-thread] Call once, before the first processMessage.
 * startupXml: <CommandLineArguments> with appletID, appletVersion,
 * appletInstanceID, appletDIR and isHighDPI; read during the call only.
 * Returns 0 (also for a null argument, in which case nothing happens).
 * A second call while the panel runs changes nothing and logs a warning;
 * after "ShuttingDown" a call starts a new session.
 */
FONTSPANEL_API int32_t FONTSPANEL_CALL initialize(const char16_t* startupXml, const HostCallbacks* callbacks);

/*
 * Delivers one message. [main-thread]
 * message is read during the call only. The reply is never null. *releaseOut
 * receives the library's release function when the reply is a heap copy, null
 * when it is static; call it once after copying. An incomplete record, or a
 * null releaseOut, yields the static text "InvalidArguments".
 */
FONTSPANEL_API const char16_t* FONTSPANEL_CALL processMessage(const HostMessage* message, ReleaseFunction* releaseOut);

/*
 * Ends the session. [main-thread] Send "ShuttingDown" first; finalize stops
 * and joins the worker thread in any case (nothing waits for it when the
 * library is unloaded, where the loader's lock is held). The panel itself
 * lives until the library is unloaded.
 * "ShuttingDown" delivered re-entrantly from inside sendCallback answers at
 * once; the worker is then joined when the outer processMessage returns, or
 * here. Returns 0.
 *
 * Unloading (dlclose, FreeLibrary) without "ShuttingDown" or finalize returns
 * at once too, but a running worker keeps the library loaded, session and
 * all, until the library is loaded again and shut down.
 */
FONTSPANEL_API int32_t FONTSPANEL_CALL finalize(const char16_t* argument);

#ifdef __cplusplus
}
#endif

/* The layout the container and the library share, checked where pointers are 4 bytes. */
#if defined(__cplusplus)
#define FONTSPANEL_STATIC_ASSERT static_assert
#else
#define FONTSPANEL_STATIC_ASSERT _Static_assert
#endif
#if UINTPTR_MAX == 0xFFFFFFFFu
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, version) == 0, "version");
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, targetType) == 4, "targetType");
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, targetID) == 8, "targetID");
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, targetVersion) == 12, "targetVersion");
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, targetInstanceID) == 16, "targetInstanceID");
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, sourceID) == 20, "sourceID");
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, sourceVersion) == 24, "sourceVersion");
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, sourceInstanceID) == 28, "sourceInstanceID");
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, message) == 32, "message");
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, payload) == 36, "payload");
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, async) == 40, "async");
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, flagB) == 41, "flagB");
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, flagC) == 42, "flagC");
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, extraText) == 44, "extraText");
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, flagD) == 48, "flagD");
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, flagE) == 49, "flagE");
FONTSPANEL_STATIC_ASSERT(offsetof(HostMessage, flagF) == 50, "flagF");
FONTSPANEL_STATIC_ASSERT(sizeof(HostMessage) == 52, "HostMessage is 52 bytes");
FONTSPANEL_STATIC_ASSERT(sizeof(HostCallbacks) == 20, "five words");
#endif

#endif /* FONTSPANEL_HOST_INTERFACE_H */
