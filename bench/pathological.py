#!/usr/bin/env python3
"""Pathological inputs: time and peak memory of xmlsweep and of xmlsweep-tree,
at n and 2n.

For each case the script writes a document of size n and one of size 2n into
a temporary directory (removed at the end), runs BIN_DIR/xmlsweep in a
directory holding only that file under /usr/bin/time, and reports the CPU
time, user plus system (the best of the runs; CPU rather than wall time, as
the machine is shared), the user part alone, the peak resident size (the
largest of the runs), the peak per input byte, and the doubling ratios
time(2n)/time(n), user(2n)/user(n) and rss(2n)/rss(n). Linear growth gives
ratios near 2, a quadratic case about 4. The system part is mostly the
kernel handing out fresh memory, which on a virtual machine can cost more
per page the more of it a run takes; the user ratio is the program's own.
Times under 0.05 s are too coarse for a ratio ("-"); --instructions adds
the instructions of one run under callgrind and their doubling ratio, a
figure that the machine's load does not move.

The batch run keeps no tree, the tree tool does: so the tree tool's CPU time
(the best of the runs), its doubling ratio T(2n)/T(n) and its peak are
reported apart, from runs of `xmlsweep-tree doc.xml` with its output to
/dev/null; --no-tree skips them.

usage: pathological.py [--quick] [--only NAME,...] [--repeat N] [--instructions] [--no-tree] [BIN_DIR]
  BIN_DIR defaults to build/release; --quick uses sizes 16 times smaller.
"""
import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

MiB = 1 << 20
LETTERS = b'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyza'
assert len(LETTERS) == 79


