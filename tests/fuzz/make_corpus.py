#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the fuzz targets' seed corpus from the reference container's
transcripts: every scenario in host/resources/scenarios is played by
fontspanel-host, and the messages it delivered become seeds.

    tests/fuzz/make_corpus.py build/host/fontspanel-host

corpus/delivery: one seed per distinct delivered message.
corpus/session:  each scenario whole, and in windows of eight deliveries.
corpus/xml:      every distinct XML text that crossed the boundary.
The input layout is the one tests/fuzz/fuzz_support.h describes."""

import hashlib
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]


def names():
    """The fuzzers' name table, read from its one definition."""
    source = (HERE / "fuzz_support.cpp").read_text()
    table = re.search(r"kNames\[\] = \{(.*?)\};", source, re.S).group(1)
    return re.findall(r'u"([^"]*)"', table)


def transcripts(host):
    with tempfile.TemporaryDirectory() as tmp:
        for scenario in sorted((ROOT / "host/resources/scenarios").glob("*.scn")):
            out = pathlib.Path(tmp) / (scenario.stem + ".xml")
            subprocess.run([host, "--state-dir", str(pathlib.Path(tmp) / scenario.stem), "--transcript", str(out),
                            str(scenario)], check=True, stdout=subprocess.DEVNULL)
            yield scenario.stem, ET.parse(out).getroot()


def message_bytes(table, name, payload, is_async):
    """nameSel, shape (version 3, this session's instance), flags, [name], payload."""
    if name in table:
        head = bytes([table.index(name), 0, (1 if is_async else 0) | 2])
        custom = b""
    else:
        head = bytes([len(table), 0, (1 if is_async else 0) | 2])
        custom = name.encode() + b"\0"
    return head + custom + payload.encode() + b"\0"


def framed(messages):
    body = b"".join(messages)
    assert len(body) < 65536
    return len(body).to_bytes(2, "little") + body


def write(folder, blobs):
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for blob in set(blobs):
        (folder / hashlib.sha1(blob).hexdigest()).write_bytes(blob)
    return len(set(blobs))


def main():
    if len(sys.argv) != 2 or not shutil.which(sys.argv[1]):
        sys.exit(__doc__)
    table = names()
    delivery, session, xml_texts = [], [], []
    for stem, root in transcripts(sys.argv[1]):
        delivered = []
        for m in root.iter("message"):
            payload = m.findtext("payload") or ""
            reply = m.findtext("reply") or ""
            for text in (payload, reply):
                if text.lstrip().startswith("<"):
                    xml_texts.append(text.encode())
            if m.get("direction") == "to-library":
                delivered.append(message_bytes(table, m.get("name"), payload, m.get("async") == "1"))
        delivery += [framed([d]) for d in delivered]
        # The session target reads a start-up choice first (0: the usual one).
        session.append(framed([b"\0"] + delivered[:48]))
        session += [framed([b"\0"] + delivered[i:i + 8]) for i in range(0, len(delivered), 4)]
    counts = [write(HERE / "corpus" / "delivery", delivery), write(HERE / "corpus" / "session", session),
              write(HERE / "corpus" / "xml", xml_texts)]
    print("seeds: %d delivery, %d session, %d xml" % tuple(counts))


if __name__ == "__main__":
    main()
