// Worker thread (being built).
#include "plugin/worker_thread.h"

#include "plugin/fonts_app_message_manager.h"
#include "plugin/pending.h"

WorkerThread::WorkerThread(FontsAppMessageManager& owner) : owner_(owner) {}
WorkerThread::~WorkerThread() { stop(); }
bool WorkerThread::startWorkerThread() { return false; }
void WorkerThread::stop() { state = kStopRequested; }
void WorkerThread::body() {}
bool WorkerThread::sleepFor(std::chrono::milliseconds) { return false; }
bool newGuidText(Text& out) {
    out = u"{00000000-0000-0000-0000-000000000000}";
    return true;
}
bool readTextFile(const Text&, Text& out) {
    out.clear();
    return false;
}
MessageReply FontsAppMessageManager::ShuttingDown(const Text&) { return pendingHandler(u"ShuttingDown"); }
