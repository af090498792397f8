#!/usr/bin/env python3
"""The CI recipes, run as a user runs them: the YAML of the README,
.pre-commit-hooks.yaml and action.yml parses, and the commands do what the
text says on copies of the sample tree, with failing files, without, and with
xmlsweep short of file descriptors (prlimit), where it exits 255 and no
recipe may pass: the GitHub job (annotations, a SARIF file that has what
GitHub's code scanning requires), the GitHub Action (built from this source
tree as a runner builds it), the GitLab job (JUnit) and the pre-commit hook
(with pre-commit itself, in a scratch git repository). The SARIF files of
tests/fixtures/report/ get the same check of their properties.

usage: ci_recipes_test.py SOURCE_DIR BIN_DIR
Exit status 0 passed, 1 failed, 77 skipped (no YAML module).
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

try:
    import yaml
except ImportError:
    # Debian's own Python has the module from python3-yaml; another Python
    # first on PATH may not.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("skipped: no YAML module for Python (Debian: apt-get install python3-yaml)")
    sys.exit(77)
try:
    import junitparser
except ImportError:
    junitparser = None

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import precommit_repo  # noqa: E402

# xmlsweep with 5 descriptors cannot enter the directory it starts in: it
# writes "Can't Change Directory to ." and exits 255.
DESCRIPTOR_LIMIT = 5

# Stands first on PATH for the runs under the limit: the next xmlsweep on
# PATH, whichever a recipe installed or built, under prlimit.
LIMITED_XMLSWEEP = """#!/bin/sh
self=$(cd "$(dirname "$0")" && pwd)
IFS=:
for dir in $PATH; do
  [ "$(cd "$dir" 2>/dev/null && pwd)" = "$self" ] && continue
  [ -x "$dir/xmlsweep" ] && exec prlimit --nofile=%d "$dir/xmlsweep" "$@"
done
exit 127
""" % DESCRIPTOR_LIMIT

# How each tree is checked: its name, whether it has failing files, whether
# xmlsweep runs under the descriptor limit.
CASES = (("sample", False, False), ("clean", True, False), ("limited", False, True))

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)
    return condition


def yaml_blocks(markdown):
    return [yaml.safe_load(m) for m in re.findall(r"^```yaml\n(.*?)^```", markdown, re.S | re.M)]


def run(command, cwd, env):
    """Runs `command` in bash -e, as GitHub's and GitLab's runners do."""
    p = subprocess.run(["bash", "-e", "-c", command], cwd=cwd, env=env, capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def check_sarif(sarif, what, results=None):
    """The properties that SARIF 2.1.0 and GitHub's code scanning upload require."""
    check(sarif.get("version") == "2.1.0" and "$schema" in sarif, what + ": version and $schema")
    runs = sarif.get("runs", [])
    if not check(len(runs) == 1, what + ": one run"):
        return
    driver = runs[0]["tool"]["driver"]
    check(driver.get("name") == "xmlsweep" and driver.get("version"), what + ": driver name and version")
    rules = driver.get("rules", [])
    ids = [r.get("id") for r in rules]
    check(len(set(ids)) == len(ids) and all(ids), what + ": rule ids unique")
    for r in rules:
        for key in ("shortDescription", "fullDescription", "help"):
            check(r.get(key, {}).get("text"), "%s: rule %s has %s" % (what, r.get("id"), key))
    found = runs[0].get("results")
    check(isinstance(found, list), what + ": results")
    if results is not None:
        check(len(found) == results, "%s: %d results, not %d" % (what, len(found), results))
    for i, r in enumerate(found):
        where = "%s: result %d" % (what, i)
        check(r.get("ruleId") in ids and ids.index(r["ruleId"]) == r.get("ruleIndex"), where + ": ruleId, ruleIndex")
        check(r.get("level") in ("error", "warning"), where + ": level")
        check(r.get("message", {}).get("text"), where + ": message.text")
        locations = r.get("locations", [])
        if not check(len(locations) >= 1, where + ": a location"):
            continue
        physical = locations[0]["physicalLocation"]
        artifact = physical["artifactLocation"]
        uri = artifact.get("uri", "")
        if uri.startswith("file:"):
            check("uriBaseId" not in artifact, where + ": an absolute uri has no base")
        else:
            check(artifact.get("uriBaseId") == "%SRCROOT%" and not uri.startswith("/"), where + ": relative uri")
            check(re.fullmatch(r"[A-Za-z0-9._~/%-]+", uri) is not None, where + ": uri characters: " + uri)
        region = physical.get("region")
        if region is not None:
            check(region.get("startLine", 0) >= 1 and region.get("startColumn", 0) >= 1, where + ": region")


