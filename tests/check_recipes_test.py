#!/usr/bin/env python3
"""The recipes of the README for xmlsweep-check, run as a user runs them: the
pre-commit hook xmlsweep-files in a scratch git repository (a clean commit
passes, a staged bad file fails with its path:line:column line, an untracked
bad file does not fail it), and the editors' ways of reading its output (Vim's
errorformat, VS Code's $gcc problem matcher).

usage: check_recipes_test.py SOURCE_DIR BIN_DIR
Exit status 0 passed, 1 failed, 77 skipped (no pre-commit or no YAML module).
"""
import json
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import yaml
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("skipped: no YAML module for Python (Debian: apt-get install python3-yaml)")
    sys.exit(77)

# The regular expression of VS Code's $gcc problem matcher.
GCC_MATCHER = r"^(.*?):(\d+):(\d*):?\s+(?:fatal\s+)?(warning|error):\s+(.*)$"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)
    return condition


def run(args, cwd, env):
    p = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def blocks(markdown, language):
    return re.findall(r"^```%s\n(.*?)^```" % language, markdown, re.S | re.M)


def git(cwd, env, *args):
    p = subprocess.run(["git"] + list(args), cwd=cwd, env=env, capture_output=True, text=True)
    if p.returncode != 0:
        raise RuntimeError("git %s: %s" % (" ".join(args), p.stderr))
    return p.stdout.strip()


def check_pre_commit(source, readme, work, env):
    configs = [c for c in map(yaml.safe_load, blocks(readme, "yaml"))
               if "repos" in c and any(h["id"] == "xmlsweep-files" for r in c["repos"] for h in r["hooks"])]
    if not check(len(configs) == 1, "README.md: one pre-commit configuration with xmlsweep-files"):
        return
    # The hook repository: this source tree's hooks, committed in a repository of their own.
    hooks = os.path.join(work, "hooks")
    os.makedirs(hooks)
    shutil.copy(os.path.join(source, ".pre-commit-hooks.yaml"), hooks)
    git(hooks, env, "init", "-q")
    git(hooks, env, "add", ".")
    git(hooks, env, "commit", "-q", "-m", "hooks")
    config = configs[0]
    check(config["repos"][0]["hooks"][0].get("args") == ["--rules", "xml"],
          "README.md: xmlsweep-files is given --rules xml")
    config["repos"][0]["repo"] = hooks
    config["repos"][0]["rev"] = git(hooks, env, "rev-parse", "HEAD")

    repo = os.path.join(work, "project")
    os.makedirs(repo)
    git(repo, env, "init", "-q")
    with open(os.path.join(repo, ".pre-commit-config.yaml"), "w") as f:
        yaml.safe_dump(config, f)
    git(repo, env, "add", ".pre-commit-config.yaml")
    git(repo, env, "commit", "-q", "--no-verify", "-m", "configuration")
    status, out = run(["pre-commit", "install"], repo, env)
    if not check(status == 0, "pre-commit install: " + out):
        return

    def write(name, text):
        os.makedirs(os.path.dirname(os.path.join(repo, name)), exist_ok=True)
        with open(os.path.join(repo, name), "w") as f:
            f.write(text)

    def commit(*names):
        git(repo, env, "add", *names)
        return run(["git", "commit", "-q", "-m", "change"], repo, env)

    write("docs/good.xml", "<a/>\n")
    write("notes.txt", "not XML <")
    status, out = commit("docs/good.xml", "notes.txt")
    check(status == 0, "pre-commit: a clean commit passes: " + out)

    write("docs/bad.xml", "<a>\n  <b>x</c>\n</a>\n")
    status, out = commit("docs/bad.xml")
    check(status != 0, "pre-commit: a staged bad file fails the commit")
    check(re.search(r"^docs/bad\.xml:2:\d+: error: .* \[[a-z-]+\]$", out, re.M),
          "pre-commit: the staged bad file's path:line:column line: " + out)

    # The hook's args reach xmlsweep-check: text beside a child element
    # passes exactly when xmlsweep-check --rules xml passes it, and rules
    # that are none fail the commit.
    mixed = "<p>Some <b>bold</b> text</p>\n"
    write("docs/mixed.xml", mixed)
    xml_takes = subprocess.run(["xmlsweep-check", "--rules", "xml", "docs/mixed.xml"], cwd=repo, env=env,
                               capture_output=True).returncode == 0
    git(repo, env, "reset", "-q", "docs/bad.xml")
    status, out = commit("docs/mixed.xml")
    check((status == 0) == xml_takes, "pre-commit: xmlsweep-files reads by XML 1.0's rules: " + out)
    git(repo, env, "reset", "-q", "docs/mixed.xml")
    config["repos"][0]["hooks"][0]["args"] = ["--rules", "nonsense"]
    with open(os.path.join(repo, ".pre-commit-config.yaml"), "w") as f:
        yaml.safe_dump(config, f)
    write("docs/ok.xml", "<ok/>\n")
    status, out = commit("docs/ok.xml", ".pre-commit-config.yaml")
    check(status != 0 and 'xmlsweep-check: unknown rules "nonsense"' in out,
          "pre-commit: xmlsweep-files hands its args to xmlsweep-check: " + out)
    config["repos"][0]["hooks"][0]["args"] = ["--rules", "xml"]
    with open(os.path.join(repo, ".pre-commit-config.yaml"), "w") as f:
        yaml.safe_dump(config, f)
    git(repo, env, "add", ".pre-commit-config.yaml")

    git(repo, env, "reset", "-q", "docs/bad.xml")  # untracked now
    write("docs/other.html", "<p>fine</p>\n")
    status, out = commit("docs/other.html")
    check(status == 0, "pre-commit: an untracked bad file does not fail xmlsweep-files: " + out)


