"""Prints what a screen reader sees of a running program, through at-spi2: one line
"ROLE|NAME" for each of its top-level windows and every object inside them, in tree
order. Waits up to the given number of seconds for the program to register.

    accessible_tree.py PROGRAM_NAME SECONDS
"""
import sys
import time

import pyatspi


def walk(node, depth=0):
    if node is None or depth > 12:
        return
    print(f"{node.getRoleName()}|{node.name}")
    for index in range(node.childCount):
        walk(node.getChildAtIndex(index), depth + 1)


def main():
    program, seconds = sys.argv[1], float(sys.argv[2])
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.name == program and application.childCount:
                for window in range(application.childCount):
                    walk(application.getChildAtIndex(window))
                return 0
        time.sleep(0.2)
    print(f"{program} did not register with at-spi2", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
