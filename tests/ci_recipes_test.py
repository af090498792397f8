#!/usr/bin/env python3
"""The CI recipes: the YAML of the README and .pre-commit-hooks.yaml parses, and
the commands they run do what the text says on a copy of the sample tree,
with failing files and without: the GitHub job (annotations, a SARIF file
that has what GitHub's code scanning requires), the GitLab job (JUnit) and
the pre-commit hook. The SARIF files of tests/fixtures/report/ get the same
check of their properties.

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


def sample_tree(source, work, clean):
    tree = os.path.join(work, "clean" if clean else "sample")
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


def github_job(workflow, tree, env):
    """Runs the job's steps as a runner would: after a failed step, only those
    whose condition still holds. The install step is left to the test."""
    (job,) = workflow["jobs"].values()
    failed = False
    ran = {}
    for step in job["steps"]:
        name = step.get("name", step.get("uses"))
        if name == "Install xmlsweep":
            continue
        condition = step.get("if", "")
        if failed and "!cancelled()" not in condition and "always()" not in condition:
            ran[name] = (None, "", "")
            continue
        if "uses" in step:
            if "upload-sarif" in step["uses"]:
                path = os.path.join(tree, step["with"]["sarif_file"])
                ran[name] = (0 if os.path.getsize(path) else 1, path, "")
            elif "checkout" in step["uses"]:
                ran[name] = (0, "", "")
            else:
                check(False, "a step the test does not know: " + step["uses"])
            continue
        ran[name] = run(step["run"], tree, env)
        failed = failed or ran[name][0] != 0
    return failed, ran


def check_github(workflow, tree, env, clean):
    failed, ran = github_job(workflow, tree, env)
    what = "github job (%s tree)" % ("clean" if clean else "sample")
    n = failing_files(tree)
    check((n == 0) == clean, what + ": failing files: %d" % n)
    check(failed == (not clean), what + ": the job fails exactly when a file fails")
    check(ran["Check the XML and HTML files"][0] == 0, what + ": the check step passes")
    status, out, err = ran["Annotate the failing files"]
    check(status == n, what + ": annotations step exits %s, not %d: %s" % (status, n, err))
    lines = out.splitlines()
    check(len(lines) == n and all(l.startswith("::error file=") for l in lines), what + ": annotations: " + out)
    check(ran["Convert the report to SARIF"][0] == 0, what + ": the SARIF step passes")
    status, path, _ = ran["Upload the SARIF to code scanning"]
    check(status == 0, what + ": a SARIF file to upload")
    with open(path, encoding="utf-8") as f:
        check_sarif(json.load(f), what, results=n)


def check_gitlab(pipeline, tree, env, clean):
    (job,) = [j for j in pipeline.values() if isinstance(j, dict) and "script" in j]
    what = "gitlab job (%s tree)" % ("clean" if clean else "sample")
    status, out, err = run("\n".join(job["script"]), tree, env)
    n = failing_files(tree)
    check(status == n, what + ": exits %d, not %d: %s" % (status, n, err))
    check(len(out.splitlines()) == n, what + ": the log lists the failing files: " + out)
    check(job["artifacts"]["when"] == "always", what + ": artifacts also when it fails")
    suite = ET.parse(os.path.join(tree, job["artifacts"]["reports"]["junit"])).getroot()
    check(suite.tag == "testsuite" and suite.get("name") == "xmlsweep", what + ": one testsuite xmlsweep")
    check(int(suite.get("failures")) == n and len(suite.findall("testcase/failure")) == n, what + ": failures")


def check_pre_commit(hooks, config, tree, env, clean):
    (hook,) = [h for h in hooks if h["id"] == "xmlsweep"]
    what = "pre-commit hook (%s tree)" % ("clean" if clean else "sample")
    check(hook["language"] == "system" and hook["pass_filenames"] is False and hook["always_run"] is True,
          what + ": language system, pass_filenames false, always_run true")
    check([h["id"] for r in config["repos"] for h in r["hooks"]] == [hook["id"]], what + ": the README names it")
    p = subprocess.run(shlex.split(hook["entry"]), cwd=tree, env=env, capture_output=True, text=True)
    n = failing_files(tree)
    check(p.returncode == n, what + ": exits %d, not %d: %s" % (p.returncode, n, p.stderr))
    check(len(p.stdout.splitlines()) == n, what + ": lists the failing files: " + p.stdout)


def main():
    source, bin_dir = sys.argv[1], sys.argv[2]
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        blocks = yaml_blocks(f.read())
    with open(os.path.join(source, ".pre-commit-hooks.yaml"), encoding="utf-8") as f:
        hooks = yaml.safe_load(f)
    workflows = [b for b in blocks if "jobs" in b]
    configs = [b for b in blocks if "repos" in b and any(h["id"] == "xmlsweep" for r in b["repos"] for h in r["hooks"])]
    blocks = [b for b in blocks if "repos" not in b or b in configs]
    pipelines = [b for b in blocks if b not in workflows and b not in configs]
    check(len(workflows) == 1 and len(pipelines) == 1 and len(configs) == 1,
          "README.md: one GitHub workflow, one GitLab job, one pre-commit configuration")
    check_fixture_sarif(source)

    env = dict(os.environ, PATH=os.path.abspath(bin_dir) + os.pathsep + os.environ.get("PATH", ""))
    with tempfile.TemporaryDirectory() as work:
        for clean in (False, True):
            for name, test, recipe in (("github", check_github, workflows[0]),
                                       ("gitlab", check_gitlab, pipelines[0])):
                tree = sample_tree(source, os.path.join(work, name), clean)
                test(recipe, tree, env, clean)
            tree = sample_tree(source, os.path.join(work, "pre-commit"), clean)
            check_pre_commit(hooks, configs[0], tree, env, clean)
    print("%d failed" % len(failures) if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