def check_fixture_sarif(source):
    directory = os.path.join(source, "tests", "fixtures", "report")
    names = sorted(n for n in os.listdir(directory) if n.endswith(".sarif"))
    check(names, "SARIF fixtures exist")
    for name in names:
        with open(os.path.join(directory, name), encoding="utf-8") as f:
            text = f.read().replace("@ROOT@", "/tmp/root").replace("@VERSION@", "0.0.0")
        check_sarif(json.loads(text), name)


def sample_tree(source, work, case):
    name, clean, _ = case
    tree = os.path.join(work, name)
    shutil.copytree(os.path.join(source, "examples"), tree)
    if os.path.exists(os.path.join(tree, "result.txt")):  # from a run in the source tree
        os.remove(os.path.join(tree, "result.txt"))
    if clean:
        shutil.rmtree(os.path.join(tree, "broken"))
        os.remove(os.path.join(tree, "config", "broken-attribute.xml"))
    return tree


def failing_files(tree):
    with open(os.path.join(tree, "result.txt"), encoding="utf-8", errors="replace") as f:
        return sum(line.startswith("CheckFile:") for line in f)


def case_env(env, work, case):
    """`env` for one case: under the limit, LIMITED_XMLSWEEP first on PATH."""
    if not case[2]:
        return env
    bin_dir = os.path.join(work, "limited-bin")
    if not os.path.exists(bin_dir):
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "xmlsweep"), "w", encoding="utf-8") as f:
            f.write(LIMITED_XMLSWEEP)
        os.chmod(os.path.join(bin_dir, "xmlsweep"), 0o755)
    return dict(env, PATH=bin_dir + os.pathsep + env["PATH"])


def check_limit_applies(env, work):
    """That xmlsweep under the limit exits 255 without a usable report: what
    the recipes must not turn into a green job."""
    tree = sample_tree(SOURCE, os.path.join(work, "limit-probe"), CASES[2])
    status, _, err = run("xmlsweep", tree, case_env(env, work, CASES[2]))
    check(status == 255, "under the descriptor limit xmlsweep exits 255, not %d: %s" % (status, err))
    status, out, err = run("xmlsweep-report", tree, env)
    check(status == 3 and out == "", "xmlsweep-report refuses that report (status %d): %s" % (status, err))


# ---- GitHub: workflow jobs and the composite action -------------------------

def expand(text, inputs):
    """`text` with each ${{ inputs.NAME }} replaced by the input's value."""
    return re.sub(r"\$\{\{\s*inputs\.([\w-]+)\s*\}\}", lambda m: inputs[m.group(1)], str(text))


def condition_holds(condition, failed, outcomes, inputs, workspace):
    """Whether a step with this `if:` runs, as a runner decides: a condition
    without a status function (success(), always(), !cancelled(), ...) holds
    only while no step has failed. Knows the terms the recipes use."""
    text = str(condition or "").strip()
    if text.startswith("${{") and text.endswith("}}"):
        text = text[3:-2].strip()
    if not text:
        return not failed
    holds, status_function = True, False
    for term in (t.strip() for t in text.split("&&")):
        m = None
        if term in ("always()", "!cancelled()"):
            status_function = True
        elif term == "success()":
            status_function, holds = True, holds and not failed
        elif (m := re.fullmatch(r"steps\.([\w-]+)\.outcome == '(\w+)'", term)):
            holds = holds and outcomes.get(m.group(1)) == m.group(2)
        elif (m := re.fullmatch(r"inputs\.([\w-]+) != ''", term)):
            holds = holds and inputs[m.group(1)] != ""
        elif (m := re.fullmatch(r"hashFiles\('([^']+)'\) != ''", term)):
            holds = holds and os.path.isfile(os.path.join(workspace, m.group(1)))
        else:
            check(False, "a condition the test does not know: " + term)
            holds = False
    return holds and (status_function or not failed)


