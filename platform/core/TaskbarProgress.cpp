/*
 * Holds one process-wide taskbar observer pointer, null until one is set.
 */
#include <gleamgauge/platform/core/TaskbarProgress.h>

namespace gleam {

namespace {
ITaskbarObserver* observer = nullptr;
}

ITaskbarObserver* TaskbarObserver() { return observer; }
void SetTaskbarObserver(ITaskbarObserver* value) { observer = value; }

}  // namespace gleam
