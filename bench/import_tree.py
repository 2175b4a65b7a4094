#!/usr/bin/python3
"""Writes the music tree of the import benchmark into OUT.

1,000 albums of 10 tracks (Artist/Year - Album/NN - Title.ext), a fifth of
them MP3 and the rest FLAC; some albums keep their tracks in "CD1"/"CD2" or
"Disc 1" folders, some are compilations; every album folder has a cover.jpg
of its own bytes. Each file has distinct tags and a distinct mtime. The
templates are made once by sox and ffmpeg, then every file is tagged in
memory by mutagen and written out. The tree is built beside OUT and renamed
into place at the end, so an interrupted run leaves no partial tree.

With "realistic" as third argument the tree is closer to a real library:
FLAC, MP3, M4A (AAC), Ogg Vorbis and WAV albums of 2 to 30 s tracks, a
cover.jpg in every album folder and a folder.png beside it in some, embedded
covers in a tenth of the files, odd names (quotes, accents, symbols, long
names), a few large files (30 s of 96 kHz 24-bit FLAC, about 10 MB) and a few
broken ones (random bytes, a truncated FLAC, an empty file).

Usage: import_tree.py OUT [ALBUMS] [realistic]
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile

from mutagen.flac import FLAC, Picture
from mutagen.mp4 import MP4, MP4Cover
from mutagen.oggvorbis import OggVorbis
from mutagen.id3 import APIC, ID3, TALB, TCON, TDRC, TIT2, TPE1, TPE2, TPOS, TRCK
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


def encode(work, name, args):
    path = os.path.join(work, name)
    run(["/usr/bin/ffmpeg", "-nostdin", "-y"] + args + [path])
    with open(path, "rb") as f:
        return f.read()


def realistic_templates(work):
    """Per format and length (seconds), the encoded bytes of a tone."""
    out = {}
    for seconds in (2, 8, 30):
        src = ["-f", "lavfi", "-i", f"sine=frequency=330:duration={seconds}", "-ac", "2", "-ar", "44100"]
        out[("flac", seconds)] = encode(work, f"t{seconds}.flac", src + ["-c:a", "flac"])
        out[("mp3", seconds)] = encode(work, f"t{seconds}.mp3", src + ["-c:a", "libmp3lame", "-b:a", "192k",
                                                                        "-id3v2_version", "0"])
        out[("m4a", seconds)] = encode(work, f"t{seconds}.m4a", src + ["-c:a", "aac", "-b:a", "160k"])
        out[("ogg", seconds)] = encode(work, f"t{seconds}.ogg", src + ["-c:a", "libvorbis", "-q:a", "4"])
        out[("wav", seconds)] = encode(work, f"t{seconds}.wav", src + ["-c:a", "pcm_s16le"])
    out[("large", 30)] = encode(work, "large.flac", ["-f", "lavfi", "-i", "anoisesrc=duration=30:amplitude=0.3",
                                                     "-ac", "2", "-ar", "96000", "-c:a", "flac",
                                                     "-sample_fmt", "s32"])
    out["png"] = encode(work, "t.png", ["-f", "lavfi", "-i", "testsrc=size=500x500:rate=1", "-frames:v", "1"])
    return out


def tag_bytes(fmt, data, tags, picture):
    buf = io.BytesIO(data)
    if fmt in ("flac", "large"):
        return tagged_flac(data, tags) if picture is None else tagged_flac_picture(data, tags, picture)
    if fmt == "mp3":
        out = tagged_mp3(data, tags)
        if picture is not None:
            buf = io.BytesIO(out)
            f = MP3(buf)
            f.tags.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="", data=picture))
            buf.seek(0)
            f.save(buf)
            out = buf.getvalue()
        return out
    if fmt == "m4a":
        f = MP4(buf)
        f["\xa9nam"] = tags["TITLE"]
        f["\xa9ART"] = tags["ARTIST"]
        f["\xa9alb"] = tags["ALBUM"]
        f["\xa9day"] = tags["DATE"]
        f["\xa9gen"] = tags["GENRE"]
        f["trkn"] = [(int(tags["TRACKNUMBER"]), 0)]
        f["disk"] = [(int(tags["DISCNUMBER"]), 0)]
        if "ALBUMARTIST" in tags:
            f["aART"] = tags["ALBUMARTIST"]
        if picture is not None:
            f["covr"] = [MP4Cover(picture, imageformat=MP4Cover.FORMAT_JPEG)]
        buf.seek(0)
        f.save(buf)
        return buf.getvalue()
    if fmt == "ogg":
        f = OggVorbis(buf)
        for k, v in tags.items():
            f[k] = v
        buf.seek(0)
        f.save(buf)
        return buf.getvalue()
    return data  # WAV: no tags, names only


def tagged_flac_picture(template, tags, picture):
    buf = io.BytesIO(template)
    f = FLAC(buf)
    for k, v in tags.items():
        f[k] = v
    p = Picture()
    p.type = 3
    p.mime = "image/jpeg"
    p.data = picture
    f.add_picture(p)
    buf.seek(0)
    f.save(buf)
    return buf.getvalue()


ODD = ["l'été \"live\"", "Ça & ça", "Björk–Ω (remix) ♪", "a" * 120, "100% #1 [bonus]", "  spaced  out "]


def realistic(root, albums, work):
    tpl = realistic_templates(work)
    jpg = templates(work)[2]
    formats = ["flac", "flac", "mp3", "mp3", "m4a", "ogg", "flac", "mp3", "wav", "flac"]
    n = 0
    for a in range(albums):
        artist = artist_name(a // 4)
        fmt = formats[a % len(formats)]
        year = 1960 + a % 60
        album = phrase(a, 2) + (f" {ODD[a % len(ODD)]}" if a % 7 == 3 else "")
        folder = os.path.join(root, artist.replace("/", "-"), f"{year} - {album}"[:200])
        os.makedirs(folder)
        cover = distinct_jpeg(jpg, a)
        write(os.path.join(folder, "cover.jpg"), cover, BASE_MTIME)
        if a % 4 == 1:
            write(os.path.join(folder, "folder.png"), tpl["png"], BASE_MTIME)
        for t in range(1, TRACKS_PER_ALBUM + 1):
            seconds = (2, 8, 30)[(a + t) % 3] if fmt != "wav" else 2
            title = phrase(a * TRACKS_PER_ALBUM + t, 3) + (f" {ODD[t % len(ODD)]}" if t == 4 else "")
            tags = {"TITLE": title, "ARTIST": artist if t != 3 else f"{artist} feat. {artist_name((a + 101) % 250)}",
                    "ALBUM": album, "TRACKNUMBER": str(t), "DISCNUMBER": "1", "DATE": str(year),
                    "GENRE": GENRES[a % len(GENRES)]}
            picture = cover if (a * TRACKS_PER_ALBUM + t) % 10 == 0 else None
            kind = "large" if (a % 97 == 5 and t == 1) else fmt
            data = tag_bytes(kind, tpl[(kind, 30 if kind == "large" else seconds)], tags, picture)
            ext = "flac" if kind == "large" else fmt
            name = f"{t:02d} - {title}"[:180] + "." + ext
            write(os.path.join(folder, name.replace("/", "-")), data, BASE_MTIME + n)
            n += 1
        if a % 50 == 9:
            broken = os.path.join(folder, "99 - broken.mp3")
            write(broken, os.urandom(20000), BASE_MTIME + n)
            write(os.path.join(folder, "98 - cut.flac"), tpl[("flac", 8)][:3000], BASE_MTIME + n + 1)
            write(os.path.join(folder, "97 - empty.m4a"), b"", BASE_MTIME + n + 2)
            n += 3
    return n


def main():
    out = os.path.abspath(sys.argv[1])
    albums = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    real = len(sys.argv) > 3 and sys.argv[3] == "realistic"
    parent = os.path.dirname(out)
    os.makedirs(parent, exist_ok=True)
    work = tempfile.mkdtemp(prefix="import-tree.", dir=parent)
    try:
        root = os.path.join(work, "tree")
        if real:
            n = realistic(root, albums, work)
            shutil.rmtree(out, ignore_errors=True)
            os.rename(root, out)
            print(f"{n} files written in {out}", file=sys.stderr)
            return
        flac, mp3, jpg = templates(work)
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
