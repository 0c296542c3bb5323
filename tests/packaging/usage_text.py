"""What a program's --help and its manual page say about its commands and options, read the
same way from both: the usage lines (one invocation each, a command word after the program's
name where it has commands), the options each names, its operands, and the options that the
help's option lines and the manual's tags document."""

import os
import re
import subprocess

OPTION = re.compile(r"(?<![\w-])--?[A-Za-z][A-Za-z0-9-]*")
COMMAND_WORD = re.compile(r"^[a-z]+$")


def run_help(binary):
    return subprocess.run([binary, "--help"], capture_output=True, text=True, check=True,
                          timeout=30).stdout


def parse_invocation(line, commands=None):
    """(command word or "", options, operands) of one usage line without its program name.
    `commands`, where given, are the only words taken as command words."""
    tokens = re.findall(r"\[[^\]]*\]|\S+", line)
    command = ""
    if tokens and COMMAND_WORD.match(tokens[0]) and (commands is None or tokens[0] in commands):
        command = tokens.pop(0)
    options, operands = set(), []
    for token in tokens:
        named = OPTION.findall(token)
        if named:
            options.update(named)
        elif token == "|" or token.strip("[]").lower() == "options":
            continue
        else:
            operands.append(token.strip("[]").lower())
    return command, options, operands


def invocations(lines, program, commands=None):
    """Command word -> (options, operands), merged over the lines of one command."""
    found = {}
    for line in lines:
        rest = line.split(None, 1)
        assert rest and rest[0] == program, f"not a usage line of {program}: {line!r}"
        command, options, operands = parse_invocation(rest[1] if len(rest) > 1 else "",
                                                      commands)
        known = found.setdefault(command, (set(), []))
        known[0].update(options)
        known[1].extend(operand for operand in operands if operand not in known[1])
    return found


def help_usage_lines(help_text, program):
    """The usage block of --help, one invocation a line: the lines that begin with the
    program's name, each with the indented lines that carry it on."""
    lines = []
    for line in help_text.splitlines():
        if not lines:
            if line.startswith("Usage: "):
                lines.append(line[len("Usage: "):].strip())
            continue
        stripped = line.strip()
        if stripped.split(None, 1)[:1] == [program]:
            lines.append(stripped)
        elif stripped and line[0] == " ":
            lines[-1] += " " + stripped  # a usage line carried on
        else:
            break
    assert lines, "--help has no usage line"
    return lines


def help_option_lines(help_text):
    """The options that the help's option lines name at their start: an option is indented by
    a few blanks; a description carried on is indented further."""
    named = set()
    for line in help_text.splitlines():
        match = re.match(r"^( {1,6})(-\S.*?)(?:  |$)", line)
        if match:
            named.update(OPTION.findall(match.group(2)))
    return named


def render_manual(page):
    """The page as plain text, wide enough that no synopsis line wraps."""
    return subprocess.run(["groff", "-man", "-Tascii", "-P", "-cbou", "-rLL=400n", page],
                          capture_output=True, text=True, check=True, timeout=30).stdout


def manual_section(rendered, name):
    lines = rendered.splitlines()
    start = lines.index(name) + 1
    end = next((i for i in range(start, len(lines)) if re.match(r"^[A-Z]", lines[i])),
               len(lines))
    return lines[start:end]


def manual_synopsis_lines(rendered):
    return [line.strip() for line in manual_section(rendered, "SYNOPSIS") if line.strip()]


def plain_source(line):
    line = line.replace("\\-", "-").replace("\\(lq", '"').replace("\\(rq", '"')
    return re.sub(r"\\f[BIRP]|\\\(..|\\&|\\c", "", line)


def manual_tags(page):
    """Section title (".SH", with its subsections, or ".SS" alone) -> the options that the
    tags of its items name."""
    tags = {}
    sections = []
    with open(page, encoding="utf-8") as source:
        lines = source.read().splitlines()
    for at, line in enumerate(lines):
        heading = re.match(r'^\.(SH|SS) "?(.*?)"?$', line)
        if heading:
            title = heading.group(2)
            sections = [title] if heading.group(1) == "SH" else sections[:1] + [title]
            tags.setdefault(title, set())
        elif line.startswith((".TP", ".TQ")) and at + 1 < len(lines):
            for title in sections:
                tags[title].update(OPTION.findall(plain_source(lines[at + 1])))
    return tags


def binary_of(variable):
    path = os.environ.get(variable, "")
    return os.path.abspath(path) if path and os.path.exists(path) else None