class Runner:
    """Runs steps as a GitHub runner does, in the workspace `workspace`: each
    step with its env, working directory and condition; outputs through
    GITHUB_OUTPUT, PATH additions through GITHUB_PATH. `temp` is RUNNER_TEMP,
    shared by all runs so that the action's build is done once."""

    def __init__(self, workspace, env, temp):
        self.workspace = workspace
        self.env = env
        self.temp = temp
        os.makedirs(temp, exist_ok=True)
        fd, self.path_file = tempfile.mkstemp(prefix="github_path", dir=temp)
        os.close(fd)

    def step_env(self, extra):
        env = dict(self.env, GITHUB_WORKSPACE=self.workspace, RUNNER_TEMP=self.temp, GITHUB_PATH=self.path_file)
        with open(self.path_file, encoding="utf-8") as f:
            added = [line.strip() for line in f if line.strip()]
        # Added directories come first, after the test's own limited xmlsweep.
        path = env["PATH"].split(os.pathsep)
        front = [d for d in path if d.endswith("limited-bin")]
        env["PATH"] = os.pathsep.join(front + added[::-1] + [d for d in path if d not in front])
        env.update(extra)
        return env

    def run_step(self, step, inputs, action_path=None):
        """Runs one `run:` step; returns (status, out, err, outputs)."""
        env = self.step_env({k: expand(v, inputs) for k, v in step.get("env", {}).items()})
        if action_path:
            env["GITHUB_ACTION_PATH"] = action_path
        env["GITHUB_OUTPUT"] = os.path.join(self.temp, "output")
        open(env["GITHUB_OUTPUT"], "w").close()
        cwd = os.path.join(self.workspace, expand(step.get("working-directory", "."), inputs))
        status, out, err = run(step["run"], cwd, env)
        with open(env["GITHUB_OUTPUT"], encoding="utf-8") as f:
            outputs = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        return status, out, err, outputs

    def run_action(self, action, with_inputs):
        """Runs the composite action's steps; returns (failed, {name: (status,
        out, err)}, outputs of its steps by id)."""
        inputs = {k: str(v.get("default", "")) for k, v in action.get("inputs", {}).items()}
        inputs.update({k: str(v) for k, v in (with_inputs or {}).items()})
        failed, ran, outcomes, outputs = False, {}, {}, {}
        for step in action["runs"]["steps"]:
            check(step.get("shell") == "bash", "action step %s: shell bash" % step.get("name"))
            if not condition_holds(step.get("if"), failed, outcomes, inputs, self.workspace):
                ran[step["name"]] = (None, "", "")
                continue
            status, out, err, step_outputs = self.run_step(step, inputs, SOURCE)
            ran[step["name"]] = (status, out, err)
            if "id" in step:
                outcomes[step["id"]] = "success" if status == 0 else "failure"
                outputs[step["id"]] = step_outputs
            failed = failed or status != 0
        return failed, ran, outputs

    def run_job(self, job, action):
        """Runs a workflow job's steps; the install step is left to the test.
        Returns (failed, {name: (status, out, err)})."""
        failed, ran, outcomes = False, {}, {}
        for step in job["steps"]:
            name = step.get("name", step.get("uses"))
            if name == "Install xmlsweep":
                continue
            if not condition_holds(step.get("if"), failed, outcomes, {}, self.workspace):
                ran[name] = (None, "", "")
                continue
            uses = step.get("uses", "")
            if "upload-sarif" in uses:
                path = os.path.join(self.workspace, step["with"]["sarif_file"])
                ok = os.path.isfile(path) and os.path.getsize(path) > 0
                ran[name] = (0 if ok else 1, path, "")
            elif "checkout" in uses:
                ran[name] = (0, "", "")
            elif re.fullmatch(r"[\w.-]+/xmlsweep@[0-9a-f]{40}", uses):
                action_failed, action_ran, _ = self.run_action(action, step.get("with"))
                ran[name] = (1 if action_failed else 0, action_ran, "")
            elif "run" in step:
                status, out, err, _ = self.run_step(step, {})
                ran[name] = (status, out, err)
            else:
                check(False, "a step the test does not know: " + uses)
                ran[name] = (1, "", "")
            if "id" in step:
                outcomes[step["id"]] = "success" if ran[name][0] == 0 else "failure"
            failed = failed or ran[name][0] != 0
        return failed, ran


def check_annotations(what, out, n, prefix=""):
    lines = out.splitlines()
    check(len(lines) == n and all(l.startswith("::error file=" + prefix) for l in lines),
          what + ": %d annotations of files below %r: %s" % (n, prefix or ".", out))


