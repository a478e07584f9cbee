// SPDX-License-Identifier: MIT
// The live page's event stream; see event_hub.h.
#include "event_hub.h"

#include <algorithm>
#include <cstdio>

namespace host {
namespace {

// Builds one server-sent event; the blank line at the end is what completes it for the browser.
// The 16 extra bytes are the fixed parts: 7 for "event: ", 7 for the line break and "data: ", and
// 2 for the closing breaks.
std::string frame(std::string_view event, std::string_view json) {
    std::string out;
    out.reserve(event.size() + json.size() + 16);
    out += "event: ";
    out += event;
    out += "\ndata: ";
    out += json;  // JSON text has no raw line breaks
    out += "\n\n";
    return out;
}

}  // namespace

// Returns the text as a JSON literal with its quotes included. Bytes of multi-byte UTF-8
// characters pass through unchanged.
std::string jsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        // Plain char may be signed: byte 0xC3 would then be -61 and pass the test for control
        // characters below.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    // U+2028 and U+2029 are valid in JSON; nothing else needs escaping for the parser.
    out += '"';
    return out;
}

EventHub::EventHub(std::size_t maxClients, std::size_t maxQueuedBytes, std::size_t historyFrames,
                   std::size_t maxClientsPerAddress)
    : maxClients_(maxClients),
      maxQueuedBytes_(maxQueuedBytes),
      historyFrames_(historyFrames),
      maxClientsPerAddress_(maxClientsPerAddress) {}

// Returns null when the hub is closed, full, or already serving this address as often as allowed.
std::shared_ptr<EventHub::Client> EventHub::connect(const std::string& instance, const std::string& address) {
    std::lock_guard lock(mutex_);
    if (closed_ || clients_.size() >= maxClients_) return nullptr;
    const auto fromThere =
        std::count_if(clients_.begin(), clients_.end(), [&](const auto& c) { return c->address == address; });
    if (static_cast<std::size_t>(fromThere) >= maxClientsPerAddress_) return nullptr;
    auto client = std::make_shared<Client>();
    client->instance = instance;
    client->address = address;
    // Replayed under the same lock that adds the client, so no broadcast can fall between history
    // and live frames or arrive twice. The byte limit applies here too: a history too large for it
    // drops the client at once.
    for (const std::string& f : history_) push(*client, f);
    clients_.push_back(client);
    return client;
}

void EventHub::disconnect(const std::shared_ptr<Client>& client) {
    {
        std::lock_guard lock(mutex_);
        clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
        // The caller's pointer keeps the client alive after removal, so its queue is emptied here.
        // The notification below also wakes waitUntilEmpty.
        client->frames.clear();
        client->queuedBytes = 0;
    }
    ready_.notify_all();
}

// Only marks the client, which makes its next() return false. It stays in the list and counts
// towards the limits until disconnect.
void EventHub::drop(const std::shared_ptr<Client>& client) {
    {
        std::lock_guard lock(mutex_);
        client->dropped = true;
    }
    ready_.notify_all();
}

// The caller must hold mutex_.
void EventHub::push(Client& client, const std::string& f) {
    if (client.dropped) return;
    // With a limit of 100 bytes and 90 queued, a frame of 10 still fits, while one of 11 ends the
    // stream.
    if (client.queuedBytes + f.size() > maxQueuedBytes_) {
        // It stopped reading: end its stream rather than hold the others back.
        client.dropped = true;
        client.frames.clear();
        client.queuedBytes = 0;
        return;
    }
    client.frames.push_back(f);
    client.queuedBytes += f.size();
}

void EventHub::broadcast(std::string_view event, std::string_view json, bool keep) {
    const std::string f = frame(event, json);
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        for (const auto& c : clients_) push(*c, f);
        if (keep) {
            history_.push_back(f);
            while (history_.size() > historyFrames_) history_.pop_front();
        }
    }
    ready_.notify_all();
}

// Reaches this one client and is never added to the history, so later clients do not see it.
void EventHub::send(const std::shared_ptr<Client>& client, std::string_view event, std::string_view json) {
    {
        std::lock_guard lock(mutex_);
        push(*client, frame(event, json));
    }
    ready_.notify_all();
}

// False means the stream is over. True with nothing added to out means that the timeout passed
// without a frame. Frames are appended, so the caller has to empty out between calls.
bool EventHub::next(const std::shared_ptr<Client>& client, std::string& out, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return client->dropped || closed_ || !client->frames.empty(); });
    if (client->dropped) return false;
    // Tested after the dropped flag: frames queued before close() are still handed out, and only
    // an empty queue ends the stream.
    if (client->frames.empty()) return !closed_;
    // Hand over a bounded batch, so one write never holds a huge buffer.
    constexpr std::size_t kBatch = 256 * 1024;
    // An empty out takes the first frame whatever its size, otherwise a frame above 256 KiB could
    // never leave the queue. Frames of 200 and 100 KiB go out in two calls.
    while (!client->frames.empty() && (out.empty() || out.size() + client->frames.front().size() <= kBatch)) {
        out += client->frames.front();
        client->queuedBytes -= client->frames.front().size();
        client->frames.pop_front();
    }
    return true;
}

// Wakes every waiting next(), but removes no client; that happens as each one is disconnected.
void EventHub::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

// Returns silently on timeout as well, so a caller that needs to know must ask clients().
void EventHub::waitUntilEmpty(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return clients_.empty(); });
}

std::size_t EventHub::clients() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

}  // namespace host
