"""What a screen reader does with the demo, through Debian's pyatspi.

Run by atspi-e2e.sh with Debian's /usr/bin/python3 inside a private session
bus that has the accessibility bus and its registry, on the X server that
DISPLAY names. It starts the demo (GLEAM_DEMO, its output to GLEAM_DEMO_LOG)
once it listens, gives its window the focus as a window manager would at a
launch, and ends it at the end. Exits 0 when everything holds; each failure
is one line on stderr.
"""

import os
import subprocess
import sys
import time

import dbus
import pyatspi
from gi.repository import GLib

failures = []


checks = 0


def check(condition, what):
    global checks
    checks += 1
    if not condition:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)
    return condition


def pump(seconds, until=None):
    """Runs the event loop for up to `seconds`, or until `until()` holds."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        if until and until():
            return True
        time.sleep(0.01)
    return bool(until and until())




def find_application(name, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.name == name and app.get_process_id() == demo_pid:
                    return app
            except Exception:
                pass  # an application that has just gone
        time.sleep(0.1)
    return None


def find(root, role, name):
    return pyatspi.findDescendant(root, lambda a: a.getRole() == role and a.name == name)


def states(accessible):
    return set(accessible.getState().getStates())


events = []


def on_event(event):
    events.append((event.type, event.detail1, event.source.getRoleName() if event.source else None))


for kind in ("object:state-changed:checked", "object:state-changed:busy", "object:state-changed:focused",
             "object:property-change:accessible-value", "window:activate", "window:deactivate"):
    pyatspi.Registry.registerEventListener(on_event, kind)

# The keys a screen reader hears, as (pressed, text); it takes (consumes) the
# space bar while `consuming` holds.
keys = []
consuming = [True]


def on_key(event):
    keys.append((event.type == pyatspi.KEY_PRESSED_EVENT, event.event_string))
    return consuming[0] and event.event_string == " "


pyatspi.Registry.registerKeystrokeListener(on_key, mask=0)

# The launch: the demo starts while the screen reader listens, and its
# window gets the focus as soon as it is shown.
log = open(os.environ["GLEAM_DEMO_LOG"], "w")
demo = subprocess.Popen([os.environ["GLEAM_DEMO"]], stdout=log, stderr=subprocess.STDOUT)
demo_pid = demo.pid
try:
    window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(demo_pid),
                             "--name", "^GleamGauge v1\\.5$"], capture_output=True, text=True,
                            timeout=20).stdout.split()[0]
except (subprocess.TimeoutExpired, IndexError):
    print("FAIL: the demo showed no window", file=sys.stderr)
    demo.kill()
    sys.exit(1)
subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=10)

# The application, its frame and its two controls.
app = find_application("GleamGauge v1.5")
if not check(app is not None, "the application 'GleamGauge v1.5' is registered"):
    demo.kill()
    sys.exit(1)
launch = [("window:activate", 0, "frame"), ("object:state-changed:focused", 1, "check box")]
pump(5, lambda: all(e in events for e in launch))
heard = [e for e in events if e in launch]
check(heard == launch, "the launch is the frame's activation, then the check box's focus: %s" % heard)
events.clear()
check(app.getRole() == pyatspi.ROLE_APPLICATION, "the application's role")
check(app.get_toolkit_name() == "GleamGauge", "the toolkit's name")
frame = find(app, pyatspi.ROLE_FRAME, "GleamGauge v1.5")
check(frame is not None and frame.getIndexInParent() == 0, "a frame 'GleamGauge v1.5'")
box = find(app, pyatspi.ROLE_CHECK_BOX, "Marquee mode")
gauge = pyatspi.findDescendant(app, lambda a: a.getRole() == pyatspi.ROLE_PROGRESS_BAR)
if not check(box is not None and gauge is not None, "a check box 'Marquee mode' and a progress bar"):
    demo.kill()
    sys.exit(1)
check(box.parent == frame and gauge.parent == frame, "both are the frame's children")

s = states(box)
check(pyatspi.STATE_CHECKED not in s, "the check box starts unchecked")
for state in (pyatspi.STATE_FOCUSED, pyatspi.STATE_FOCUSABLE, pyatspi.STATE_ENABLED, pyatspi.STATE_SENSITIVE,
              pyatspi.STATE_SHOWING, pyatspi.STATE_VISIBLE):
    check(state in s, "the check box is %s" % state)

value = gauge.queryValue()
check((value.minimumValue, value.maximumValue, value.currentValue) == (0, 50, 25),
      "the progress bar's value is 25 in 0..50, not %s in %s..%s"
      % (value.currentValue, value.minimumValue, value.maximumValue))
check(pyatspi.STATE_BUSY not in states(gauge), "the progress bar starts not busy")
check(gauge.name == "", "the progress bar without text or AccessibleName has no name, not %r" % gauge.name)

# Where the controls are: window coordinates as the form places them, and
# on the screen the window's origin added.
component = gauge.queryComponent()
extents = component.getExtents(pyatspi.WINDOW_COORDS)
check((extents.x, extents.y, extents.width, extents.height) == (8, 8, 273, 17),
      "the progress bar's window extents, not %s" % (extents,))
origin = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
check((origin.width, origin.height) == (291, 66), "the frame's size, not %s" % (origin,))
screen = component.getExtents(pyatspi.DESKTOP_COORDS)
check((screen.x, screen.y) == (origin.x + 8, origin.y + 8), "the progress bar's screen position")
at = frame.queryComponent().getAccessibleAtPoint(origin.x + 12, origin.y + 35, pyatspi.DESKTOP_COORDS)
check(at == box, "the accessible at a point on the check box is the check box")

# The check box's action: ticks the box and puts the gauge into marquee mode.
action = box.queryAction()
check(action.nActions == 1 and action.getName(0) == "click", "one action, 'click'")
action.doAction(0)
check(pump(3, lambda: pyatspi.STATE_CHECKED in states(box)), "the action ticks the check box")
check(pyatspi.STATE_BUSY in states(gauge), "the progress bar is busy in marquee mode")
check(gauge.queryValue().currentValue == 25, "the value stays while the band sweeps")
action.doAction(0)
check(pump(3, lambda: pyatspi.STATE_CHECKED not in states(box)), "the action again unticks it")
check(pyatspi.STATE_BUSY not in states(gauge), "the progress bar is no longer busy")

want = [("object:state-changed:checked", 1, "check box"), ("object:state-changed:busy", 1, "progress bar"),
        ("object:state-changed:checked", 0, "check box"), ("object:state-changed:busy", 0, "progress bar")]
pump(3, lambda: all(w in events for w in want))
for w in want:
    check(w in events, "the event %s %d from the %s arrived" % w)
order = [e for e in events if e in want]
check(order == want, "the events came in order: %s" % order)
# A screen reader ignores a busy bar; leaving marquee mode tells the value
# again, which it speaks ("50 percent"), as it does for GTK's and Qt's bars.
value_event = ("object:property-change:accessible-value", 0, "progress bar")
check(pump(3, lambda: want[-1] in events and value_event in events[events.index(want[-1]):]),
      "the progress bar's value is told again when it is no longer busy")

# Bad input from the bus: errors, never a crash. Straight to the
# application over the accessibility bus with python-dbus.
address = dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
bus = dbus.bus.BusConnection(address)
registry = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")


def process_of(bus_name):
    try:
        return daemon.GetConnectionUnixProcessID(bus_name, dbus_interface="org.freedesktop.DBus")
    except dbus.exceptions.DBusException:
        return None  # gone


names = [str(ref[0]) for ref in registry.GetChildren(dbus_interface="org.a11y.atspi.Accessible")]
names = [n for n in names if process_of(n) == demo_pid]
check(len(names) == 1, "the registry lists the demo once")
name = names[0] if names else ""
root = "/org/a11y/atspi/accessible/root"


def call_error(path, interface, member, *args, signature=None):
    """Calls without introspection; returns the D-Bus error's name, or None."""
    try:
        bus.call_blocking(name, path, interface, member, signature, args)
    except dbus.exceptions.DBusException as e:
        return e.get_dbus_name()
    return None