def check_github(workflow, action, work, env, case):
    """The README's workflow: annotations, then SARIF uploaded all the same."""
    name, clean, limited = case
    tree = sample_tree(SOURCE, os.path.join(work, "github"), case)
    what = "github job (%s tree)" % name
    (job,) = workflow["jobs"].values()
    failed, ran = Runner(tree, case_env(env, work, case), os.path.join(work, "runner")).run_job(job, action)
    check(failed == (not clean), what + ": the job fails exactly when a file fails or the run is incomplete")
    upload = ran["Upload the SARIF to code scanning"]
    if limited:
        check(ran["Check the XML and HTML files"][0] != 0, what + ": the check step fails")
        check(upload[0] is None, what + ": no SARIF is uploaded: " + repr(upload))
        return
    n = failing_files(tree)
    check((n == 0) == clean, what + ": failing files: %d" % n)
    check(ran["Check the XML and HTML files"][0] == 0, what + ": the check step passes")
    status, out, err = ran["Annotate the failing files"]
    check(status == n, what + ": annotations step exits %s, not %d: %s" % (status, n, err))
    check_annotations(what, out, n)
    check(ran["Convert the report to SARIF"][0] == 0, what + ": the SARIF step passes")
    check(upload[0] == 0, what + ": a SARIF file to upload")
    with open(upload[1], encoding="utf-8") as f:
        check_sarif(json.load(f), what, results=n)


