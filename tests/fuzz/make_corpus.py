#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the fuzz targets' seed corpus from the reference container's
transcripts: every scenario in host/resources/scenarios is played by
fontspanel-host, and the messages it delivered become seeds.

    tests/fuzz/make_corpus.py build/host/fontspanel-host
    tests/fuzz/make_corpus.py --synthetic      # only the written seeds below

corpus/delivery: one seed per distinct delivered message.
corpus/session:  each scenario whole, and in windows of eight deliveries.
corpus/xml:      every distinct XML text that crossed the boundary.
Written seeds (files named synthetic-*) reach what the scenarios do not:
outside get and set requests in every state of the panel, fonts messages
with families of 17 to 200 fonts and repeated ids, and sessions that run the
real worker thread.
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


def write(folder, blobs, prefix=""):
    """Replaces the seeds of one kind: transcript seeds, or those named with prefix."""
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        if old.name.startswith("synthetic-") == bool(prefix):
            old.unlink()
    for blob in set(blobs):
        (folder / (prefix + hashlib.sha1(blob).hexdigest())).write_bytes(blob)
    return len(set(blobs))


GET = "velx.fonts.getGlyphOnFontsSyncStatusRequest"
SET = "velx.fonts.setGlyphOnFontsSyncStatusRequest"
ANSWER = "velx.fonts.UpdatePreferencesResponse"


def answer(request_id, status="success"):
    return "<response><status>%s</status><requestId>%s</requestId></response>" % (status, request_id)


def user_context(enabled=True, default_sync="ON"):
    return ('<userContext><feature-response><feature-entry id="com.tarnis.fram.vel.v1.fontsPanelEnabled" '
            'state="%s"/><feature-entry id="com.tarnis.fram.vel.v1.fonts.defaultFontSync" state="%s"/>'
            '</feature-response></userContext>') % ("true" if enabled else "false", default_sync)


def font(font_id, family, variation, order, status="activated"):
    return ("<font><id>%s</id><status>%s</status><properties><familyName>%s</familyName>"
            "<variationName>%s</variationName><sortOrder>%d</sortOrder><familyURL>https://fonts.test/%s"
            "</familyURL></properties></font>") % (font_id, status, family, variation, order, family)


def fonts_response(fonts):
    return "<response><status>success</status><requestId>r</requestId><fontsInfo>%s</fontsInfo></response>" % (
        "".join(fonts))


def click(property_id, family=""):
    return ("<propertyChange><propertyID>%s</propertyID><data><applet><CommandLineArguments><familyName>%s"
            "</familyName></CommandLineArguments></applet></data></propertyChange>") % (property_id, family)


# The panel's states as messages bring them about, each a list of deliveries.
INIT = ("Init", "<data><uiInstanceID>ui-1</uiInstanceID><reloadData>false</reloadData></data>")
LAUNCHED = [("veskerLaunched", ""), (ANSWER, answer("0000-1111-9831-4321"))]
SIGNED_IN = LAUNCHED + [("SignInComplete", "<SignInData><userID>jo@example.test</userID></SignInData>"),
                        ("UserContextData", user_context())]
SYNC_ON = SIGNED_IN + [(ANSWER, answer("1111-9831-5716-1234"))]
STATES = {
    "fresh": [],
    "agent only": LAUNCHED,
    "signed in without agent": [("SignInComplete", "<SignInData/>"), ("UserContextData", user_context())],
    "servable": SIGNED_IN,
    "masked": LAUNCHED + [("SignInComplete", "<SignInData/>"), ("UserContextData", user_context(False))],
    "default sync off": LAUNCHED + [("SignInComplete", "<SignInData/>"), ("UserContextData", user_context(True, "OFF"))],
    "sync on with view": [INIT] + SYNC_ON,
    "sync off": [INIT] + SIGNED_IN + [(ANSWER, answer("0000-5716-9831-4321"))],
    "own change pending": SIGNED_IN + [("HandleMessagesFromUI", click("handleSyncOnButtonClick"))],
    "frozen": SYNC_ON + [("freezePanel", "")],
    "agent gone": SYNC_ON + [("veskerTerminated", "")],
    "signed out": SYNC_ON + [("SigningOut", "<data/>")],
}


def request_rounds():
    """Get and set requests as outside processes send them, with the agent's answers."""
    get = lambda rid: (GET, "<request><request-id>%s</request-id></request>" % rid)
    put = lambda rid, sync: (SET, "<request><request-id>%s</request-id><sync>%s</sync></request>" % (rid, sync))
    return [
        [get("42"), put("43", "on"), (ANSWER, answer("43")), get("44")],
        [put("45", "off"), (ANSWER, answer("45", "failure")), put("46", "off"), put("47", "on"), get("48")],
        [put("1111-9831-5716-1234", "on"), put("49", "maybe"), put("", "on"), get(""), (ANSWER, answer("49"))],
    ]


def big_family_messages():
    """Families over the scanned size, growing to 200 fonts, with repeated ids."""
    out = []
    for count in (17, 33, 64, 200):
        fonts = [font("b%d" % i, "Big %d" % count, "Weight %d" % (i % 9), count - i) for i in range(count)]
        fonts += [font("b%d" % i, "Big %d" % count, "Again", i, "downloading") for i in range(0, count, 5)]
        out.append([("velx.fonts.FontsInfoResponse", fonts_response(fonts))])
    statuses = ["downloading", "activated", "downloadFailed", "conflict", "deactivated"]
    pushes = [("velx.fonts.FontsInfoPush", "<push>%s</push>" % "".join(
        font("b%d" % i, "Big 40", "W%d" % i, i, statuses[(i + k) % 5]) for i in range(0, 40, 3)))
        for k in range(5)]
    first = [font("b%d" % i, "Big 40", "W%d" % i, i) for i in range(40)]
    out.append([("velx.fonts.FontsInfoResponse", fonts_response(first))] + pushes)
    # A font moving to another family, and one family's fonts spread over two.
    moved = [font("b%d" % i, "Big 20" if i % 2 else "Other 20", "W%d" % i, i) for i in range(20)]
    out.append([("velx.fonts.FontsInfoResponse", fonts_response(first[:20])),
                ("velx.fonts.FontsInfoResponse", fonts_response(moved))])
    return out


def synthetic(table):
    session, delivery = [], []
    for state in STATES.values():
        for rounds in request_rounds():
            for threaded in (0, 0x80):
                steps = state + rounds
                session.append(framed([bytes([threaded])] + [message_bytes(table, n, p, False) for n, p in steps]))
    for messages in big_family_messages():
        delivery.append(framed([message_bytes(table, *messages[0], False)]))
        for prefix in (STATES["sync on with view"], STATES["fresh"]):
            for threaded in (0, 0x80):
                steps = prefix + messages + [("HandleMessagesFromUI", click("handleRetryButtonClick", "Big 40")),
                                             ("HandleMessagesFromUI", click("handleLearnMoreLinkClick", "big 40"))]
                session.append(framed([bytes([threaded])] + [message_bytes(table, n, p, False) for n, p in steps]))
    for rounds in request_rounds():
        delivery += [framed([message_bytes(table, n, p, False)]) for n, p in rounds]
    return write(HERE / "corpus" / "delivery", delivery, "synthetic-"), write(HERE / "corpus" / "session", session,
                                                                               "synthetic-")


def main():
    if sys.argv[1:] == ["--synthetic"]:
        print("written seeds: %d delivery, %d session" % synthetic(names()))
        return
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
    print("written seeds: %d delivery, %d session" % synthetic(table))


if __name__ == "__main__":
    main()