def errorformat_patterns(efm):
    """Vim's errorformat (as much of it as the README uses) as regular expressions."""
    patterns = []
    for part in re.split(r"(?<!\\),", efm):
        regex = ""
        i = 0
        while i < len(part):
            if part.startswith("%f", i):
                regex += r"(?P<file>.+?)"
                i += 2
            elif part.startswith("%l", i):
                regex += r"(?P<line>\d+)"
                i += 2
            elif part.startswith("%c", i):
                regex += r"(?P<column>\d+)"
                i += 2
            elif part.startswith("%t", i):
                regex += r"(?P<type>.)"
                i += 2
            elif part.startswith("%*[^:]", i):
                regex += r"[^:]*"
                i += 6
            elif part.startswith("%m", i):
                regex += r"(?P<message>.*)"
                i += 2
            elif part.startswith("\\ ", i):
                regex += " "
                i += 2
            elif part[i] == "%":
                raise ValueError("errorformat item not translated: " + part[i:])
            else:
                regex += re.escape(part[i])
                i += 1
        patterns.append(re.compile("^" + regex + "$"))
    return patterns


def char_at(path, line, column):
    """The character at `line` and `column` (UTF-16 units, as result.txt
    counts them: a UTF-16 file's byte-order mark is the first line's first
    column) of the file at `path`, read as the reader reads it."""
    with open(path, "rb") as f:
        data = f.read()
    utf16 = data[:2] in (b"\xff\xfe", b"\xfe\xff")
    text = data.decode("utf-16") if utf16 else data.decode("utf-8", "replace")
    if utf16 and line == 1:
        column -= 1
    units = text.split("\n")[line - 1].encode("utf-16-le")[2 * (column - 1):]
    return units[:4 if 0xD8 <= units[1] <= 0xDB else 2].decode("utf-16-le") if units else ""


def plant_editor_tree(source, work):
    """examples/ and files whose columns differ by unit: tabs, characters
    beyond ASCII (of two and three bytes, wide, beyond U+FFFF), a UTF-16
    file, a line too long for the reader's excerpt before its error."""
    tree = os.path.join(work, "tree")
    shutil.copytree(os.path.join(source, "examples"), tree)
    files = {
        "tab.xml": "<a>\n\t<b/>\n\t</c>\n</a>\n".encode(),
        "wide.xml": "<p>h\u00e9h\u00e9 \u65e5\u672c</q>\n".encode(),
        "tabs.xml": "<r>\n\t<s>\u00e9\t\u65e5\u672c</t>\n</r>\n".encode(),
        "long.xml": ("<a>" + "\u00e9" * 300 + "</b>\n").encode(),
        "utf16.xml": b"\xff\xfe" + '<?xml version="1.0" encoding="UTF-16"?><a>\u00e9\U0001f600</b>\n'.encode("utf-16-le"),
    }
    for name, data in files.items():
        with open(os.path.join(tree, name), "wb") as f:
            f.write(data)
    os.symlink("nowhere", os.path.join(tree, "dangling.xml"))
    return tree