def repeat_to(unit, size):
    """`unit` repeated to about `size` bytes (whole units)."""
    return unit * max(1, size // len(unit))


def in_root(body, tag=b'r', attrs=b''):
    return b'<' + tag + attrs + b'>' + body + b'</' + tag + b'>'


def nested(n):  # n levels
    return b'<a>' * n + b'x' + b'</a>' * n


def siblings(n):  # n children
    return in_root(b'<b/>' * n)


def amp79(size):  # "&" and 79 letters: a name too long for any entity
    return in_root(repeat_to(b'&' + LETTERS, size))


def comments(size):
    return in_root(repeat_to(b'<!-- c -->', size))


def lt_space(size):  # "< " opens markup skipped to the next ">", here the last one
    return in_root(repeat_to(b'< ', size) + b'>')


def cdata_markers(size):  # opening markers, one close at the very end
    return in_root(b'<![CDATA[' + repeat_to(b'<![CDATA[ ]]', size) + b']]>')


def cdata_unclosed(size):  # every marker unclosed: fails at the first
    return in_root(repeat_to(b'<![CDATA[', size))


def attributes(n):  # n attributes, nine of ten a case variant of an earlier name
    out = [b'<r']
    for i in range(n):
        base = b'attr%d' % (i // 10)
        if i % 10:
            base = bytes(c ^ 0x20 if c in LETTERS and (i >> k) & 1 else c for k, c in enumerate(base))
        out.append(b' %s="%d"' % (base, i))
    out.append(b'/>')
    return b''.join(out)


def shared_prefix_names(n):  # n distinct element names, alike in their first eight letters and their length
    return in_root(b''.join(b'<property%06d/>' % i for i in range(n)))


def shared_prefix_attributes(n):  # n distinct attribute names, alike in their first 500 letters and their length
    prefix = b'a' * 500
    return b'<r' + b''.join(b' %s%06d="%d"' % (prefix, i, i) for i in range(n)) + b'/>'


def raw_element(size):  # raw content full of near end tags; the end tag only at the end
    name = b'raw' + b'x' * 60
    near = b'</' + name[:-1] + b' </' + name + b' '
    return in_root(repeat_to(near, size), tag=name, attrs=b' cdata="true"')


def plain_text(size):
    return in_root(b'x' * size)


def plain_text_utf16(size):  # the UTF-16 path, in place
    text = '<?xml version="1.0" encoding="UTF-16"?><r>' + 'x' * (size // 2) + '</r>'
    return b'\xff\xfe' + text.encode('utf-16-le')


# name, generator, n, what n counts, whether the document passes
CASES = [
    ('nested', nested, 1_000_000, 'levels', True),
    ('siblings', siblings, 10_000_000, 'elements', True),
    ('amp79-1MiB', amp79, 1 * MiB, 'bytes', True),
    ('amp79', amp79, 32 * MiB, 'bytes', True),
    ('comments', comments, 32 * MiB, 'bytes', True),
    ('lt-space', lt_space, 32 * MiB, 'bytes', True),
    ('cdata-markers', cdata_markers, 32 * MiB, 'bytes', True),
    ('cdata-unclosed', cdata_unclosed, 32 * MiB, 'bytes', False),
    ('attributes', attributes, 100_000, 'attributes', True),
    ('attributes-1M', attributes, 1_000_000, 'attributes', True),
    ('shared-prefix-names', shared_prefix_names, 80_000, 'elements', True),
    ('shared-prefix-attrs', shared_prefix_attributes, 40_000, 'attributes', True),
    ('raw-element', raw_element, 32 * MiB, 'bytes', True),
    ('plain-text', plain_text, 512 * MiB, 'bytes', True),
    ('plain-text-utf16', plain_text_utf16, 512 * MiB, 'bytes', True),
]


def run(argv, workdir):
    """User and system CPU seconds, peak RSS in bytes and exit status of one
    run, as /usr/bin/time measures them: it runs the program as its own child,
    so the figures are the program's alone, not a copy of this interpreter."""
    report = workdir.parent / (workdir.name + '.time')
    status = subprocess.run(['/usr/bin/time', '-q', '-f', '%U %S %M', '-o', str(report)] + argv,
                            cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False).returncode
    user, system, kib = report.read_text().split()[-3:]
    report.unlink()
    return float(user), float(system), int(kib) * 1024, status


def instructions(exe, workdir):
    """Instructions that one run executes, as callgrind counts them."""
    r = subprocess.run(['valgrind', '--tool=callgrind', '--callgrind-out-file=/dev/null', exe],
                       cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
    m = re.search(r'Collected : (\d+)', r.stderr)
    return int(m.group(1)) if m else 0


def measure(exe, tree_exe, tmp, name, data, repeat, count_instructions):
    workdir = tmp / name
    workdir.mkdir()
    (workdir / 'doc.xml').write_bytes(data)
    del data
    runs = [run([exe], workdir) for _ in range(repeat)]
    best = min(user + system for user, system, _, _ in runs)
    best_user = min(user for user, _, _, _ in runs)
    rss = max(peak for _, _, peak, _ in runs)
    status = runs[-1][3]
    instr = instructions(exe, workdir) if count_instructions else 0
    tree_time = tree_rss = tree_status = None
    if tree_exe:
        tree_runs = [run([tree_exe, 'doc.xml'], workdir) for _ in range(repeat)]
        tree_time = min(user + system for user, system, _, _ in tree_runs)
        tree_rss = max(peak for _, _, peak, _ in tree_runs)
        tree_status = tree_runs[-1][3]
    size = (workdir / 'doc.xml').stat().st_size
    shutil.rmtree(workdir)
    return best, best_user, rss, size, status, instr, tree_time, tree_rss, tree_status


def time_ratio(t2, t1):
    """t2/t1 in a column, or "-" where t1 is too short to divide by."""
    return f' {t2 / t1:10.2f}' if t1 >= 0.05 else f' {"-":>10}'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('bin_dir', nargs='?', default='build/release')
    parser.add_argument('--quick', action='store_true')
    parser.add_argument('--only', default='')
    parser.add_argument('--repeat', type=int, default=3)
    parser.add_argument('--instructions', action='store_true')
    parser.add_argument('--no-tree', dest='tree', action='store_false')
    args = parser.parse_args()
    exe = str(pathlib.Path(args.bin_dir, 'xmlsweep').resolve())
    tree_exe = str(pathlib.Path(args.bin_dir, 'xmlsweep-tree').resolve()) if args.tree else None
    for program in filter(None, (exe, tree_exe)):
        if not os.access(program, os.X_OK):
            sys.exit(f'no {os.path.basename(program)} in {args.bin_dir}')
    only = set(filter(None, args.only.split(',')))
    scale = 16 if args.quick else 1

    print(f'{"case":17} {"n":>11} {"size":>11} {"cpu s":>8} {"user s":>8} {"peak MiB":>9} {"peak/B":>7}'
          f' {"t(2n)/t(n)":>10} {"u(2n)/u(n)":>10} {"m(2n)/m(n)":>10}' + (f' {"instr/B":>8} {"i(2n)/i(n)":>10}' if args.instructions else '')
          + (f' {"tree s":>8} {"T(2n)/T(n)":>10} {"tree MiB":>9} {"tree/B":>7}' if args.tree else ''))
    with tempfile.TemporaryDirectory(prefix='xmlsweep-pathological-') as tmpname:
        tmp = pathlib.Path(tmpname)
        for name, make, n, unit, passes in CASES:
            if only and name not in only:
                continue
            n = max(1, n // scale)
            results = []
            for k in (n, 2 * n):
                t, u, rss, size, status, instr, tree_t, tree_rss, tree_status = measure(
                    exe, tree_exe, tmp, f'{name}-{k}', make(k), args.repeat, args.instructions)
                if (status == 0) != passes:
                    print(f'{name} n={k}: unexpected exit status {status}', file=sys.stderr)
                if tree_exe and (tree_status == 0) != passes:
                    print(f'{name} n={k}: unexpected exit status {tree_status} of the tree tool', file=sys.stderr)
                results.append((k, t, u, rss, size, instr, tree_t, tree_rss))
            (n1, t1, u1, m1, s1, i1, tt1, _), (n2, t2, u2, m2, s2, i2, tt2, _) = results
            for k, t, u, m, s, i, tt, tm in results:
                ratios = ''
                if k == n2:
                    ratios = time_ratio(t2, t1) + time_ratio(u2, u1)
                    ratios += f' {m2 / m1:10.2f}'
                elif args.instructions:
                    ratios = f' {"":>10} {"":>10} {"":>10}'
                if args.instructions:
                    ratios += f' {i / s:8.2f}'
                    if k == n2:
                        ratios += f' {i2 / i1:10.2f}' if i1 else f' {"-":>10}'
                    else:
                        ratios += f' {"":>10}'
                if tree_exe:
                    if k == n1 and not args.instructions:
                        ratios += f' {"":>10} {"":>10} {"":>10}'
                    ratios += f' {tt:8.3f}' + (time_ratio(tt2, tt1) if k == n2 else f' {"":>10}')
                    ratios += f' {tm / MiB:9.1f} {tm / s:7.2f}'
                print(f'{name:17} {k:11d} {s:11d} {t:8.3f} {u:8.3f} {m / MiB:9.1f} {m / s:7.2f}{ratios}', flush=True)


if __name__ == '__main__':
    main()
