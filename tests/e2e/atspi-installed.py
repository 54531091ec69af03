"""A program built from the installed package, as a screen reader finds it.

Run by atspi-installed.sh with Debian's /usr/bin/python3 while the program
(GLEAM_PROGRAM_PID) runs: its application must be on the accessibility bus
with the frame "Installed gauge", a progress bar and the check box "Marquee".
"""

import os
import sys
import time

import pyatspi

pid = int(os.environ["GLEAM_PROGRAM_PID"])


def find_frame(seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid:
                    frame = pyatspi.findDescendant(app, lambda a: a.getRole() == pyatspi.ROLE_FRAME)
                    if frame is not None:
                        return frame
            except Exception:
                pass  # an application that has just gone
        time.sleep(0.1)
    return None


frame = find_frame()
if frame is None:
    print("FAIL: the program is not on the accessibility bus", file=sys.stderr)
    sys.exit(1)
roles = sorted((child.getRoleName(), child.name) for child in frame)
want = [("check box", "Marquee"), ("progress bar", "")]
if frame.name != "Installed gauge" or roles != want:
    print("FAIL: the frame %r holds %s, not %s" % (frame.name, roles, want), file=sys.stderr)
    sys.exit(1)
print("on the accessibility bus: frame %r with %s" % (frame.name, roles))
