/*
 * Passes calls from other threads to the application's queue, either without waiting or, in
 * Synchronize, blocking until the call completes. The waiting side and the queue share a
 * TCallCompletion, which carries back an exception or the news that the call was dropped.
 */
#include <gleamgauge/platform/core/Thread.h>

#include <memory>
#include <utility>

#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {

bool TThread::Queue(std::function<void()> Method) { return Application.QueueCall(std::move(Method)); }

bool TThread::QueueLatest(const void* Key, std::function<void()> Method) {
    return Application.QueueLatestCall(Key, std::move(Method));
}

void TThread::Synchronize(std::function<void()> Method) {
    // Queueing here would deadlock: this thread would wait for a call that only it can run.
    if (Application.IsGuiThread()) {
        Method();
        return;
    }
    auto done = std::make_shared<TCallCompletion>();
    if (!Application.QueueCall(std::move(Method), done)) throw EInvalidOperation("The message loop has ended");
    done->Wait();
}

void TCallCompletion::Complete(std::exception_ptr error, bool dropped) {
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FError = std::move(error);
        FDropped = dropped;
        FDone = true;
    }
    FFinished.notify_all();
}

void TCallCompletion::Wait() {
    std::unique_lock<std::mutex> lock(FMutex);
    // The condition also covers a Complete that came before the wait, and spurious wake-ups.
    FFinished.wait(lock, [this] { return FDone; });
    if (FDropped) throw EInvalidOperation("The message loop has ended");
    if (FError) {
        // Taken out, so that this thread holds the only reference.
        std::exception_ptr error = std::move(FError);
        lock.unlock();
        std::rethrow_exception(error);
    }
}

bool TThread::IsGuiThread() { return Application.IsGuiThread(); }

}  // namespace gleam