GNU_LINE = r"^(.*?)(?::(\d+):(\d+))?: (error|warning|note): (.*)$"


def check_vim(readme, work, env, tree):
    """The README's Vim settings: its errorformat reads every line of the
    make program, and Vim, given those lines, puts the cursor on the
    character that result.txt's line and column name."""
    vim = blocks(readme, "vim")
    if not check(len(vim) == 1, "README.md: one Vim block"):
        return
    settings = dict(re.findall(r"^set (\w+)=(.*)$", vim[0], re.M))
    makeprg = settings.get("makeprg", "").replace("\\ ", " ").split()
    check(makeprg[:1] == ["xmlsweep-check"], "Vim: makeprg is xmlsweep-check: %r" % makeprg)
    patterns = errorformat_patterns(settings.get("errorformat", ""))
    status, out = run(makeprg, tree, env)
    lines = out.splitlines()
    check(status == 1 and len(lines) >= 5, "Vim: the make program finds the failures: " + out)
    for line in lines:
        gnu = re.match(GNU_LINE, line)
        matches = [m for m in (p.match(line) for p in patterns) if m]
        if not check(gnu and matches, "Vim: errorformat reads " + line):
            continue
        m = matches[0].groupdict()
        check(m["file"] == gnu.group(1) and m.get("line") == gnu.group(2) and m.get("column") == gnu.group(3)
              and m["type"] == gnu.group(4)[0] and m["message"] == gnu.group(5), "Vim: errorformat's parts of " + line)

    # Where each entry leads in result.txt's units, which xmlsweep-check
    # writes by default: the same lines in the same order.
    status, units = run(["xmlsweep-check"], tree, env)
    expected = []
    for line in units.splitlines():
        m = re.match(GNU_LINE, line)
        if m and m.group(2):
            where = char_at(os.path.join(tree, m.group(1)), int(m.group(2)), int(m.group(3)))
            expected.append("%s:%s:%s" % (m.group(1), m.group(2), where))
    check(len(expected) >= 8, "Vim: failures with a position: %r" % expected)

    if shutil.which("vim") is None:
        print("Vim itself skipped: no vim (Debian: apt-get install vim)")
        return "no vim"
    with open(os.path.join(work, "make.txt"), "w", encoding="utf-8") as f:
        f.write(out)
    listing = os.path.join(work, "quickfix.txt")
    landed = os.path.join(work, "landed.txt")
    script = os.path.join(work, "jump.vim")
    commands = [
        "set hidden nomore errorformat=" + settings["errorformat"],
        "cgetfile " + os.path.join(work, "make.txt"),
        "call writefile(map(getqflist(), 'bufname(v:val.bufnr) . \":\" . v:val.lnum . \":\" . v:val.col . "
        "\": \" . v:val.type . \": \" . v:val.text'), '" + listing + "')",
        # Each entry with a line, jumped to: the file, the line and the character under the cursor.
        "let landed = []",
        "for i in range(1, len(getqflist()))",
        "  if getqflist()[i - 1].lnum > 0",
        "    silent execute 'cc ' . i",
        "    call add(landed, bufname('%') . ':' . line('.') . ':' . matchstr(getline('.'), '\\%' . col('.') . 'c.'))",
        "  endif",
        "endfor",
        "call writefile(landed, '" + landed + "')",
        "qa!",
    ]
    with open(script, "w", encoding="utf-8") as f:
        f.write("\n".join(commands) + "\n")
    # UTF-8 inside Vim, and files read as they are: a byte-order mark's
    # UTF-16, else UTF-8, as a user's UTF-8 locale gives it.
    run(["vim", "-es", "-u", "NONE", "-i", "NONE", "--cmd", "set encoding=utf-8 fileencodings=ucs-bom,utf-8,latin1",
         "-S", script], tree, env)
    with open(listing, encoding="utf-8") as f:
        read = f.read().splitlines()
    listed = [re.sub(r"^(.*?)(?::(\d+):(\d+))?: (.)\w*: ", lambda m: "%s:%s:%s: %s: " % (
        m.group(1), m.group(2) or 0, m.group(3) or 0, m.group(4)), line) for line in lines]
    check(read == listed, "Vim: its quickfix list %r, not %r" % (read, listed))
    with open(landed, encoding="utf-8") as f:
        check(f.read().splitlines() == expected, "Vim lands where result.txt points: %r" % expected)
    return None


