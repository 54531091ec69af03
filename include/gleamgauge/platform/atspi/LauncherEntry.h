#pragma once

#include <gleamgauge/Config.h>

#include <string>
#include <utility>
#include <vector>

#include <gleamgauge/platform/core/TaskbarProgress.h>

struct DBusConnection;

namespace gleam {

// The progress that Linux docks and task managers (KDE Plasma's, Ubuntu's
// dock, dash-to-dock) show on a program's launcher: com.canonical.Unity.
// LauncherEntry Update signals on the session bus, naming the program by its
// desktop id ("application://gleamgauge-demo.desktop").
//
// While it lives it is the process's TaskbarObserver, so every form's
// TaskbarGauge reaches it. Without a session bus (or libdbus) it does
// nothing. Create and destroy it on the GUI thread.
class TLauncherEntry : public ITaskbarObserver {
public:
    // `desktopId` is the desktop file's name, "gleamgauge-demo.desktop".
    explicit TLauncherEntry(std::string desktopId);
    ~TLauncherEntry();
    TLauncherEntry(const TLauncherEntry&) = delete;
    TLauncherEntry& operator=(const TLauncherEntry&) = delete;

    bool Connected() const { return FConnection != nullptr; }
    void TaskbarProgressChanged(const TTaskbarProgress& progress) override;

    // One property of an Update signal: a double ("progress") or a Boolean.
    struct TProperty {
        std::string Name;
        bool IsDouble = false;
        double Number = 0;
        bool Flag = false;
        friend bool operator==(const TProperty&, const TProperty&) = default;
    };
    // The properties an Update carries for `progress`: progress and
    // progress-visible (shown for a fraction in any state; an indeterminate
    // piece of work has no fraction to show, so it hides the bar) and
    // urgent, which docks draw as a call for attention, for an error.
    static std::vector<TProperty> UpdateProperties(const TTaskbarProgress& progress);
    // "application://" + the desktop id.
    const std::string& AppUri() const { return FAppUri; }

private:
    std::string FAppUri;
    DBusConnection* FConnection = nullptr;
};

}  // namespace gleam
