#!/usr/bin/env python3
"""Writes the benchmark corpora, deterministically, into OUT_DIR.

Usage: gen_corpus.py OUT_DIR [--scale F] [--only NAME,...]

  big/big.xml        about 200 MB of 8-bit (ASCII and UTF-8) XML: nesting 5 to 10
                     deep, attributes in both quote styles, text with named and
                     decimal references, comments and CDATA sections
  big16/big16.xml    the same document as UTF-16 LE with byte-order mark and
                     a declaration naming "UTF-16"
  tree/              50,000 files of 1 to 4 KB in 500 directories
  medium/            200 files of about 1 MB in 8 directories (192 MB): varied
                     elements, attributes, text, references, comments, CDATA
  html/              real HTML files of this machine's documentation (below
                     /usr/share/doc and toolchains' share/doc): about 20,000
                     of 3 to 40 KB, chosen by a hash of the path, copied with
                     their paths below / kept (a name beginning with "." with "_"
                     instead); most are HTML rather than XML
                     and fail early, which leaves the cost of reading them.
                     html/SOURCES lists them.
  attrs/attrs.xml    about 20 MB, attribute-heavy
  text/text.xml      about 20 MB, text-heavy
  real/              real files from this machine: the XML files below /etc and
                     /usr/share (by extension: .xml, .html, .svg, .pom, ...) that
                     Python's expat finds well-formed and that have neither an
                     internal DTD subset nor text beside child elements (xmlsweep
                     stops at both, and a file read only in part says nothing
                     about speed), copied with their paths below / kept; a
                     name whose extension does not begin with .xml or .html
                     gets ".xml" appended, so that every program reads it. Up
                     to 15 MB (this machine has about 1,800 files, 5 MB),
                     chosen by a hash of the path, so that the choice does not
                     depend on the order of a listing and a --scale'd corpus
                     samples every directory. real/SOURCES lists the files.

--scale shrinks or grows every size (0.01 for a quick try); --only writes
only the named corpora. Every generated document is well-formed for xmlsweep:
it passes with an empty report. The real files are whatever the installed
packages hold, the same on the same machine; SOURCES tells two apart.
"""
import argparse
import os
import random
import shutil
import sys
import xml.parsers.expat
import zlib

WORDS = ("alpha beta gamma delta order item price total name value config server "
         "port host user group role access level quota limit cache entry record "
         "field index table column schema version release build target module "
         "caf\u00e9 na\u00efve r\u00e9sum\u00e9 \u00fcber stra\u00dfe").split()
TAGS = ("record entry item node field group section part unit block row cell "
        "meta info data property setting option param element").split()
ATTRS = "id name type class ref key lang status kind mode unit scale".split()
# Only references every peer accepts without a DTD (no HTML entities), so
# that each program reads the whole document.
ENTITIES = ("&amp;", "&lt;", "&gt;", "&quot;", "&#65;", "&#233;", "&#8364;", "&#10;")


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def words(self, lo, hi):
        r = self.r
        return " ".join(r.choice(WORDS) for _ in range(r.randint(lo, hi)))

    def text(self, lo, hi, refs=0.15):
        r = self.r
        parts = []
        for _ in range(r.randint(lo, hi)):
            parts.append(r.choice(WORDS))
            if r.random() < refs:
                parts.append(r.choice(ENTITIES))
        return " ".join(parts)

    def attrs(self, lo, hi):
        r = self.r
        out = []
        for name in r.sample(ATTRS, r.randint(lo, hi)):
            value = self.words(1, 3) if r.random() < 0.3 else "%s%d" % (name[0], r.randint(0, 99999))
            q = '"' if r.random() < 0.5 else "'"
            out.append(" %s=%s%s%s" % (name, q, value, q))
        return "".join(out)

    def leaf(self, indent, text_lo=2, text_hi=12):
        r = self.r
        tag = r.choice(TAGS)
        roll = r.random()
        if roll < 0.1:
            body = "<![CDATA[%s <raw> & %s]]>" % (self.words(2, 8), self.words(1, 4))
        elif roll < 0.2:
            return "%s<%s%s/>\n" % (indent, tag, self.attrs(1, 4))
        else:
            body = self.text(text_lo, text_hi)
        return "%s<%s%s>%s</%s>\n" % (indent, tag, self.attrs(0, 3), body, tag)

    def subtree(self, depth, max_depth, out):
        r = self.r
        indent = "  " * depth
        if depth >= max_depth:
            out.append(self.leaf(indent))
            return
        tag = r.choice(TAGS)
        out.append("%s<%s%s>\n" % (indent, tag, self.attrs(0, 3)))
        if r.random() < 0.15:
            out.append("%s  <!-- %s -->\n" % (indent, self.words(3, 10)))
        for _ in range(r.randint(1, 3)):
            if r.random() < 0.6:
                self.subtree(depth + 1, max_depth, out)
            else:
                out.append(self.leaf(indent + "  "))
        out.append("%s</%s>\n" % (indent, tag))


