#!/usr/bin/python3
"""Writes the music tree of the import benchmark into OUT.

1,000 albums of 10 tracks (Artist/Year - Album/NN - Title.ext), a fifth of
them MP3 and the rest FLAC; some albums keep their tracks in "CD1"/"CD2" or
"Disc 1" folders, some are compilations; every album folder has a cover.jpg
of its own bytes. Each file has distinct tags and a distinct mtime. The
templates are made once by sox and ffmpeg, then every file is tagged in
memory by mutagen and written out. The tree is built beside OUT and renamed
into place at the end, so an interrupted run leaves no partial tree.

Usage: import_tree.py OUT [ALBUMS]
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile

from mutagen.flac import FLAC
from mutagen.id3 import ID3, TALB, TCON, TDRC, TIT2, TPE1, TPE2, TPOS, TRCK
from mutagen.mp3 import MP3

TRACKS_PER_ALBUM = 10
BASE_MTIME = 1_700_000_000

FIRST = ["Lune", "Ébène", "Nordlys", "Kalt", "Marée", "Sól", "Vega", "Oriel", "Fjord", "Mirage",
         "Sable", "Ombre", "Echo", "Zéphyr", "Aurore", "Brume", "Cobalt", "Delta", "Ember", "Falaise"]
SECOND = ["Orchestra", "Quartet", "Collective", "Trio", "Ensemble", "Band", "Project", "Sound", "Club", "Duo",
          "Choir", "Unit", "Machine", "Society"]
WORDS = ["Night", "River", "Glass", "Winter", "Light", "Stone", "Garden", "Signal", "Harbour", "Salt",
         "Ashes", "Bloom", "Velvet", "Static", "Tide", "Ember", "Hollow", "Paper", "Silver", "Orbit",
         "Nuit", "Fleuve", "Été", "Über", "Café"]
GENRES = ["Rock", "Jazz", "Electronic", "Classical", "Folk", "Pop", "Ambient", "Hip-Hop", "Soul", "Metal"]


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def templates(work):
    flac = os.path.join(work, "t.flac")
    mp3 = os.path.join(work, "t.mp3")
    jpg = os.path.join(work, "t.jpg")
    run(["/usr/bin/sox", "-n", "-r", "44100", "-c", "2", "-b", "16", flac, "synth", "0.5", "sine", "440"])
    run(["/usr/bin/ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5",
         "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0",
         "-write_xing", "1", mp3])
    run(["/usr/bin/ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=300x300:rate=1",
         "-frames:v", "1", "-q:v", "4", jpg])
    out = []
    for p in (flac, mp3, jpg):
        with open(p, "rb") as f:
            out.append(f.read())
    return out


def phrase(n, words=2):
    return " ".join(WORDS[(n * 7 + k * 13) % len(WORDS)] for k in range(words)) + f" {n}"


def artist_name(n):
    return f"{FIRST[n % len(FIRST)]} {SECOND[(n // len(FIRST)) % len(SECOND)]} {n}"


def distinct_jpeg(jpg, n):
    # A comment segment after the start marker: same picture, other bytes.
    text = f"cover {n}".encode()
    return jpg[:2] + b"\xff\xfe" + (len(text) + 2).to_bytes(2, "big") + text + jpg[2:]


def tagged_flac(template, tags):
    buf = io.BytesIO(template)
    f = FLAC(buf)
    for k, v in tags.items():
        f[k] = v
    buf.seek(0)
    f.save(buf)
    return buf.getvalue()


def tagged_mp3(template, tags):
    buf = io.BytesIO(template)
    f = MP3(buf)
    if f.tags is None:
        f.add_tags()
    t = f.tags
    t.add(TIT2(encoding=3, text=tags["TITLE"]))
    t.add(TPE1(encoding=3, text=tags["ARTIST"]))
    t.add(TALB(encoding=3, text=tags["ALBUM"]))
    if "ALBUMARTIST" in tags:
        t.add(TPE2(encoding=3, text=tags["ALBUMARTIST"]))
    t.add(TRCK(encoding=3, text=tags["TRACKNUMBER"]))
    t.add(TPOS(encoding=3, text=tags["DISCNUMBER"]))
    t.add(TDRC(encoding=3, text=tags["DATE"]))
    t.add(TCON(encoding=3, text=tags["GENRE"]))
    buf.seek(0)
    f.save(buf)
    return buf.getvalue()


def write(path, data, mtime):
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, ns=(mtime * 1_000_000_000, mtime * 1_000_000_000))


def main():
    out = os.path.abspath(sys.argv[1])
    albums = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    parent = os.path.dirname(out)
    os.makedirs(parent, exist_ok=True)
    work = tempfile.mkdtemp(prefix="import-tree.", dir=parent)
    try:
        flac, mp3, jpg = templates(work)
        root = os.path.join(work, "tree")
        n = 0
        for a in range(albums):
            artist = artist_name(a // 4)
            year = 1960 + a % 60
            album = phrase(a, 2)
            folder = os.path.join(root, artist, f"{year} - {album}")
            os.makedirs(folder)
            write(os.path.join(folder, "cover.jpg"), distinct_jpeg(jpg, a), BASE_MTIME)
            if a % 10 == 3:
                discs = [("CD1", 1)] * 5 + [("CD2", 2)] * 5
            elif a % 25 == 7:
                discs = [("Disc 1", 1)] * TRACKS_PER_ALBUM
            else:
                discs = [(None, 1)] * TRACKS_PER_ALBUM
            compilation = a % 20 == 11
            mp3_album = a % 5 == 4
            for t, (disc_dir, disc) in enumerate(discs, start=1):
                title = phrase(a * TRACKS_PER_ALBUM + t, 3)
                if compilation:
                    track_artist = artist_name((a * 31 + t * 17) % 400)
                elif t == 3:
                    track_artist = f"{artist} feat. {artist_name((a + 101) % 250)}"
                else:
                    track_artist = artist
                tags = {
                    "TITLE": title,
                    "ARTIST": track_artist,
                    "ALBUM": album,
                    "TRACKNUMBER": str(t),
                    "DISCNUMBER": str(disc),
                    "DATE": str(year),
                    "GENRE": GENRES[a % len(GENRES)],
                }
                if compilation:
                    tags["ALBUMARTIST"] = "Various Artists"
                elif disc_dir:
                    tags["ALBUMARTIST"] = artist
                where = os.path.join(folder, disc_dir) if disc_dir else folder
                os.makedirs(where, exist_ok=True)
                ext = "mp3" if mp3_album else "flac"
                data = tagged_mp3(mp3, tags) if mp3_album else tagged_flac(flac, tags)
                write(os.path.join(where, f"{t:02d} - {title}.{ext}"), data, BASE_MTIME + n)
                n += 1
        shutil.rmtree(out, ignore_errors=True)
        os.rename(root, out)
        print(f"{n} files written in {out}", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
