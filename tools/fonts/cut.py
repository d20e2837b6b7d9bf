#!/usr/bin/python3
"""Cut the page's fonts into the five small subsets that desktop/ui/fonts ships.

Fetches the pinned fontsource packages with `npm pack` into a temporary folder
(npm uses its own configured registry), checks each tarball against its pinned
integrity, cuts every face with fontTools' subsetter and writes the WOFF2 files
and fonts.css. Run from anywhere:

    tools/fonts/cut.py [output folder]   # default: desktop/ui/fonts

Needs Debian's fonttools and python3-brotli (hence /usr/bin/python3) and npm.
"""
import base64
import hashlib
import io
import os
import subprocess
import sys
import tarfile
import tempfile

from fontTools import subset
from fontTools.ttLib import TTFont

PACKAGES = {
    "@fontsource-variable/onest@5.3.1":
        "sha512-xaaw6G4HDB2/RczsWLD/2bnib4ykmQlTlBUN3GOEOiyErilZukQWVJG95h9zwAy0i8KY+QzDa+COPfqhI72Acw==",
    "@fontsource/literata@5.3.0":
        "sha512-9JGMT5+YfBK49thoMq9ASaMRJErHT4V4QuMhAEwKHRLreOsIMP2xP6ZRLhPJ0e6YlET+kjWTJuN7LAxt9/gWGQ==",
    "@fontsource/jetbrains-mono@5.3.1":
        "sha512-3OfoLKmS/+uhTMWUhJRlrzkw/1L0fFQ76nMa6KEa4XooF2vI1h8kFIf2G7LOt9GMiYnXWHBfFKwDjrpjqy/5bQ==",
}


def span(a, b):
    return list(range(a, b + 1))


# Split by script and case so a page in one language fetches only what it draws.
SUBSETS = {
    "cyr-lo": span(0x430, 0x44F) + [0x451],
    "cyr-up": span(0x410, 0x42F) + [0x401, 0x2116],
    "lat-lo": span(0x20, 0x40) + span(0x5B, 0x7E),
    "lat-up": span(0x41, 0x5A),
    "lat-x": span(0xA0, 0xBF) + [0xD7, 0xF7, 0x2013, 0x2014] + span(0x2018, 0x201A)
    + span(0x201C, 0x201E) + [0x2022, 0x2026, 0x2032, 0x2033, 0x2039, 0x203A, 0x2212],
}
SUBSET_ORDER = ["cyr-lo", "cyr-up", "lat-lo", "lat-up", "lat-x"]

# Layout features kept per face: only what the page's styles use, since the
# size cap leaves no room for the rest (Literata draws the tabular clock).
SERIF_FEATURES = ["kern", "locl", "tnum", "lnum"]
PLAIN_FEATURES = ["kern", "locl"]

# (family, style, declared weights, file stem, package, cyrillic source, latin source, features)
FACES = [
    ("Literata", "normal", "400 700", "Literata-normal", "@fontsource/literata@5.3.0",
     "literata-cyrillic-500-normal.woff2", "literata-latin-500-normal.woff2", SERIF_FEATURES),
    ("Literata", "italic", "400 600", "Literata-italic", "@fontsource/literata@5.3.0",
     "literata-cyrillic-500-italic.woff2", "literata-latin-500-italic.woff2", SERIF_FEATURES),
    ("Onest", "normal", "400 800", "Onest-normal", "@fontsource-variable/onest@5.3.1",
     "onest-cyrillic-wght-normal.woff2", "onest-latin-wght-normal.woff2", PLAIN_FEATURES),
    ("JetBrains Mono", "normal", "400 700", "JetBrainsMono-normal", "@fontsource/jetbrains-mono@5.3.1",
     "jetbrains-mono-cyrillic-500-normal.woff2", "jetbrains-mono-latin-500-normal.woff2", PLAIN_FEATURES),
]

MAX_BYTES = 13000


def fetch(package, work):
    out = subprocess.run(["npm", "pack", "--silent", "--pack-destination", work, package],
                         check=True, capture_output=True, text=True).stdout.strip().splitlines()[-1]
    path = os.path.join(work, out)
    with open(path, "rb") as f:
        data = f.read()
    got = "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()
    if got != PACKAGES[package]:
        sys.exit(f"{package}: integrity mismatch ({got})")
    return tarfile.open(fileobj=io.BytesIO(data))


def read_member(tar, name):
    return tar.extractfile("package/files/" + name).read()


def cut(source, codepoints, features):
    font = TTFont(io.BytesIO(source), recalcTimestamp=False)
    have = set(font.getBestCmap())
    wanted = sorted(c for c in codepoints if c in have)
    opts = subset.Options()
    opts.flavor = "woff2"
    opts.layout_features = features
    opts.notdef_outline = True
    sub = subset.Subsetter(opts)
    sub.populate(unicodes=wanted)
    sub.subset(font)
    # The file must claim exactly what it can draw.
    got = sorted(c for c in font.getBestCmap() if c in set(codepoints))
    buf = io.BytesIO()
    font.flavor = "woff2"
    font.save(buf)
    return buf.getvalue(), got


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "desktop", "ui", "fonts")
    os.makedirs(out_dir, exist_ok=True)
    css = ["/* Cut by tools/fonts/cut.py from the fontsource packages (SIL Open Font License 1.1).",
           "   Each file stays under 13 KB: on some networks larger files never finish loading,",
           "   and each face lists exactly the code points its file holds. */"]
    with tempfile.TemporaryDirectory() as work:
        tars = {package: fetch(package, work) for package in PACKAGES}
        for family, style, weights, stem, pkg, cyr, lat, features in FACES:
            for name in SUBSET_ORDER:
                src = read_member(tars[pkg], cyr if name.startswith("cyr") else lat)
                data, points = cut(src, SUBSETS[name], features)
                if len(data) >= MAX_BYTES:
                    sys.exit(f"{stem}-{name}.woff2 is {len(data)} bytes, limit {MAX_BYTES}")
                fname = f"{stem}-{name}.woff2"
                with open(os.path.join(out_dir, fname), "wb") as f:
                    f.write(data)
                rng = ", ".join(f"U+{c:04X}" for c in points)
                css.append(f"@font-face {{ font-family: \"{family}\"; font-style: {style}; "
                           f"font-weight: {weights}; font-display: swap; "
                           f"src: url(\"{fname}\") format(\"woff2\"); unicode-range: {rng}; }}")
                print(f"{fname}: {len(data)} bytes, {len(points)} code points")
    with open(os.path.join(out_dir, "fonts.css"), "w", encoding="utf-8") as f:
        f.write("\n".join(css) + "\n")


if __name__ == "__main__":
    main()
