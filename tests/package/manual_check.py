#!/usr/bin/env python3
"""The manual page tarv(6) says what `tarv --help` says: the same options with
the same values, the same events of the log, the same button names of the
input script, the same exit statuses and the same signals that end a run.
Each difference is one line naming the item and the side that lacks it.

Usage: manual_check.py compare TARV MANUAL
       manual_check.py self-test TARV MANUAL
The second form spoils copies of both texts in known ways and checks that
the comparison names exactly those faults.
"""
import re
import shlex
import subprocess
import sys

HELP = "`tarv --help`"
MANUAL = "the manual page"

FONT_MACROS = {"B", "I", "R", "SM", "SB"}
ALTERNATING_MACROS = {"BI", "BR", "IB", "IR", "RB", "RI"}


def roff_text(line):
    """The words a roff line prints, without fonts and with plain hyphens."""
    if line.startswith(".") or line.startswith("'"):
        name, _, rest = line[1:].partition(" ")
        if name in FONT_MACROS:
            line = " ".join(shlex.split(rest, posix=True))
        elif name in ALTERNATING_MACROS:
            line = "".join(shlex.split(rest, posix=True))
        else:
            return ""
    line = re.sub(r"\\f(\[[^]]*\]|\(..|.)", "", line)
    line = line.replace("\\-", "-").replace("\\&", "").replace("\\~", " ")
    line = re.sub(r"\\\(mu", "x", line)
    return line


def manual_sections(source):
    """Section name -> its source lines."""
    sections, current = {}, None
    for line in source.splitlines():
        if line.startswith(".SH "):
            current = line[4:].strip().strip('"')
            sections[current] = []
        elif current is not None:
            sections[current].append(line)
    return sections


def tags(lines):
    """The tag line of every .TP entry, as printed."""
    found = []
    for i, line in enumerate(lines):
        if line.startswith(".TP") and i + 1 < len(lines):
            found.append(roff_text(lines[i + 1]).strip())
    return found


def section_text(lines):
    return " ".join(roff_text(line) for line in lines if not line.startswith('.\\"'))


def from_manual(source):
    sections = manual_sections(source)
    for name in ("OPTIONS", "INPUT SCRIPT", "EVENTS LOG", "EXIT STATUS"):
        if name not in sections:
            raise SystemExit("FAIL: the manual page has no %s section" % name)
    options = {}
    for tag in tags(sections["OPTIONS"]):
        name, _, value = tag.partition(" ")
        options[name] = value.strip()
    events = {}
    for tag in tags(sections["EVENTS LOG"]):
        name, _, args = tag.partition(" ")
        events[name] = args.strip()
    buttons = button_names(section_text(sections["INPUT SCRIPT"]))
    statuses = [tag.split()[0] for tag in tags(sections["EXIT STATUS"]) if tag]
    signals = signal_names(section_text(sections["EXIT STATUS"]))
    return options, events, buttons, statuses, signals


def signal_names(text):
    return sorted(set(re.findall(r"\bSIG[A-Z]+\b", text)))


def button_names(text):
    match = re.search(r"\+ from ([A-Z]+(?: [A-Z0-9]+)*)", " ".join(text.split()))
    return match.group(1).split() if match else []


def paragraph(text, start):
    """The paragraph of the help text that begins with `start`."""
    at = text.find("\n" + start)
    if at < 0:
        return ""
    end = text.find("\n\n", at + 1)
    return " ".join(text[at:end if end >= 0 else None].split())


def from_help(text):
    options = {}
    for line in text.splitlines():
        match = re.match(r"  (--?[A-Za-z0-9][\w-]*)(?: (\S+))?(?: {2,}|$)", line)
        if match:
            options[match.group(1)] = match.group(2) or ""
    events = {}
    listed = re.search(r"Events: (.*?)\.(?: |$)", paragraph(text, "Events log:"))
    if listed:
        for item in listed.group(1).split(","):
            name, _, args = item.strip().partition(" ")
            events[name] = args.strip()
    buttons = button_names(paragraph(text, "Input script:"))
    exit_status = paragraph(text, "Exit status:")
    statuses = re.findall(r"(\d+)(?= when| for| \+)", exit_status)
    return options, events, buttons, statuses, signal_names(exit_status)