def records(gen, count, make):
    pool = []
    for _ in range(count):
        out = []
        make(out)
        pool.append("".join(out))
    return pool


def write_document(path, target, pool, rng, encoding="utf-8", declaration=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    head = (declaration or '<?xml version="1.0" encoding="UTF-8"?>') + "\n<!-- generated benchmark corpus -->\n<corpus>\n"
    with open(path, "wb") as f:
        if encoding == "utf-16-le":
            f.write(b"\xff\xfe")
        f.write(head.encode(encoding))
        written = 0
        chunk = []
        while written < target:
            rec = pool[rng.randrange(len(pool))]
            chunk.append(rec)
            written += len(rec) * (2 if encoding == "utf-16-le" else 1)
            if len(chunk) >= 2000:
                f.write("".join(chunk).encode(encoding))
                chunk = []
        f.write(("".join(chunk) + "</corpus>\n").encode(encoding))


REAL_ROOTS = ("/etc", "/usr/share")
REAL_EXTENSIONS = (".xml", ".html", ".xhtml", ".svg", ".pom", ".xsl", ".xslt", ".xsd", ".rng", ".policy",
                   ".targets", ".plist", ".ui", ".glade", ".gir", ".page")


def plain_document(data):
    """Whether `data` is a well-formed document, as Python's expat reads it,
    that every program in the benchmark reads to its end: no internal DTD
    subset and no element with both text (other than white space) and child
    elements, both of which xmlsweep rejects at once."""
    parser = xml.parsers.expat.ParserCreate()
    open_elements = []  # per open element: [has a child element, has text]
    plain = True

    def doctype(name, system_id, public_id, has_internal_subset):
        nonlocal plain
        plain = plain and not has_internal_subset

    def start(name, attributes):
        if open_elements:
            open_elements[-1][0] = True
        open_elements.append([False, False])

    def end(name):
        nonlocal plain
        has_child, has_text = open_elements.pop()
        plain = plain and not (has_child and has_text)

    def text(data):
        if open_elements and data.strip(" \t\r\n"):
            open_elements[-1][1] = True

    parser.StartDoctypeDeclHandler = doctype
    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = text
    try:
        parser.Parse(data, True)
    except (xml.parsers.expat.ExpatError, ValueError):  # ValueError: an encoding expat cannot read
        return False
    return plain


def real_files():
    """Path and size of every candidate below REAL_ROOTS, in sorted order,
    without following links or entering directories whose name begins with
    "." (xmlsweep does not enter them)."""
    for root in REAL_ROOTS:
        for d, dirs, files in os.walk(root):
            dirs[:] = sorted(x for x in dirs if not x.startswith("."))
            for f in sorted(files):
                path = os.path.join(d, f)
                if f.lower().endswith(REAL_EXTENSIONS) and not os.path.islink(path) and os.path.isfile(path):
                    yield path


def write_real(out, budget):
    chosen, total = [], 0
    for path in sorted(real_files(), key=lambda p: (zlib.crc32(p.encode()), p)):
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            continue
        if total + len(data) > budget or not plain_document(data):
            continue
        chosen.append(path)
        total += len(data)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    for path in sorted(chosen):
        name = path.lstrip("/")
        if not os.path.splitext(name)[1].startswith((".xml", ".html")):
            name += ".xml"
        os.makedirs(os.path.join(out, os.path.dirname(name)), exist_ok=True)
        shutil.copyfile(path, os.path.join(out, name))
    with open(os.path.join(out, "SOURCES"), "w") as f:
        f.write("%d files, %d bytes\n" % (len(chosen), total))
        f.writelines(p + "\n" for p in sorted(chosen))


def write_medium(out, scale):
    gm = Gen(11)
    pool = records(gm, 3000, lambda o: gm.subtree(1, gm.r.randint(3, 8), o))
    files = max(1, int(200 * scale))
    for i in range(files):
        write_document(os.path.join(out, "m%d" % (i % 8), "m%03d.xml" % i), 1_000_000, pool, random.Random(100 + i))


HTML_ROOTS = ("/usr/share/doc", "/usr/local/share/doc", "/usr/share/gtk-doc")


def html_roots():
    """The documentation directories: the system's, and those of toolchains
    installed below a home directory (rustup's share/doc)."""
    roots = [r for r in HTML_ROOTS if os.path.isdir(r)]
    for home in ("/root", os.path.expanduser("~")):
        toolchains = os.path.join(home, ".rustup", "toolchains")
        if os.path.isdir(toolchains):
            roots += sorted(os.path.join(toolchains, t, "share", "doc") for t in os.listdir(toolchains))
    return sorted(set(r for r in roots if os.path.isdir(r)))


def write_html(out, scale):
    candidates = []
    for root in html_roots():
        for d, dirs, files in os.walk(root):
            dirs[:] = sorted(x for x in dirs if not x.startswith("."))
            for f in sorted(files):
                path = os.path.join(d, f)
                if f.endswith(".html") and not os.path.islink(path):
                    try:
                        size = os.path.getsize(path)
                    except OSError:
                        continue
                    if 3000 <= size <= 40000:
                        candidates.append(path)
    candidates.sort(key=lambda p: (zlib.crc32(p.encode()), p))
    chosen = sorted(candidates[:max(1, int(20_000 * scale))])
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    total = 0
    for path in chosen:
        # ".rustup" would be a directory xmlsweep does not enter.
        target = os.path.join(out, path.lstrip("/").replace("/.", "/_"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(path, target)
        total += os.path.getsize(target)
    with open(os.path.join(out, "SOURCES"), "w") as f:
        f.write("%d files, %d bytes\n" % (len(chosen), total))
        f.writelines(p + "\n" for p in chosen)


def write_tree(out, scale):
    gs = Gen(7)
    files = max(1, int(50_000 * scale))
    dirs = max(1, int(500 * scale))
    for i in range(files):
        d = os.path.join(out, "d%03d" % (i % dirs))
        os.makedirs(d, exist_ok=True)
        size = gs.r.randint(1000, 4000)
        body = ['<?xml version="1.0"?>\n<doc>\n']
        n = len(body[0])
        while n < size:
            part = []
            gs.subtree(1, gs.r.randint(2, 5), part)
            s = "".join(part)
            body.append(s)
            n += len(s.encode("utf-8"))
        body.append("</doc>\n")
        with open(os.path.join(d, "f%05d.xml" % i), "wb") as f:
            f.write("".join(body).encode("utf-8"))


CORPORA = ("big", "big16", "attrs", "text", "tree", "real", "medium", "html")


def main(argv):
    parser = argparse.ArgumentParser(usage=__doc__.split("\n")[2])
    parser.add_argument("out")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--only", default=",".join(CORPORA))
    args = parser.parse_args(argv[1:])
    out, scale, only = args.out, args.scale, set(args.only.split(","))
    if only - set(CORPORA):
        sys.stderr.write("unknown corpus: %s\n" % ", ".join(sorted(only - set(CORPORA))))
        return 2
    mb = 1_000_000

    if only & {"big", "big16"}:
        g = Gen(1)
        pool = records(g, 4000, lambda o: g.subtree(1, g.r.randint(4, 9), o))
        if "big" in only:
            write_document(os.path.join(out, "big", "big.xml"), int(200 * mb * scale), pool, random.Random(2))
        if "big16" in only:
            write_document(os.path.join(out, "big16", "big16.xml"), int(400 * mb * scale), pool, random.Random(2),
                           encoding="utf-16-le", declaration='<?xml version="1.0" encoding="UTF-16"?>')
    if "attrs" in only:
        ga = Gen(3)
        pool_a = records(ga, 3000, lambda o: o.append("  <%s%s%s/>\n" % (ga.r.choice(TAGS), ga.attrs(6, 12), ga.attrs(0, 0))))
        write_document(os.path.join(out, "attrs", "attrs.xml"), int(20 * mb * scale), pool_a, random.Random(4))
    if "text" in only:
        gt = Gen(5)
        pool_t = records(gt, 3000, lambda o: o.append("  <p>%s</p>\n" % gt.text(40, 200, refs=0.05)))
        write_document(os.path.join(out, "text", "text.xml"), int(20 * mb * scale), pool_t, random.Random(6))
    if "tree" in only:
        write_tree(os.path.join(out, "tree"), scale)
    if "real" in only:
        write_real(os.path.join(out, "real"), int(15 * mb * scale))
    if "medium" in only:
        write_medium(os.path.join(out, "medium"), scale)
    if "html" in only:
        write_html(os.path.join(out, "html"), scale)
    return 0

if __name__ == "__main__":
    sys.exit(main(sys.argv))