children = bus.call_blocking(name, root, "org.a11y.atspi.Accessible", "GetChildren", "", ())
frame_path = str(children[0][1])
controls = bus.call_blocking(name, frame_path, "org.a11y.atspi.Accessible", "GetChildren", "", ())
gauge_path = str(controls[0][1])
box_path = str(controls[1][1])
cases = [
    ("an unknown path", ("/org/a11y/atspi/accessible/999", "org.a11y.atspi.Accessible", "GetRole"),
     "org.freedesktop.DBus.Error.UnknownObject"),
    ("a path outside the tree", ("/x", "org.a11y.atspi.Accessible", "GetRole"),
     "org.freedesktop.DBus.Error.UnknownObject"),
    ("an unknown method", (box_path, "org.a11y.atspi.Accessible", "Explode"),
     "org.freedesktop.DBus.Error.UnknownMethod"),
    ("an unknown interface", (box_path, "org.example.Nothing", "GetRole"),
     "org.freedesktop.DBus.Error.UnknownInterface"),
    ("a string for an index", (frame_path, "org.a11y.atspi.Accessible", "GetChildAtIndex", "0"),
     "org.freedesktop.DBus.Error.InvalidArgs"),
    ("a child index out of range", (frame_path, "org.a11y.atspi.Accessible", "GetChildAtIndex", dbus.Int32(7)),
     "org.freedesktop.DBus.Error.InvalidArgs"),
    ("an action the box does not have", (box_path, "org.a11y.atspi.Action", "DoAction", dbus.Int32(-1)),
     "org.freedesktop.DBus.Error.InvalidArgs"),
    ("an action for the gauge, which has none", (gauge_path, "org.a11y.atspi.Action", "DoAction", dbus.Int32(0)),
     "org.freedesktop.DBus.Error.UnknownInterface"),
    ("an unknown coordinate type", (gauge_path, "org.a11y.atspi.Component", "GetExtents", dbus.UInt32(9)),
     "org.freedesktop.DBus.Error.InvalidArgs"),
    ("setting the value", (gauge_path, "org.freedesktop.DBus.Properties", "Set", "org.a11y.atspi.Value",
                           "CurrentValue", dbus.Double(40.0, variant_level=1)),
     "org.freedesktop.DBus.Error.PropertyReadOnly"),
    ("an unknown property", (gauge_path, "org.freedesktop.DBus.Properties", "Get", "org.a11y.atspi.Value", "Nope"),
     "org.freedesktop.DBus.Error.UnknownProperty"),
    ("a property of an interface the object lacks",
     (box_path, "org.freedesktop.DBus.Properties", "Get", "org.a11y.atspi.Value", "CurrentValue"),
     "org.freedesktop.DBus.Error.UnknownInterface"),
]
for what, call, error in cases:
    got = call_error(*call)
    check(got == error, "%s gives %s, not %s" % (what, error, got))