def check_action(action, work, env, case):
    """action.yml run directly on a tree in a subdirectory of the workspace:
    annotations and SARIF with workspace-relative paths."""
    name, clean, limited = case
    workspace = os.path.join(work, "action")
    tree = sample_tree(SOURCE, workspace, case)
    what = "action (%s tree)" % name
    runner = Runner(workspace, case_env(env, work, case), os.path.join(os.path.dirname(work), "runner"))
    failed, ran, outputs = runner.run_action(action, {"directory": name, "sarif": "out/xmlsweep.sarif"})
    status, out, err = ran["Build xmlsweep"]
    if not check(status == 0, what + ": the build step passes: " + err[-2000:]):
        return
    sarif = os.path.join(workspace, "out", "xmlsweep.sarif")
    check(failed == (not clean), what + ": the action fails exactly when a file fails or the run is incomplete")
    if limited:
        status, out, err = ran["Check the XML and HTML files"]
        check(status == 255 and "::error title=xmlsweep::no complete report" in out,
              what + ": the check step fails with 255 and says why: %s %s" % (status, out))
        check(ran["Annotate the failing files"][0] is None and ran["Convert the report to SARIF"][0] is None,
              what + ": nothing is converted")
        check(not os.path.exists(sarif), what + ": no SARIF file")
        return
    n = failing_files(tree)
    check(outputs.get("check", {}).get("failing") == str(n), what + ": output failing: %s" % outputs)
    status, out, err = ran["Annotate the failing files"]
    check(status == n, what + ": annotations step exits %s, not %d: %s" % (status, n, err))
    check_annotations(what, out, n, name + "/")
    if check(os.path.isfile(sarif), what + ": a SARIF file"):
        with open(sarif, encoding="utf-8") as f:
            log = json.load(f)
        check_sarif(log, what, results=n)
        uris = [r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"] for r in log["runs"][0]["results"]]
        check(all(u.startswith(name + "/") for u in uris), what + ": SARIF uris: %s" % uris)


def check_action_rules(action, work, env):
    """The action's input rules reaches xmlsweep as XMLSWEEP_RULES: a value
    that names no rules fails the check step, and nothing is converted."""
    workspace = os.path.join(work, "action-rules")
    tree = sample_tree(SOURCE, workspace, CASES[0])
    runner = Runner(workspace, env, os.path.join(work, "runner"))
    failed, ran, _ = runner.run_action(action, {"directory": os.path.basename(tree), "sarif": "x.sarif",
                                                "rules": "nonsense"})
    status, out, err = ran["Check the XML and HTML files"]
    check(failed and status == 255 and "XMLSWEEP_RULES must be own or xml, not nonsense" in err,
          "action with rules nonsense: the check step fails and says why: %s %s %s" % (status, out, err))
    check(ran["Annotate the failing files"][0] is None and ran["Convert the report to SARIF"][0] is None,
          "action with rules nonsense: nothing is converted")
    check(not os.path.exists(os.path.join(tree, "result.txt")), "action with rules nonsense: no report")


def check_github_with_action(workflow, action, work, env, case):
    """The README's workflow that uses the action: the action annotates and
    writes SARIF, which is uploaded when it was written."""
    name, clean, limited = case
    tree = sample_tree(SOURCE, os.path.join(work, "github-action"), case)
    what = "github job with the action (%s tree)" % name
    (job,) = workflow["jobs"].values()
    runner = Runner(tree, case_env(env, work, case), os.path.join(os.path.dirname(work), "runner"))
    failed, ran = runner.run_job(job, action)
    check(failed == (not clean), what + ": the job fails exactly when a file fails or the run is incomplete")
    (uploads,) = [v for k, v in ran.items() if "SARIF" in k]
    if limited:
        check(uploads[0] is None, what + ": no SARIF is uploaded: " + repr(uploads))
        return
    n = failing_files(tree)
    (inner,) = [v[1] for v in ran.values() if isinstance(v[1], dict)]
    check_annotations(what, inner["Annotate the failing files"][1], n)
    check(uploads[0] == 0, what + ": a SARIF file to upload")
    with open(uploads[1], encoding="utf-8") as f:
        check_sarif(json.load(f), what, results=n)


# ---- GitLab ------------------------------------------------------------------

def junit_failures(path):
    """The failures of the one testsuite in a <testsuites> root: junitparser
    reads the file as GitLab does where it is installed."""
    root = ET.parse(path).getroot()
    check(root.tag == "testsuites" and [s.tag for s in root] == ["testsuite"], path + ": one testsuite in testsuites")
    if junitparser is not None:
        xml = junitparser.JUnitXml.fromfile(path)
        suites = list(xml)
        check(len(suites) == 1 and suites[0].name == "xmlsweep", path + ": junitparser reads one testsuite xmlsweep")
        failed = [c for c in suites[0] if any(isinstance(r, junitparser.Failure) for r in c.result)]
        check(xml.failures == len(failed), path + ": junitparser counts the failures")
        return len(failed)
    suite = root.find("testsuite")
    check(suite.get("name") == "xmlsweep" and int(suite.get("failures")) == len(suite.findall("testcase/failure")),
          path + ": the failures")
    return len(suite.findall("testcase/failure"))


def check_gitlab(pipeline, work, env, case):
    name, clean, limited = case
    tree = sample_tree(SOURCE, os.path.join(work, "gitlab"), case)
    (job,) = [j for j in pipeline.values() if isinstance(j, dict) and "script" in j]
    what = "gitlab job (%s tree)" % name
    status, out, err = run("\n".join(job["script"]), tree, case_env(env, work, case))
    junit = os.path.join(tree, job["artifacts"]["reports"]["junit"])
    check(job["artifacts"]["when"] == "always", what + ": artifacts also when it fails")
    if limited:
        check(status != 0 and not os.path.exists(junit), what + ": fails at once, no JUnit (status %d)" % status)
        return
    n = failing_files(tree)
    check(status == n, what + ": exits %d, not %d: %s" % (status, n, err))
    failures = [line for line in out.splitlines() if ": note: " not in line]
    check(len(failures) == n, what + ": the log lists the failing files: " + out)
    check(junit_failures(junit) == n, what + ": the JUnit report has the %d failures" % n)


# ---- pre-commit --------------------------------------------------------------

# Well-formed under either rule set, and one that only XML 1.0's rules take
# (text beside a child element).
BOTH_RULES_PASS = {"docs/ok.xml": "<ok/>\n", "index.html": "<html><body><p>fine</p></body></html>\n"}
MIXED_CONTENT = "<p>Some <b>bold</b> text</p>\n"


def xml_rules_take(env, work, text):
    """Whether xmlsweep-check --rules xml passes a file holding `text`: what
    a hook given --rules xml must say of it."""
    path = os.path.join(work, "probe.xml")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return subprocess.run(["xmlsweep-check", "--rules", "xml", path], env=env, capture_output=True).returncode == 0


def check_pre_commit(hooks, config, work, env):
    """The README's configuration with this repository (a clone at a real
    commit id) as the hook repository, in a scratch repository: a clean
    commit passes, one that adds a failing file fails, and so does any commit
    while xmlsweep is short of descriptors; the hook's args reach xmlsweep as
    XMLSWEEP_RULES."""
    (hook,) = [h for h in hooks if h["id"] == "xmlsweep"]
    check(hook["language"] == "system" and hook["pass_filenames"] is False and hook["always_run"] is True,
          "pre-commit hook: language system, pass_filenames false, always_run true")
    (repo,) = config["repos"]
    check([h["id"] for h in repo["hooks"]] == [hook["id"]], "pre-commit: the README names the hook")
    check(repo["hooks"][0].get("args") == ["--rules", "xml"], "pre-commit: the README gives the hook --rules xml")
    check(re.fullmatch(r"[0-9a-f]{40}", str(repo["rev"])) is not None,
          "pre-commit: the README pins a commit id, not %r" % repo["rev"])
    why = precommit_repo.available()
    if why:
        print("pre-commit part skipped:", why)
        return
    base = os.path.join(work, "pre-commit")
    os.makedirs(base)
    hook_repo = precommit_repo.HookRepository(SOURCE, base, env)
    scratch = precommit_repo.ScratchRepository(os.path.join(base, "repo"), env)
    scratch.configure(hook_repo, [hook["id"]], config)
    scratch.write(".gitignore", "result.txt\n")
    for name, text in BOTH_RULES_PASS.items():
        scratch.write(name, text)
    p = scratch.commit("A clean tree")
    check(p.returncode == 0, "pre-commit: a clean commit passes: " + p.stdout + p.stderr)

    limited = precommit_repo.ScratchRepository(os.path.join(base, "limited"), case_env(env, work, CASES[2]))
    limited.configure(hook_repo, [hook["id"]], config)
    limited.write(".gitignore", "result.txt\n")
    limited.write("ok.xml", "<ok/>\n")
    p = limited.commit("A clean tree, checked short of descriptors")
    check(p.returncode != 0, "pre-commit: a commit fails while xmlsweep has no complete report")

    # The rules the args name are the ones xmlsweep reads by.
    scratch.write("docs/mixed.xml", MIXED_CONTENT)
    p = scratch.commit("Text beside a child element")
    check((p.returncode == 0) == xml_rules_take(scratch.env, base, MIXED_CONTENT),
          "pre-commit: the hook reads by XML 1.0's rules as xmlsweep-check --rules xml does: " + p.stdout + p.stderr)
    wrong = precommit_repo.ScratchRepository(os.path.join(base, "wrong"), env)
    wrong_hooks = [dict(repo["hooks"][0], args=["--rules", "nonsense"])]
    wrong.configure(hook_repo, [hook["id"]], dict(config, repos=[dict(repo, hooks=wrong_hooks)]))
    wrong.write("ok.xml", "<ok/>\n")
    p = wrong.commit("Rules that are none")
    check(p.returncode != 0 and "XMLSWEEP_RULES must be own or xml, not nonsense" in p.stdout + p.stderr,
          "pre-commit: the hook hands its --rules to xmlsweep: " + p.stdout + p.stderr)

    scratch.write("docs/bad.xml", "<a>\n</b>\n")
    p = scratch.commit("A failing file")
    check(p.returncode != 0 and re.search(r"^docs/bad\.xml:2:\d+: error: ", p.stdout + p.stderr, re.M),
          "pre-commit: a commit with a failing file fails and names it: " + p.stdout + p.stderr)


def main():
    global SOURCE
    SOURCE, bin_dir = os.path.abspath(sys.argv[1]), sys.argv[2]
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        blocks = yaml_blocks(f.read())
    with open(os.path.join(SOURCE, ".pre-commit-hooks.yaml"), encoding="utf-8") as f:
        hooks = yaml.safe_load(f)
    with open(os.path.join(SOURCE, "action.yml"), encoding="utf-8") as f:
        action = yaml.safe_load(f)
    workflows = [b for b in blocks if "jobs" in b]
    configs = [b for b in blocks if "repos" in b and any(h["id"] == "xmlsweep" for r in b["repos"] for h in r["hooks"])]
    blocks = [b for b in blocks if "repos" not in b or b in configs]
    pipelines = [b for b in blocks if b not in workflows and b not in configs]
    check(len(workflows) == 2 and len(pipelines) == 1 and len(configs) == 1,
          "README.md: two GitHub workflows (one with the action), one GitLab job, one pre-commit configuration")
    check_fixture_sarif(SOURCE)

    env = dict(os.environ, PATH=os.path.abspath(bin_dir) + os.pathsep + os.environ.get("PATH", ""))
    with tempfile.TemporaryDirectory() as work:
        check_limit_applies(env, work)
        for case in CASES:
            here = os.path.join(work, case[0])
            for workflow in workflows:
                uses = [st.get("uses", "") for st in next(iter(workflow["jobs"].values()))["steps"]]
                if any(u.split("@")[0].endswith("/xmlsweep") for u in uses):
                    check_github_with_action(workflow, action, here, env, case)
                else:
                    check_github(workflow, action, here, env, case)
            check_action(action, here, env, case)
            check_gitlab(pipelines[0], here, env, case)
        check_action_rules(action, work, env)
        check_pre_commit(hooks, configs[0], work, env)
    print("%d failed" % len(failures) if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
