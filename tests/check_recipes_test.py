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
    check("docs/bad.xml:2:7: error: Error reading end tag [end-tag]" in out.splitlines(),
          "pre-commit: the staged bad file's path:line:column line: " + out)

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


def check_editors(source, readme, work, env, bin_dir):
    tree = os.path.join(work, "tree")
    shutil.copytree(os.path.join(source, "examples"), tree)
    with open(os.path.join(tree, "tab.xml"), "w") as f:
        f.write("<a>\n\t<b/>\n\t</c>\n</a>\n")
    os.symlink("nowhere", os.path.join(tree, "dangling.xml"))

    vim = blocks(readme, "vim")
    if not check(len(vim) == 1, "README.md: one Vim block"):
        return
    settings = dict(re.findall(r"^set (\w+)=(.*)$", vim[0], re.M))
    check(settings.get("makeprg") == "xmlsweep-check", "Vim: makeprg is xmlsweep-check")
    patterns = errorformat_patterns(settings.get("errorformat", ""))
    status, out = run(settings.get("makeprg", "").split(), tree, env)
    lines = out.splitlines()
    check(status == 1 and len(lines) >= 5, "Vim: the make program finds the failures: " + out)
    for line in lines:
        gnu = re.match(r"^(.*?)(?::(\d+):(\d+))?: (error|warning|note): (.*)$", line)
        matches = [m for m in (p.match(line) for p in patterns) if m]
        if not check(gnu and matches, "Vim: errorformat reads " + line):
            continue
        m = matches[0].groupdict()
        check(m["file"] == gnu.group(1) and m.get("line") == gnu.group(2) and m.get("column") == gnu.group(3)
              and m["type"] == gnu.group(4)[0] and m["message"] == gnu.group(5), "Vim: errorformat's parts of " + line)

    # Vim itself, where it is installed, reads the same lines into the same entries.
    if shutil.which("vim"):
        with open(os.path.join(work, "make.txt"), "w") as f:
            f.write(out)
        listing = os.path.join(work, "quickfix.txt")
        status, said = run(["vim", "-es", "-u", "NONE", "-i", "NONE", "-c", "set errorformat=" + settings["errorformat"],
                            "-c", "cgetfile " + os.path.join(work, "make.txt"),
                            "-c", "call writefile(map(getqflist(), 'bufname(v:val.bufnr) . \":\" . v:val.lnum . "
                                  "\":\" . v:val.col . \": \" . v:val.type . \": \" . v:val.text'), '%s')" % listing,
                            "-c", "qa!"], tree, env)
        with open(listing) as f:
            read = f.read().splitlines()
        expected = [re.sub(r"^(.*?)(?::(\d+):(\d+))?: (.)\w*: ", lambda m: "%s:%s:%s: %s: " % (
            m.group(1), m.group(2) or 0, m.group(3) or 0, m.group(4)), line) for line in lines]
        check(read == expected, "Vim: its quickfix list %r, not %r" % (read, expected))

    tasks = [json.loads(b) for b in blocks(readme, "json")]
    tasks = [t for b in tasks for t in b.get("tasks", [])]
    if not check(len(tasks) == 1, "README.md: one VS Code task"):
        return
    task = tasks[0]
    check(task.get("problemMatcher") == "$gcc", "VS Code: the task's problem matcher is $gcc")
    status, out = run(["bash", "-c", task["command"]], tree, env)
    check(status == 1, "VS Code: the task fails with failing files: " + out)
    positioned = 0
    for line in out.splitlines():
        m = re.match(GCC_MATCHER, line)
        if re.match(r"^[^:]*: error: can not open file \[cannot-open\]$", line):
            continue  # no line: the matcher leaves it in the terminal
        if re.match(r"^[^:]*:\d+:\d+: note: ", line):
            check(not m, "VS Code: $gcc takes no note for a problem: " + line)
            continue
        if check(m, "VS Code: $gcc matches " + line):
            positioned += 1
            check(os.path.exists(os.path.join(tree, m.group(1))) and int(m.group(2)) >= 1 and
                  m.group(4) == "error", "VS Code: $gcc's file, line and severity of " + line)
    check(positioned >= 5, "VS Code: the failures with a position are matched")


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
        check_editors(source, readme, work, env, bin_dir)
        if shutil.which("pre-commit", path=env["PATH"]) is None:
            print("skipped: no pre-commit (Debian: apt-get install pre-commit)")
            return 1 if failures else 77
        check_pre_commit(source, readme, work, env)
    print("%d failed" % len(failures) if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
