#!/usr/bin/env python3
"""Reads the JUnit report of a CTest run and judges every native test that did not run.

    scripts/native-skips.py REPORT.xml

A test may skip only for a reason that depends on the machine (listed below); it prints
one line for each such skip. Any other skip means the set-up is missing something it
should have installed or freed (a tool, a display, a port): it prints why and exits 1.
"""
import re
import sys
import xml.etree.ElementTree as ET

# Skips that no install step can prevent, and what they depend on. None now: the run
# makes the second user that the file tests act as (scripts/run-tests.sh).
MACHINE_DEPENDENT: list[tuple[re.Pattern[str], str]] = []


def reason_of(output: str) -> str:
    """The message a GoogleTest skip printed: the lines after "file:line: Skipped"."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            message = []
            for rest in lines[i + 1:]:
                if rest.startswith("[  SKIPPED ]") or not rest.strip():
                    break
                message.append(rest.strip())
            return " ".join(message) or "no reason given"
    return "no reason given"


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
    except (OSError, ET.ParseError) as e:
        print(f"no readable report of the native tests: {e}")
        return 1
    status = 0
    for case in cases:
        # "notrun" is a skip; a test switched off on purpose ("disabled") is no skip of the set-up's.
        if case.get("status") != "notrun":
            continue
        name = case.get("name", "?")
        reason = reason_of(case.findtext("system-out") or "")
        because = next((why for pattern, why in MACHINE_DEPENDENT if pattern.search(reason)), None)
        if because:
            print(f"skipped on this machine: {name} ({reason}): {because}")
        else:
            print(f"skipped, which the set-up should have prevented: {name}: {reason}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