check(gauge.queryValue().currentValue == 25, "the refused write left the value as it was")
xml = bus.call_blocking(name, gauge_path, "org.freedesktop.DBus.Introspectable", "Introspect", "", ())
check('<interface name="org.a11y.atspi.Value">' in xml, "introspection lists the Value interface")
check(box.name == "Marquee mode", "the application still answers after the bad calls")

# Keys typed into the demo reach the screen reader first. A space it takes
# does not tick the box; the "a" typed after it shows that the demo has
# decided on the space by then, as keys are offered in their order.
def typed(key, text):
    subprocess.run(["xdotool", "key", key], timeout=10)
    return pump(5, lambda: keys.count((False, text)) > keys_before.count((False, text)))


keys_before = list(keys)
check(typed("a", "a"), "the keystroke listener hears the 'a' typed into the demo: %s" % keys)
check((True, "a") in keys[len(keys_before):], "it hears the key's press as well as its release")
keys_before = list(keys)
check(typed("space", " ") and typed("a", "a"), "it hears the space bar and another 'a'")
check(pyatspi.STATE_CHECKED not in states(box), "the space bar the screen reader took does not tick the box")
consuming[0] = False
keys_before = list(keys)
check(typed("space", " "), "it hears the space bar again")
check(pump(3, lambda: pyatspi.STATE_CHECKED in states(box)), "the space bar it lets through ticks the box")

alive = demo.poll() is None
check(alive, "the demo is still running: %s" % open(os.environ["GLEAM_DEMO_LOG"]).read()[-2000:])
demo.terminate()
try:
    demo.wait(10)
except subprocess.TimeoutExpired:
    check(False, "the demo ends within 10 s of SIGTERM")
    demo.kill()

print("%d checks, %d failed" % (checks, len(failures)))
sys.exit(1 if failures else 0)
