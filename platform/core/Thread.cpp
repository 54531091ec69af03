#include <gleamgauge/platform/core/Thread.h>

#include <future>
#include <memory>
#include <utility>

#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {

bool TThread::Queue(std::function<void()> Method) { return Application.QueueCall(std::move(Method)); }

void TThread::Synchronize(std::function<void()> Method) {
    if (Application.IsGuiThread()) {
        Method();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    if (!Application.QueueCall(std::move(Method), std::move(done)))
        throw EInvalidOperation("The message loop has ended");
    finished.get();
}

bool TThread::IsGuiThread() { return Application.IsGuiThread(); }

}  // namespace gleam
