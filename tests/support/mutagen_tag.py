#!/usr/bin/python3
"""Writes ID3v2 tags with mutagen, for tests that read them back.

    mutagen_tag.py id3 FILE SPEC   a bare tag at the start of FILE (created if missing)
    mutagen_tag.py dsf FILE SPEC   the tag of a DSF file
    mutagen_tag.py dff FILE SPEC   the "ID3 " chunk of a DSDIFF file
    mutagen_tag.py dump FILE       the frames mutagen reads from FILE, as JSON

SPEC is JSON: {"version": 3 or 4, "padding": n, "frames": [frame, ...]} where a
frame is {"id": "TIT2", "encoding": 0-3, "text": [...]} for text frames, plus
"desc" (TXXX, COMM, USLT, WXXX, APIC), "lang" (COMM, USLT), "url" (W***),
"mime", "type", "data_hex" (APIC), "email", "rating", "count" (POPM),
"element_id", "start", "end", "title" (CHAP).
"""
import json
import sys

import mutagen.id3 as id3


def make_frame(spec):
    fid = spec["id"]
    enc = spec.get("encoding", 3)
    if fid == "TXXX":
        return id3.TXXX(encoding=enc, desc=spec.get("desc", ""), text=spec["text"])
    if fid in ("COMM", "USLT"):
        cls = getattr(id3, fid)
        text = spec["text"] if fid == "COMM" else spec["text"][0]
        return cls(encoding=enc, lang=spec.get("lang", "eng"), desc=spec.get("desc", ""), text=text)
    if fid == "APIC":
        return id3.APIC(encoding=enc, mime=spec.get("mime", "image/jpeg"), type=spec.get("type", 3),
                        desc=spec.get("desc", ""), data=bytes.fromhex(spec.get("data_hex", "")))
    if fid == "POPM":
        return id3.POPM(email=spec.get("email", ""), rating=spec["rating"], count=spec.get("count", 0))
    if fid == "WXXX":
        return id3.WXXX(encoding=enc, desc=spec.get("desc", ""), url=spec["url"])
    if fid.startswith("W"):
        return getattr(id3, fid)(url=spec["url"])
    if fid == "CHAP":
        sub = [id3.TIT2(encoding=enc, text=[spec["title"]])] if "title" in spec else []
        return id3.CHAP(element_id=spec["element_id"], start_time=spec["start"], end_time=spec["end"],
                        start_offset=0xFFFFFFFF, end_offset=0xFFFFFFFF, sub_frames=sub)
    return getattr(id3, fid)(encoding=enc, text=spec["text"])


def fill(tags, spec):
    for frame in spec["frames"]:
        tags.add(make_frame(frame))


def main(argv):
    mode, path = argv[1], argv[2]
    if mode == "dump":
        tags = id3.ID3(path)
        print(json.dumps(sorted(tags.keys())))
        return 0
    spec = json.loads(argv[3])
    version = spec.get("version", 4)
    padding = spec.get("padding")
    pad = (lambda info: padding) if padding is not None else None
    if mode == "id3":
        open(path, "ab").close()
        tags = id3.ID3()
        fill(tags, spec)
        tags.save(path, v2_version=version, padding=pad)
    elif mode == "dsf":
        import mutagen.dsf
        f = mutagen.dsf.DSF(path)
        if f.tags is None:
            f.add_tags()
        fill(f.tags, spec)
        f.tags.save(path, v2_version=version, padding=pad)
    elif mode == "dff":
        import mutagen.dsdiff
        f = mutagen.dsdiff.DSDIFF(path)
        if f.tags is None:
            f.add_tags()
        fill(f.tags, spec)
        f.tags.save(path, v2_version=version, padding=pad)
    else:
        print("unknown mode " + mode, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
