#!/usr/bin/python3
"""Writes MusicXML files by hand in the manner of MuseScore 3.2.3's MusicXML
export (identification, defaults, part-list with a MIDI instrument, measure
widths, print and attribute blocks, stems, barlines and directions laid out
as that program lays them out), for editor/im_export/tests/data/musicxml/,
until mscore3 rewrites the sources itself (generate.sh):

  mscore_style_voltas.musicxml     two repeated sections A-C and D-F, each
                                   with 1st and 2nd endings;
  mscore_style_ds_al_coda.musicxml segno, To Coda, D.S. al Coda and a coda;
  mscore_style_two_voices.musicxml two voices with backup, the second
                                   closed with forward;
  mscore_style_two_voices_no_forward.musicxml
                                   the same, hand-edited: no closing forward.

Usage: styled_musicxml.py OUT_DIR
"""

import os
import sys

HEAD = """<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" "http://www.musicxml.org/dtds/partwise.dtd">
<score-partwise version="3.1">
  <work>
    <work-title>{title}</work-title>
    </work>
  <identification>
    <encoding>
      <software>MuseScore 3.2.3</software>
      <encoding-date>2026-12-17</encoding-date>
      <supports element="accidental" type="yes"/>
      <supports element="beam" type="yes"/>
      <supports element="print" attribute="new-page" type="yes" value="yes"/>
      <supports element="print" attribute="new-system" type="yes" value="yes"/>
      <supports element="stem" type="yes"/>
      </encoding>
    </identification>
  <defaults>
    <scaling>
      <millimeters>7.05556</millimeters>
      <tenths>40</tenths>
      </scaling>
    </defaults>
  <part-list>
    <score-part id="P1">
      <part-name>Voice</part-name>
      <score-instrument id="P1-I1">
        <instrument-name>Voice</instrument-name>
        </score-instrument>
      <midi-device id="P1-I1" port="1"></midi-device>
      <midi-instrument id="P1-I1">
        <midi-channel>1</midi-channel>
        <midi-program>53</midi-program>
        <volume>78.7402</volume>
        <pan>0</pan>
        </midi-instrument>
      </score-part>
    </part-list>
  <part id="P1">
"""

TAIL = """    </part>
  </score-partwise>
"""

ATTRIBUTES = """      <print>
        <system-layout>
          <system-margins>
            <left-margin>0.00</left-margin>
            <right-margin>0.00</right-margin>
            </system-margins>
          <top-system-distance>170.00</top-system-distance>
          </system-layout>
        </print>
      <attributes>
        <divisions>{divisions}</divisions>
        <key>
          <fifths>0</fifths>
          </key>
        <time>
          <beats>4</beats>
          <beat-type>4</beat-type>
          </time>
        <clef>
          <sign>G</sign>
          <line>2</line>
          </clef>
        </attributes>
"""

TYPES = {1: "quarter", 2: "half", 4: "whole"}


def note(step, octave, duration, voice=1, stem="up", x=80.0):
    return f"""      <note default-x="{x:.2f}" default-y="-50.00">
        <pitch>
          <step>{step}</step>
          <octave>{octave}</octave>
          </pitch>
        <duration>{duration}</duration>
        <voice>{voice}</voice>
        <type>{TYPES[duration]}</type>
        <stem>{stem}</stem>
        </note>
"""


def measure(number, body, first=False, divisions=1, width=200.0):
    text = f'    <measure number="{number}" width="{width:.2f}">\n'
    if first:
        text += ATTRIBUTES.format(divisions=divisions)
    return text + body + "      </measure>\n"


def barline(location, style=None, repeat=None, ending=None):
    text = f'      <barline location="{location}">\n'
    if style:
        text += f"        <bar-style>{style}</bar-style>\n"
    if ending:
        number, kind = ending
        y = ' default-y="40.00"' if kind == "start" else ""
        text += f'        <ending number="{number}" type="{kind}"{y}/>\n'
    if repeat:
        text += f'        <repeat direction="{repeat}"/>\n'
    return text + "        </barline>\n"


def words(text, sound):
    return f"""      <direction placement="above">
        <direction-type>
          <words>{text}</words>
          </direction-type>
        <sound {sound}/>
        </direction>
"""


def sign(kind, sound):
    return f"""      <direction placement="above">
        <direction-type>
          <{kind} default-x="-21.00" default-y="25.00"/>
          </direction-type>
        <sound {sound}/>
        </direction>
"""


def whole(step):
    return note(step, 4, 4)


def voltas():
    m = [
        measure(1, whole("C"), first=True),
        measure(2, barline("left", ending=("1", "start")) + whole("D")
                + barline("right", "light-heavy", "backward", ("1", "stop"))),
        measure(3, barline("left", ending=("2", "start")) + whole("E")
                + barline("right", "light-heavy", ending=("2", "discontinue"))),
        measure(4, barline("left", "heavy-light", "forward") + whole("F")),
        measure(5, barline("left", ending=("1", "start")) + whole("G")
                + barline("right", "light-heavy", "backward", ("1", "stop"))),
        measure(6, barline("left", ending=("2", "start")) + whole("A")
                + barline("right", "light-heavy", ending=("2", "stop"))),
    ]
    return HEAD.format(title="Two volta sections") + "".join(m) + TAIL


def ds_al_coda():
    m = [
        measure(1, whole("C"), first=True),
        measure(2, sign("segno", 'segno="segno"') + whole("D")),
        measure(3, whole("E") + words("To Coda", 'tocoda="coda"')),
        measure(4, whole("F") + words("D.S. al Coda", 'dalsegno="segno"')
                + barline("right", "light-light")),
        measure(5, sign("coda", 'coda="coda"') + whole("G")
                + barline("right", "light-heavy")),
    ]
    return HEAD.format(title="D.S. al Coda") + "".join(m) + TAIL


def two_voices(closing_forward):
    def bar(number, top, low):
        body = "".join(note(s, 5, 1, 1, "up", 80.0 + 50 * i) for i, s in enumerate(top))
        body += "      <backup>\n        <duration>4</duration>\n        </backup>\n"
        body += note(low, 4, 2, 2, "down")
        if closing_forward:
            body += "      <forward>\n        <duration>2</duration>\n        </forward>\n"
        return measure(number, body, first=number == 1)

    m = [bar(1, "CDEF", "C"), bar(2, "GFED", "G"), measure(3, note("C", 5, 4))]
    return HEAD.format(title="Two voices") + "".join(m) + TAIL


def main():
    out = sys.argv[1]
    files = {
        "mscore_style_voltas.musicxml": voltas(),
        "mscore_style_ds_al_coda.musicxml": ds_al_coda(),
        "mscore_style_two_voices.musicxml": two_voices(True),
        "mscore_style_two_voices_no_forward.musicxml": two_voices(False),
    }
    for name, text in files.items():
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
