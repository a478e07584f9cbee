// SPDX-License-Identifier: MIT
/*
 * A minimal container for the Fonts panel library, in C, built against the
 * installed package only: <fontspanel/host_interface.h>, <fontspanel/version.h>
 * and libfontspanel.so.
 *
 * It starts the panel, delivers a few messages as the container, the sync
 * agent and the user interface would, answers what the library asks as
 * docs/messages.md says (so that it runs clean under libfontspanel-check.so
 * with FONTSPANEL_CHECK_ABORT=1), and shuts the panel down, checking the
 * reply rule in both directions on the way: every heap reply the library
 * hands out is released once by us, and every reply we hand the library
 * (all of ours are heap copies) is released once by the library.
 *
 * Exit status 0 when every check passed; each failed check prints a line.
 */
#include <fontspanel/host_interface.h>
#include <fontspanel/version.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- small UTF-16 helpers ---------------------------------------------- */

static size_t u16len(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

static int u16eq(const char16_t* a, const char16_t* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

/* The first occurrence of needle in text, or NULL. */
static const char16_t* u16find(const char16_t* text, const char16_t* needle) {
    for (; *text; ++text) {
        size_t i = 0;
        while (needle[i] && text[i] == needle[i]) ++i;
        if (!needle[i]) return text;
    }
    return NULL;
}

/* For printing: ASCII as is, anything else as '?'. */
static const char* ascii(const char16_t* s, char* out, size_t size) {
    size_t i = 0;
    for (; s && s[i] && i + 1 < size; ++i) out[i] = s[i] < 0x80 ? (char)s[i] : '?';
    out[i] = '\0';
    return out;
}

/* ---- the container's side of the reply rule ---------------------------- */

/*
 * Our replies are heap copies with a header that marks them as ours. They are
 * marked on release and freed only at the end, so that a second release of
 * the same text is caught rather than freeing memory twice.
 */
enum { kLiveReply = 0x52504c59, kReleasedReply = 0x44454144 };
typedef struct Reply {
    struct Reply* next;
    int32_t mark;
    char16_t text[];
} Reply;

static Reply* _Atomic allReplies;

static atomic_int handedOut;   /* replies given to the library */
static atomic_int released;    /* of those, released by the library */
static atomic_int badReleases; /* releases of something not ours, or twice */
static atomic_int messagesSent;
static atomic_int screensShown;
static atomic_int logLines;

static bool releaseReply(const char16_t* text) {
    if (!text) return true;
    Reply* reply = (Reply*)((char*)text - offsetof(Reply, text));
    if (reply->mark != kLiveReply) {
        atomic_fetch_add(&badReleases, 1);
        return false;
    }
    reply->mark = kReleasedReply;
    atomic_fetch_add(&released, 1);
    return true;
}

static const char16_t* handOut(const char16_t* text, ReleaseFunction* releaseOut) {
    const size_t n = u16len(text);
    Reply* reply = malloc(sizeof(Reply) + (n + 1) * sizeof(char16_t));
    if (!reply) return NULL;
    reply->mark = kLiveReply;
    reply->next = atomic_load(&allReplies);
    while (!atomic_compare_exchange_weak(&allReplies, &reply->next, reply)) {
    }
    memcpy(reply->text, text, (n + 1) * sizeof(char16_t));
    atomic_fetch_add(&handedOut, 1);
    *releaseOut = releaseReply;
    return reply->text;
}

/*
 * The text between `open` and `close` in `xml` as a heap reply wrapped in
 * `before` and `after`, or the empty reply when it is not there. The text
 * is copied as it stands, still escaped, so that the reply stays XML.
 */
static const char16_t* handOutBetween(const char16_t* xml, const char16_t* open, const char16_t* close,
                                      const char16_t* before, const char16_t* after, ReleaseFunction* releaseOut) {
    const char16_t* from = u16find(xml, open);
    const char16_t* to = from ? u16find(from + u16len(open), close) : NULL;
    if (!to) return handOut(u"", releaseOut);
    from += u16len(open);
    const size_t n = u16len(before), m = (size_t)(to - from), k = u16len(after);
    char16_t* text = malloc((n + m + k + 1) * sizeof(char16_t));
    if (!text) return NULL;
    memcpy(text, before, n * sizeof(char16_t));
    memcpy(text + n, from, m * sizeof(char16_t));
    memcpy(text + n + m, after, (k + 1) * sizeof(char16_t));
    const char16_t* reply = handOut(text, releaseOut);
    free(text);
    return reply;
}

/*
 * The send callback. [any-thread] The library's worker thread calls it too,
 * holding the panel's lock: answer at once, never wait for the main thread.
 * A real container routes by targetType and targetID to its parties; this
 * one plays them all in a few lines. The messages whose reply the library
 * reads are answered (docs/messages.md, "Replies the library reads"); the
 * others get the empty reply.
 */
static const char16_t* sendCallback(const HostMessage* message, ReleaseFunction* releaseOut) {
    atomic_fetch_add(&messagesSent, 1);
    const char16_t* name = message->message;
    if (u16eq(name, u"SWITCH_SCREEN")) atomic_fetch_add(&screensShown, 1);
    /* The localization extension: the locale, and each text's English default (after the first '='). */
    if (u16eq(name, u"GetLocaleForApplet")) return handOut(u"en_US", releaseOut);
    if (u16eq(name, u"LocalizeData")) {
        const char16_t* data = u16find(message->payload, u"<data>");
        return handOutBetween(data ? data : u"", u"=", u"</data>", u"<localizedData><data>", u"</data></localizedData>",
                              releaseOut);
    }
    /* The preference store keeps nothing: every value is the request's default. */
    if (u16eq(name, u"GetValue")) return handOutBetween(message->payload, u"<default>", u"</default>", u"", u"", releaseOut);
    /* No configuration file: the empty reply says so. */
    if (u16eq(name, u"GetLocalConfigXmlPath")) return handOut(u"", releaseOut);
    /* The core: the panel's user interface is its related applet. */
    if (u16eq(name, u"GetAppletRelation")) {
        return handOut(u"<appletRelation><relative_name>FontsPanel_UI</relative_name>"
                       u"<relative_version>1.0</relative_version></appletRelation>",
                       releaseOut);
    }
    /* The container applet: the panel is visible, links "open" (0), its dialogs are acknowledged. */
    if (u16eq(name, u"IsPanelHidden")) return handOut(u"false", releaseOut);
    if (u16eq(name, u"OpenKTXJumpURL")) return handOut(u"0", releaseOut);
    if (u16eq(name, u"ShowProxyDialog") || u16eq(name, u"ChangeNotificationIcon") ||
        u16eq(name, u"ShowAlertWithList")) {
        return handOut(u"true", releaseOut);
    }
    return handOut(u"", releaseOut);
}

/* The log callback. [any-thread] A real container formats the UTF-16 printf
 * subset (%s text, %d and %x int32_t) and writes the line; this one counts. */
static void logCallback(int32_t level, const char16_t* component, const char16_t* subComponent,
                        const char16_t* reserved, const char16_t* operation, const char16_t* format, ...) {
    (void)level, (void)component, (void)subComponent, (void)reserved, (void)operation, (void)format;
    atomic_fetch_add(&logLines, 1);
}

/* ---- delivering messages ----------------------------------------------- */

static int failures;

static void check(int ok, const char* what) {
    if (!ok) {
        ++failures;
        printf("FAILED: %s\n", what);
    }
}

static HostMessage record(const char16_t* message, const char16_t* payload) {
    HostMessage m;
    memset(&m, 0, sizeof m);
    m.version = 3;
    m.targetType = u"Applet";
    m.targetID = u"FontsPanel_BL";
    m.targetVersion = u"1.0";
    m.targetInstanceID = u"";
    m.sourceID = u"MinimalContainer";
    m.sourceVersion = u"1.0";
    m.sourceInstanceID = u"";
    m.message = message;
    m.payload = payload;
    m.async = 0;
    m.flagB = 1;
    return m;
}

/* Delivers one message and copies its reply into buffer, releasing it as the header says. */
static void deliver(const HostMessage* m, char* buffer, size_t size, int* heap) {
    ReleaseFunction release = NULL;
    const char16_t* reply = processMessage(m, &release);
    check(reply != NULL, "processMessage never returns null");
    ascii(reply, buffer, size);
    *heap = release != NULL;
    if (release) check(release(reply), "the library's release function returns true");
}

static void expectReply(const char16_t* message, const char16_t* payload, const char* expected) {
    const HostMessage m = record(message, payload);
    char name[64], reply[256];
    int heap = 0;
    deliver(&m, reply, sizeof reply, &heap);
    printf("%-24s -> \"%s\"%s\n", ascii(message, name, sizeof name), reply, heap ? " (released)" : "");
    if (expected && strcmp(reply, expected) != 0) {
        char what[512];
        snprintf(what, sizeof what, "%s answers \"%s\", not \"%s\"", name, expected, reply);
        check(0, what);
    }
}

int main(void) {
    printf("fontspanel %s (header %d.%d.%d)\n", FONTSPANEL_VERSION_STRING, FONTSPANEL_VERSION_MAJOR,
           FONTSPANEL_VERSION_MINOR, FONTSPANEL_VERSION_PATCH);

    const HostCallbacks callbacks = {NULL, sendCallback, logCallback, NULL, NULL};
    const char16_t* startup =
        u"<CommandLineArguments><appletID>FontsPanel_BL</appletID><appletVersion>1.0</appletVersion>"
        u"<appletInstanceID>minimal-1</appletInstanceID><appletDIR>/nonexistent/FontsPanel</appletDIR>"
        u"<isHighDPI>0</isHighDPI></CommandLineArguments>";
    check(initialize(startup, &callbacks) == 0, "initialize returns 0");
    printf("initialize: the library sent %d messages\n", atomic_load(&messagesSent));
    check(atomic_load(&messagesSent) > 0, "initialize registers with the container");

    /* The container and the agent. */
    expectReply(u"veskerLaunched", u"", "Success");
    expectReply(u"SignInComplete", u"<SignInData><userName>minimal</userName></SignInData>", "Success");
    /* The preferences dialog asks for the Fonts tab: a heap reply that we release. */
    const HostMessage metadata = record(u"GetPreferencesMetadata", u"");
    char reply[512];
    int heap = 0;
    deliver(&metadata, reply, sizeof reply, &heap);
    printf("GetPreferencesMetadata   -> %s%s\n", reply, heap ? " (released)" : "");
    check(heap && strstr(reply, "<PanelPreferencesMetadata>") != NULL, "the Fonts tab metadata is a heap reply");
    /* A name the library does not know: the empty reply, nothing to release. */
    expectReply(u"NoSuchMessage", u"", "");

    /* The user interface has loaded: the panel sends it its texts and a screen. */
    expectReply(u"Init", u"<init><uiInstanceID>minimal-ui</uiInstanceID><reloadData>false</reloadData></init>",
                "Success");
    check(atomic_load(&screensShown) > 0, "Init brings a screen");
    /* (A record with a null text would be answered "InvalidArguments" without reaching a handler.) */

    /* Stop the worker thread first, then finalize. */
    expectReply(u"ShuttingDown", u"", "Success");
    check(finalize(u"minimal-1") == 0, "finalize returns 0");

    printf("screens shown: %d\n", atomic_load(&screensShown));
    printf("replies: %d handed to the library, %d released, %d bad releases; %d log lines\n",
           atomic_load(&handedOut), atomic_load(&released), atomic_load(&badReleases), atomic_load(&logLines));
    check(atomic_load(&handedOut) == atomic_load(&released), "the library released every reply it was given");
    check(atomic_load(&badReleases) == 0, "the library released nothing twice");
    for (Reply* r = atomic_load(&allReplies); r;) {
        Reply* next = r->next;
        free(r);
        r = next;
    }
    printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