def compare(help_text, manual_source):
    """One line per difference; none when the two agree."""
    h_options, h_events, h_buttons, h_statuses, h_signals = from_help(help_text)
    m_options, m_events, m_buttons, m_statuses, m_signals = from_manual(manual_source)
    problems = []
    if not h_options:
        problems.append("no options found in %s" % HELP)
    for kind, h, m, section in (("option", h_options, m_options, "OPTIONS"),
                                ("event", h_events, m_events, "EVENTS LOG")):
        for name in h:
            if name not in m:
                problems.append("%s %s is in %s but not in the %s section of %s"
                                % (kind, name, HELP, section, MANUAL))
            elif h[name] != m[name]:
                problems.append("%s %s takes '%s' in %s but '%s' in %s"
                                % (kind, name, h[name], HELP, m[name], MANUAL))
        for name in m:
            if name not in h:
                problems.append("%s %s is in the %s section of %s but not in %s"
                                % (kind, name, section, MANUAL, HELP))
    if h_buttons != m_buttons:
        problems.append("the input script's button names are '%s' in %s but '%s' in %s"
                        % (" ".join(h_buttons), HELP, " ".join(m_buttons), MANUAL))
    for status in h_statuses:
        if status not in m_statuses:
            problems.append("exit status %s is in %s but not in the EXIT STATUS section of %s"
                            % (status, HELP, MANUAL))
    for status in m_statuses:
        if status not in h_statuses:
            problems.append("exit status %s is in the EXIT STATUS section of %s but not in %s"
                            % (status, MANUAL, HELP))
    if h_signals != m_signals:
        problems.append("the signals that end a run are '%s' in %s but '%s' in the EXIT STATUS "
                        "section of %s" % (" ".join(h_signals), HELP, " ".join(m_signals), MANUAL))
    return problems


def self_test(help_text, manual_source):
    """Spoils both texts in known ways; the comparison must name each fault."""
    if compare(help_text, manual_source):
        return ["the texts differ before they are spoiled"]
    help_spoilt = help_text.replace(
        "  --mute ", "  --zoom N             made up\n  --mute ", 1).replace(
        "mod-stop RESULT", "mod-stop RESULT, mod-pause RESULT", 1)
    scale_entry = re.search(r"\.TP\n\.BI \\-\\-scale[^\n]*\n(?:[^.][^\n]*\n|\.I [^\n]*\n)*",
                            manual_source)
    if not scale_entry:
        return ["the self-test found no --scale entry in the manual page to remove"]
    manual_spoilt = manual_source.replace(scale_entry.group(0), "", 1)
    manual_spoilt = manual_spoilt.replace(
        ".BI \\-\\-passes \" N\"", ".BI \\-\\-passes \" COUNT\"", 1)
    manual_spoilt = manual_spoilt.replace(
        ".SS Headless\n", ".SS Headless\n.TP\n.B \\-\\-turbo\nMade up.\n", 1)
    manual_spoilt = manual_spoilt.replace("DOWN LEFT RIGHT", "DOWN LEFT", 1)
    manual_spoilt = manual_spoilt.replace(".TP\n.B 1\n", ".TP\n.B 3\n", 1)
    manual_spoilt = manual_spoilt.replace(" or SIGHUP", "", 1)
    want = {
        "option --zoom is in `tarv --help` but not in the OPTIONS section of the manual page",
        "option --scale is in `tarv --help` but not in the OPTIONS section of the manual page",
        "option --passes takes 'N' in `tarv --help` but 'COUNT' in the manual page",
        "option --turbo is in the OPTIONS section of the manual page but not in `tarv --help`",
        "event mod-pause is in `tarv --help` but not in the EVENTS LOG section of the manual page",
        "the input script's button names are 'A B ONE TWO MINUS PLUS HOME UP DOWN LEFT RIGHT' "
        "in `tarv --help` but 'A B ONE TWO MINUS PLUS HOME UP DOWN LEFT' in the manual page",
        "exit status 1 is in `tarv --help` but not in the EXIT STATUS section of the manual page",
        "exit status 3 is in the EXIT STATUS section of the manual page but not in `tarv --help`",
        "the signals that end a run are 'SIGHUP SIGINT SIGTERM' in `tarv --help` but "
        "'SIGINT SIGTERM' in the EXIT STATUS section of the manual page",
    }
    got = set(compare(help_spoilt, manual_spoilt))
    return (["not reported: " + line for line in sorted(want - got)] +
            ["reported but not spoilt: " + line for line in sorted(got - want)])


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("compare", "self-test"):
        sys.exit(__doc__)
    mode, program, manual_path = sys.argv[1:]
    run = subprocess.run([program, "--help"], capture_output=True, text=True)
    if run.returncode != 0:
        print("FAIL: `tarv --help` exited with status %d" % run.returncode)
        sys.exit(1)
    with open(manual_path) as f:
        manual_source = f.read()
    problems = (compare if mode == "compare" else self_test)(run.stdout, manual_source)
    for line in problems:
        print("FAIL: " + line)
    if problems:
        sys.exit(1)
    options, events, buttons, statuses, signals = from_help(run.stdout)
    print("%s: %d options, %d events, %d button names, %d exit statuses, %d signals agree"
          % (mode, len(options), len(events), len(buttons), len(statuses), len(signals)))


if __name__ == "__main__":
    main()
