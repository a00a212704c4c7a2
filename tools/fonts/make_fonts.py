#!/usr/bin/python3
"""Reproduces the four typefaces embedded in the plug-in.

Play Regular and Bold are copied from Debian's fonts-play package.
IBM Plex Sans JP Regular and Bold come from the npm package
@ibm/plex-sans-jp 3.0.0 (the registry publishes the family as WOFF2 only);
they are decompressed to TrueType with fontTools and subset to what the
editor can show: Latin text and punctuation, kana, CJK punctuation,
full-width forms and the 2965 kanji of JIS X 0208 level 1.

Needs: fonts-play, python3-fonttools, python3-brotli (Debian) and npm.
Usage: tools/fonts/make_fonts.py [--out resources]
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

from fontTools import subset
from fontTools.ttLib import TTFont

PLEX_PACKAGE = "@ibm/plex-sans-jp"
PLEX_VERSION = "3.0.0"
PLEX_TARBALL_SHA1 = "00894b5fda9fbab86e1b67c7602a28c63a81a4e2"
PLAY_DIR = "/usr/share/fonts/truetype/play"
PLAY_LICENSE = "/usr/share/doc/fonts-play/copyright"


def jis_level1_kanji():
    """JIS X 0208 rows 16 to 47 hold the level-1 kanji; EUC-JP maps row r to lead byte 0xA0 + r."""
    chars = []
    for row in range(16, 48):
        for cell in range(1, 95):
            try:
                chars.append(bytes([0xA0 + row, 0xA0 + cell]).decode("euc_jp"))
            except UnicodeDecodeError:
                pass
    return chars


def subset_codepoints():
    ranges = [
        (0x0020, 0x007E),  # ASCII
        (0x00A0, 0x017F),  # Latin-1 and Latin Extended-A
        (0x2000, 0x206F),  # general punctuation
        (0x2100, 0x214F),  # letterlike symbols
        (0x2190, 0x21FF),  # arrows
        (0x2200, 0x22FF),  # mathematical operators (minus, approx)
        (0x25A0, 0x25FF),  # geometric shapes
        (0x3000, 0x303F),  # CJK symbols and punctuation
        (0x3040, 0x309F),  # hiragana
        (0x30A0, 0x30FF),  # katakana
        (0xFF00, 0xFFEF),  # half- and full-width forms
    ]
    points = set()
    for lo, hi in ranges:
        points.update(range(lo, hi + 1))
    points.update(ord(ch) for ch in jis_level1_kanji())
    points.update(ord(ch) for ch in "々〆〇ヶ")
    return sorted(points)


def fetch_plex(workdir):
    subprocess.run(["npm", "pack", f"{PLEX_PACKAGE}@{PLEX_VERSION}", "--silent"],
                   cwd=workdir, check=True, stdout=subprocess.DEVNULL)
    tarball = os.path.join(workdir, f"ibm-plex-sans-jp-{PLEX_VERSION}.tgz")
    with open(tarball, "rb") as f:
        digest = hashlib.sha1(f.read()).hexdigest()
    if digest != PLEX_TARBALL_SHA1:
        sys.exit(f"unexpected tarball checksum {digest}")
    with tarfile.open(tarball) as tar:
        members = [m for m in tar.getmembers()
                   if m.name.startswith("package/fonts/complete/woff2/hinted/") or m.name == "package/LICENSE.txt"]
        tar.extractall(workdir, members=members)
    return os.path.join(workdir, "package")


def convert_plex(package_dir, style, out_path, codepoints):
    font = TTFont(os.path.join(package_dir, "fonts/complete/woff2/hinted", f"IBMPlexSansJP-{style}.woff2"))
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.glyph_names = False
    options.hinting = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=codepoints)
    subsetter.subset(font)
    font.flavor = None  # plain TrueType (sfnt), no WOFF2 wrapper
    font.save(out_path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--out", default=os.path.join(root, "resources"))
    args = parser.parse_args()
    licenses = os.path.join(args.out, "licenses")
    os.makedirs(licenses, exist_ok=True)

    for name in ("Play-Regular.ttf", "Play-Bold.ttf"):
        shutil.copyfile(os.path.join(PLAY_DIR, name), os.path.join(args.out, name))
    shutil.copyfile(PLAY_LICENSE, os.path.join(licenses, "Play-LICENSE.txt"))

    codepoints = subset_codepoints()
    with tempfile.TemporaryDirectory() as work:
        package_dir = fetch_plex(work)
        for style in ("Regular", "Bold"):
            convert_plex(package_dir, style, os.path.join(args.out, f"IBMPlexSansJP-{style}.ttf"), codepoints)
        shutil.copyfile(os.path.join(package_dir, "LICENSE.txt"), os.path.join(licenses, "IBMPlexSansJP-LICENSE.txt"))

    for name in ("Play-Regular.ttf", "Play-Bold.ttf", "IBMPlexSansJP-Regular.ttf", "IBMPlexSansJP-Bold.ttf"):
        path = os.path.join(args.out, name)
        print(f"{name}: {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main()