def run_at_terminal(args, cwd, env):
    """Runs `args` with standard output and error on a fresh pseudo-terminal,
    as a VS Code task's terminal is; its status and every byte it wrote."""
    master, slave = pty.openpty()
    p = subprocess.Popen(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave,
                         start_new_session=True)
    os.close(slave)
    shown = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # every copy of the other end is closed
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    return p.wait(), shown.decode("utf-8", "replace")


def check_vs_code(readme, env, tree):
    """The README's VS Code task, run in a terminal as VS Code runs it, with
    colours asked for: no colour reaches the $gcc problem matcher, and it
    reads a problem from each failure with a position and from nothing else."""
    tasks = [json.loads(b) for b in blocks(readme, "json")]
    tasks = [t for b in tasks for t in b.get("tasks", [])]
    if not check(len(tasks) == 1, "README.md: one VS Code task"):
        return
    task = tasks[0]
    check(task.get("problemMatcher") == "$gcc", "VS Code: the task's problem matcher is $gcc")
    colours = {k: v for k, v in env.items() if k != "NO_COLOR"}
    colours["TERM"] = "xterm-256color"
    status, out = run_at_terminal(["bash", "-c", task["command"]], tree, colours)
    check(status == 1, "VS Code: the task fails with failing files: " + out)
    check("\x1b" not in out, "VS Code: no escape sequence: %r" % out)
    positioned = 0
    for line in out.replace("\r\n", "\n").splitlines():
        m = re.match(GCC_MATCHER, line)
        if re.match(r"^[^:]*: error: can not open file \[cannot-open\]$", line):
            continue  # no line: the matcher leaves it in the terminal
        if re.match(r"^[^:]*:\d+:\d+: (error|warning): ", line):
            if check(m, "VS Code: $gcc matches " + line):
                positioned += 1
                where = char_at(os.path.join(tree, m.group(1)), int(m.group(2)), int(m.group(3)))
                check(os.path.exists(os.path.join(tree, m.group(1))) and where and m.group(4) == "error",
                      "VS Code: $gcc's file, line and severity of " + line)
        else:
            check(not m, "VS Code: $gcc takes no problem from " + line)
    check(positioned >= 8, "VS Code: the failures with a position are matched: " + out)


def main():
    source, bin_dir = sys.argv[1], sys.argv[2]
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    env = dict(os.environ, PATH=os.path.abspath(bin_dir) + os.pathsep + os.environ.get("PATH", ""),
               GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.org", GIT_COMMITTER_NAME="t",
               GIT_COMMITTER_EMAIL="t@example.org", GIT_CONFIG_NOSYSTEM="1", NO_COLOR="1")
    env.pop("GIT_DIR", None)
    with tempfile.TemporaryDirectory() as work:
        env["HOME"] = work  # no user's git or pre-commit settings, no cache of theirs
        env["PRE_COMMIT_HOME"] = os.path.join(work, "pre-commit-cache")
        tree = plant_editor_tree(source, work)
        missing = check_vim(readme, work, env, tree)
        check_vs_code(readme, env, tree)
        if shutil.which("pre-commit", path=env["PATH"]) is None:
            missing = "no pre-commit (Debian: apt-get install pre-commit)"
        else:
            check_pre_commit(source, readme, work, env)
        if missing and not failures:
            print("skipped:", missing)
            return 77
    print("%d failed" % len(failures) if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
