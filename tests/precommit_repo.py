"""pre-commit as a user runs it: this repository as the hook repository (a
local clone at a real commit id) and a scratch git repository whose commits
run its hooks. For the tests of the hooks in .pre-commit-hooks.yaml.

    hooks = HookRepository(source, work)
    repo = ScratchRepository(os.path.join(work, "repo"), env)
    repo.configure(hooks, ["xmlsweep"])
    repo.add_tree(some_directory)
    result = repo.commit("message")   # a CompletedProcess; 0: the hooks passed

Needs git and pre-commit (Debian: apt-get install git pre-commit); available()
says whether they are there.
"""
import os
import shutil
import subprocess

import yaml

# Commits need a name and an address; nothing of the user's own git
# configuration takes part.
_IDENTITY = {
    "GIT_AUTHOR_NAME": "xmlsweep tests",
    "GIT_AUTHOR_EMAIL": "tests@example.org",
    "GIT_COMMITTER_NAME": "xmlsweep tests",
    "GIT_COMMITTER_EMAIL": "tests@example.org",
    "GIT_CONFIG_NOSYSTEM": "1",
    "GIT_CONFIG_GLOBAL": os.devnull,
}


def available():
    """Why pre-commit cannot run here, or None when it can."""
    for tool in ("git", "pre-commit"):
        if shutil.which(tool) is None:
            return "no %s (Debian: apt-get install %s)" % (tool, tool)
    return None


def _git(cwd, env, *args):
    return subprocess.run(["git"] + list(args), cwd=cwd, env=env, check=True, capture_output=True,
                          text=True).stdout.strip()


def isolated_env(env, work):
    """`env` with a git identity, no user or system git configuration, and a
    pre-commit cache of its own below `work`."""
    return dict(env, PRE_COMMIT_HOME=os.path.join(work, "pre-commit-cache"), **_IDENTITY)


class HookRepository:
    """A clone of the repository at `source` whose last commit holds the
    working tree's .pre-commit-hooks.yaml (committed on top when it differs,
    so that the hooks under test are the ones in the file). Where `source`
    is no git work tree (an unpacked archive), a repository with that file
    alone. `path` and `rev` (a commit id) are what a configuration names."""

    def __init__(self, source, work, env=None):
        env = isolated_env(env or dict(os.environ), work)
        self.path = os.path.join(work, "hook-repository")
        hooks = os.path.join(source, ".pre-commit-hooks.yaml")
        inside = subprocess.run(["git", "-C", source, "rev-parse", "--is-inside-work-tree"], env=env,
                                capture_output=True, text=True)
        if inside.returncode == 0 and inside.stdout.strip() == "true":
            _git(work, env, "clone", "--quiet", "--no-hardlinks", source, self.path)
        else:
            os.makedirs(self.path)
            _git(self.path, env, "init", "--quiet")
        shutil.copyfile(hooks, os.path.join(self.path, ".pre-commit-hooks.yaml"))
        _git(self.path, env, "add", ".pre-commit-hooks.yaml")
        if subprocess.run(["git", "diff", "--cached", "--quiet"], cwd=self.path, env=env).returncode != 0:
            _git(self.path, env, "commit", "--quiet", "-m", "The hooks as the working tree has them")
        self.rev = _git(self.path, env, "rev-parse", "HEAD")


class ScratchRepository:
    """A fresh git repository at `path` with pre-commit installed as its
    pre-commit hook; `env` is the environment of every command (PATH must
    lead to the programs that the hooks run)."""

    def __init__(self, path, env):
        self.path = path
        self.env = isolated_env(env, os.path.dirname(path))
        os.makedirs(path)
        _git(path, self.env, "init", "--quiet")

    def configure(self, hooks, ids, config=None):
        """Writes .pre-commit-config.yaml: `config` (a parsed configuration,
        such as the README's) with its one repository pointed at `hooks`, or
        else one naming `ids`; installs pre-commit and commits the file."""
        if config is None:
            config = {"repos": [{"repo": None, "rev": None, "hooks": [{"id": i} for i in ids]}]}
        (repo,) = config["repos"]
        repo = dict(repo, repo=hooks.path, rev=hooks.rev)
        with open(os.path.join(self.path, ".pre-commit-config.yaml"), "w", encoding="utf-8") as f:
            yaml.safe_dump(dict(config, repos=[repo]), f, sort_keys=False)
        subprocess.run(["pre-commit", "install"], cwd=self.path, env=self.env, check=True, capture_output=True)
        _git(self.path, self.env, "add", ".pre-commit-config.yaml")
        _git(self.path, self.env, "commit", "--quiet", "--no-verify", "-m", "pre-commit")

    def add_tree(self, tree):
        """Copies the files of the directory `tree` into the work tree and
        stages them."""
        shutil.copytree(tree, self.path, dirs_exist_ok=True)
        _git(self.path, self.env, "add", "--all")

    def write(self, name, text):
        """Writes one file of the work tree and stages it."""
        path = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        _git(self.path, self.env, "add", name)

    def commit(self, message):
        """Commits what is staged, running the hooks; the CompletedProcess
        (returncode 0: committed)."""
        return subprocess.run(["git", "commit", "-m", message], cwd=self.path, env=self.env, capture_output=True,
                              text=True)
