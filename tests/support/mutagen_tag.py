#!/usr/bin/python3
"""Writes ID3v2 tags with mutagen, for tests that read them back.

    mutagen_tag.py id3 FILE SPEC   a bare tag at the start of FILE (created if missing)
    mutagen_tag.py dsf FILE SPEC   the tag of a DSF file
    mutagen_tag.py dff FILE SPEC   the "ID3 " chunk of a DSDIFF file
    mutagen_tag.py dump FILE       the frames mutagen reads from FILE, as JSON
    mutagen_tag.py id3v1 FILE SPEC only an ID3v1 tag, made from the frames of SPEC
    mutagen_tag.py wav FILE SPEC   the "id3 " chunk of a WAV file
    mutagen_tag.py aiff FILE SPEC  the "ID3 " chunk of an AIFF file
    mutagen_tag.py vorbis FILE SPEC  the Vorbis comment of a FLAC or Ogg file, replaced
    mutagen_tag.py mp4 FILE SPEC   the ilst atoms of an MP4 file, replaced
    mutagen_tag.py ape FILE SPEC   an APEv2 tag appended to FILE
    mutagen_tag.py read FILE       what mutagen reads from any audio file, as JSON
    mutagen_tag.py bulk JOBS       every [mode, file, spec] of the JSON list in file JOBS, in one run
    mutagen_tag.py readmany LIST   what mutagen reads from each file of the JSON list in file LIST,
                                   as a JSON list (null for a file it cannot read)

For vorbis, mp4 and ape, SPEC is {"fields": [[name, value], ...], "pictures":
[picture, ...]} where a picture is {"type": n, "mime": "image/png", "desc":
"...", "file": path}. Vorbis fields keep their names as written and their
order. MP4 values: "trkn"/"disk" take "5/12", "tmpo" a number, "cpil" "1" or
"0", freeform "----:mean:name" atoms text; every other atom text. APE pictures
take "key" ("Cover Art (Front)") instead of "type".

SPEC is JSON: {"version": 3 or 4, "padding": n, "frames": [frame, ...]} where a
frame is {"id": "TIT2", "encoding": 0-3, "text": [...]} for text frames, plus
"desc" (TXXX, COMM, USLT, WXXX, APIC), "lang" (COMM, USLT), "url" (W***),
"mime", "type", "data_hex" or "file" (APIC), "email", "rating", "count" (POPM),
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
        data = file_bytes(spec) if "file" in spec else bytes.fromhex(spec.get("data_hex", ""))
        return id3.APIC(encoding=enc, mime=spec.get("mime", "image/jpeg"), type=spec.get("type", 3),
                        desc=spec.get("desc", ""), data=data)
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


def file_bytes(spec):
    with open(spec["file"], "rb") as f:
        return f.read()


def flac_picture(spec):
    import mutagen.flac
    pic = mutagen.flac.Picture()
    pic.type = spec.get("type", 3)
    pic.mime = spec.get("mime", "image/png")
    pic.desc = spec.get("desc", "")
    pic.data = file_bytes(spec)
    return pic


def write_vorbis(path, spec):
    import base64
    import mutagen
    import mutagen.flac
    f = mutagen.File(path)
    if f.tags is None:
        f.add_tags()
    f.tags.clear()
    for name, value in spec.get("fields", []):
        f.tags.append((name, value))
    pictures = [flac_picture(p) for p in spec.get("pictures", [])]
    if isinstance(f, mutagen.flac.FLAC):
        f.clear_pictures()
        for pic in pictures:
            f.add_picture(pic)
    else:
        for pic in pictures:
            f.tags.append(("METADATA_BLOCK_PICTURE", base64.b64encode(pic.write()).decode("ascii")))
    f.save()


def write_mp4(path, spec):
    import mutagen.mp4 as mp4
    f = mp4.MP4(path)
    if f.tags is None:
        f.add_tags()
    f.tags.clear()
    values = {}
    for name, value in spec.get("fields", []):
        if name in ("trkn", "disk"):
            a, _, b = value.partition("/")
            item = (int(a or 0), int(b or 0))
        elif name == "tmpo":
            item = int(value)
        elif name == "cpil":
            values[name] = value == "1"
            continue
        elif name.startswith("----:"):
            item = mp4.MP4FreeForm(value.encode("utf-8"))
        else:
            item = value
        values.setdefault(name, []).append(item)
    covers = []
    for p in spec.get("pictures", []):
        fmt = mp4.MP4Cover.FORMAT_PNG if p.get("mime") == "image/png" else mp4.MP4Cover.FORMAT_JPEG
        covers.append(mp4.MP4Cover(file_bytes(p), imageformat=fmt))
    if covers:
        values["covr"] = covers
    for name, value in values.items():
        f.tags[name] = value
    f.save()


def write_ape(path, spec):
    import mutagen.apev2 as apev2
    try:
        tags = apev2.APEv2(path)
    except apev2.APENoHeaderError:
        tags = apev2.APEv2()
    for name, value in spec.get("fields", []):
        tags[name] = value
    for p in spec.get("pictures", []):
        tags[p["key"]] = apev2.APEValue(b"cover.bin\x00" + file_bytes(p), apev2.BINARY)
    tags.save(path)


def read_any(path):
    import hashlib
    import mutagen
    f = mutagen.File(path)
    out = {"tags": [], "pictures": [], "info": {}}
    info = f.info
    for name in ("length", "sample_rate", "channels", "bits_per_sample", "bitrate"):
        if hasattr(info, name):
            out["info"][name] = getattr(info, name)

    def picture(data, kind, mime, desc):
        out["pictures"].append({"type": kind, "mime": mime, "desc": desc,
                                "sha1": hashlib.sha1(data).hexdigest(), "size": len(data)})

    tags = f.tags
    if tags is None:
        import mutagen.apev2
        try:
            tags = mutagen.apev2.APEv2(path)
        except mutagen.apev2.APENoHeaderError:
            return out
    import mutagen.id3
    import mutagen.mp4
    if isinstance(tags, mutagen.id3.ID3):
        for frame in tags.values():
            if frame.FrameID == "APIC":
                picture(frame.data, int(frame.type), frame.mime, frame.desc)
            elif frame.FrameID == "TXXX":
                out["tags"].append([frame.desc, [str(t) for t in frame.text]])
            elif frame.FrameID.startswith("T"):
                out["tags"].append([frame.FrameID, [str(t) for t in frame.text]])
            elif frame.FrameID in ("COMM", "USLT"):
                out["tags"].append([frame.FrameID, [str(frame.text if frame.FrameID == "USLT" else frame.text[0])]])
            elif frame.FrameID.startswith("W"):
                out["tags"].append([frame.FrameID, [frame.url]])
            elif frame.FrameID == "POPM":
                out["tags"].append(["POPM", [str(frame.rating)]])
    elif isinstance(tags, mutagen.mp4.MP4Tags):
        for name, values in tags.items():
            if name == "covr":
                for cover in values:
                    picture(bytes(cover), None, "image/png" if cover.imageformat == cover.FORMAT_PNG
                            else "image/jpeg", "")
                continue
            texts = []
            for v in (values if isinstance(values, list) else [values]):
                if isinstance(v, tuple):
                    texts.append("%d/%d" % v)
                elif isinstance(v, bytes):
                    texts.append(v.decode("utf-8", "replace"))
                elif isinstance(v, bool):
                    texts.append("1" if v else "0")
                else:
                    texts.append(str(v))
            out["tags"].append([name, texts])
    else:
        import base64
        import mutagen.flac
        import mutagen.apev2
        if isinstance(tags, mutagen.apev2.APEv2):
            pairs = [(k, v) for k, v in tags.items() if v.kind == mutagen.apev2.TEXT]
            pairs = [(k, t) for k, v in pairs for t in list(v)]
        else:
            pairs = list(tags)  # Vorbis comments: names as written, in order
        for name, value in pairs:
            if name.upper() == "METADATA_BLOCK_PICTURE":
                pic = mutagen.flac.Picture(base64.b64decode(value))
                picture(pic.data, pic.type, pic.mime, pic.desc)
                continue
            out["tags"].append([name, [str(value)]])
        for pic in getattr(f, "pictures", []):
            picture(pic.data, pic.type, pic.mime, pic.desc)
    return out


def main(argv):
    mode, path = argv[1], argv[2]
    if mode == "bulk":
        with open(path, encoding="utf-8") as f:
            jobs = json.load(f)
        for job_mode, job_path, job_spec in jobs:
            status = main([argv[0], job_mode, job_path, json.dumps(job_spec)])
            if status != 0:
                return status
        return 0
    if mode == "readmany":
        with open(path, encoding="utf-8") as f:
            files = json.load(f)
        out = []
        for name in files:
            try:
                out.append(read_any(name))
            except Exception:
                out.append(None)
        print(json.dumps(out))
        return 0
    if mode == "dump":
        tags = id3.ID3(path)
        print(json.dumps(sorted(tags.keys())))
        return 0
    if mode == "read":
        print(json.dumps(read_any(path)))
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
    elif mode == "id3v1":
        tags = id3.ID3()
        fill(tags, spec)
        tags.save(path, v1=2)
        id3.delete(path, delete_v1=False, delete_v2=True)
    elif mode in ("wav", "aiff"):
        import mutagen.aiff
        import mutagen.wave
        f = mutagen.wave.WAVE(path) if mode == "wav" else mutagen.aiff.AIFF(path)
        if f.tags is None:
            f.add_tags()
        fill(f.tags, spec)
        f.tags.save(path, v2_version=version, padding=pad)
    elif mode == "vorbis":
        write_vorbis(path, spec)
    elif mode == "mp4":
        write_mp4(path, spec)
    elif mode == "ape":
        write_ape(path, spec)
    else:
        print("unknown mode " + mode, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
