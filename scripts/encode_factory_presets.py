#!/usr/bin/env python3
"""Writes plugin/FactoryPresets.cpp: the 21 factory presets as standard base64 texts of their
parameter blocks (int32 count 34, then the plain values of parameters 0 to 33 as little-endian
doubles: 276 bytes, 368 characters).

The values are kept here as the sound designers wrote them down: numbers in their shortest
exact decimal form, switches and selectors by the text the editor shows.

    scripts/encode_factory_presets.py          rewrite the file
    scripts/encode_factory_presets.py --check  fail when the file differs from the tables
"""
import base64
import struct
import sys
from pathlib import Path

PARAMS = [
    "kLeftTime", "kRightTime", "kLinkTime", "kLeftFeedback", "kRightFeedback", "kLinkFeedback",
    "kLeftSync", "kRightSync", "kLfo1Waveform", "kLfo2Waveform", "kLfo1Frequency", "kLfo2Frequency",
    "kLfo1Sync", "kLfo2Sync", "kLeftTimeLfo1Mod", "kRightTimeLfo1Mod", "kLeftTimeLfo2Mod",
    "kRightTimeLfo2Mod", "kLeftFeedbackLfo1Mod", "kRightFeedbackLfo1Mod", "kLeftFeedbackLfo2Mod",
    "kRightFeedbackLfo2Mod", "kLeftFeedbackPan", "kRightFeedbackPan", "kLeftDelayPan",
    "kRightDelayPan", "kOutHiPass", "kOutLoPass", "kFeedbackDistortion", "kAdConverterEmulation",
    "kBitDepth", "kInputLevel", "kOutputLevel", "kDryWet",
]

BOOL = {"off": 0, "on": 1}
SYNC = {"- -": 0, "- 1 -": 1, "- 2 -": 2, "- 3 -": 3, "- 4 -": 4, "- 5 -": 5, "- 6 -": 6,
        "- 8 -": 7, "- 12 -": 8, "- 16 -": 9}
WAVEFORM = {"Sine": 0, "Triangle": 1, "Square": 2, "Saw": 3}
BIT_DEPTH = {"24": 0, "16": 1, "12": 2, "8": 3}
TEXTS = {
    "kLinkTime": BOOL, "kLinkFeedback": BOOL, "kAdConverterEmulation": BOOL,
    "kLeftSync": SYNC, "kRightSync": SYNC, "kLfo1Sync": SYNC, "kLfo2Sync": SYNC,
    "kLfo1Waveform": WAVEFORM, "kLfo2Waveform": WAVEFORM, "kBitDepth": BIT_DEPTH,
}

PRESETS = [
    ("DL Cellphone Echoes", ["461.53846153846155", "8", "off", "30", "0", "off", "- 4 -", "- -", "Sine", "Sine", "1", "1", "- -", "- -", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "-100", "2743", "20000", "80", "on", "8", "0", "6", "75"]),
    ("DL Fast Slapback", ["107", "131", "off", "29", "29", "on", "- -", "- -", "Sine", "Sine", "1", "1", "- -", "- -", "0", "0", "0", "0", "0", "0", "0", "0", "100", "-100", "100", "-100", "30", "12617", "3", "off", "16", "0", "0", "36"]),
    ("DL Faux Rhythm", ["250", "250", "on", "4", "4", "on", "- -", "- -", "Triangle", "Saw", "0.125", "0.5", "- 4 -", "- 1 -", "45.41666666666666", "1.25", "0", "0", "0", "0", "18.333333333333325", "18.33333333333332", "100", "-100", "100", "-100", "2028", "5496", "82", "on", "12", "0", "2.089115840644375", "30"]),
    ("DL Late to the Party", ["3000", "5000", "off", "15", "20", "off", "- -", "- -", "Sine", "Square", "0.25", "0.125", "- 2 -", "- 4 -", "15", "10", "30", "20", "0", "0", "2", "7.000000000000001", "-5", "5", "10", "-10", "300", "7754", "70", "on", "24", "0", "2.3551991683811764", "39"]),
    ("DL Light Phases", ["923.0769230769231", "461.53846153846155", "off", "20", "20", "on", "- 8 -", "- 4 -", "Sine", "Triangle", "0.2708333333333333", "0.2708333333333333", "- 2 -", "- 2 -", "0", "0", "7.91666666666669", "5", "45.83333333333336", "46.25000000000003", "0", "0", "-100", "100", "70", "-70", "3152", "11211", "39", "on", "16", "0", "4.523416571525544", "64"]),
    ("DL Mellow Background", ["346.1538461538462", "461.53846153846155", "off", "50", "50", "on", "- 3 -", "- 4 -", "Saw", "Sine", "2.06567070571322", "0.2708333333333333", "- -", "- 2 -", "13.749999999999996", "5.833333333333333", "7.916666666666666", "2.9166666666666665", "0", "0", "0", "0", "0", "0", "100", "-100", "195", "5586", "0", "on", "24", "0", "0", "18"]),
    ("DL Slow Slapback", ["201", "164", "off", "6", "6", "on", "- -", "- -", "Sine", "Sine", "0.1348412535013179", "2.1392460240544886", "- -", "- -", "6.666666666666663", "0", "12.499999999999996", "0", "0", "32.08333333333333", "36.666666666666664", "0", "100", "-100", "100", "-100", "186", "20000", "52", "on", "12", "0", "0", "35"]),
    ("DL Soft and Simple", ["500", "750", "off", "34", "34", "on", "- 4 -", "- 6 -", "Sine", "Triangle", "0.1883722338870893", "0.10780259341882664", "- -", "- -", "9.583333333333332", "0", "0", "10.833333333333334", "0", "6.666666666666667", "6.25", "0", "49", "-49", "49", "-49", "120", "20000", "29", "on", "24", "0", "1.0357688578221875", "15"]),
    ("DL Stereo Mashup", ["750", "375", "off", "0", "0", "on", "- 6 -", "- 3 -", "Sine", "Triangle", "0.5", "0.5", "- 1 -", "- 1 -", "0", "0", "27.91666666666666", "32.08333333333334", "50", "50", "0", "0", "10", "-10", "-100", "100", "20", "5000", "94", "on", "24", "0", "4.05816650390625", "50"]),
    ("DL Vinyl Drums", ["1000", "250", "off", "10", "23", "off", "- 8 -", "- 2 -", "Sine", "Saw", "0.25", "10", "- 2 -", "- -", "100", "100", "0", "0", "0", "0", "55.00000000000001", "55.416666666666636", "40", "-40", "39", "-40", "175", "20000", "20", "off", "16", "0", "1.8241311457200808", "27"]),
    ("FX Detuned Stereo LoFi", ["3", "7", "off", "0", "0", "on", "- -", "- -", "Saw", "Triangle", "3.871112060546875", "10", "- -", "- -", "45.00000000000004", "41.716666666666725", "0", "0", "0", "0", "25.00000000000003", "25.000000000000018", "-100", "100", "-40", "40", "720", "20000", "10", "on", "12", "0", "0", "40"]),
    ("FX Drunken Grain Buffer", ["461.53846153846155", "1846.1538461538462", "off", "20", "20", "on", "- -", "- -", "Triangle", "Sine", "0.44166666666666665", "0.1", "- 1 -", "- -", "48.75", "88.33333333333333", "100", "100", "5", "10", "0", "0", "80", "-80", "100", "-100", "5000", "11035", "72", "on", "8", "0", "4.7993875945748385", "55"]),
    ("FX Flubber Mangle", ["67", "67", "on", "50", "50", "on", "- -", "- -", "Square", "Sine", "10", "1", "- -", "- -", "22.500000000000004", "22.5", "27.500000000000004", "53.75", "0", "0", "0", "0", "-100", "100", "100", "-100", "1036", "12793", "21", "on", "16", "0", "5.91425801489703", "71"]),
    ("FX Metalizer", ["25", "20", "off", "22", "22", "on", "- -", "- -", "Saw", "Triangle", "10", "0.125", "- -", "- 4 -", "0.4166666666666669", "1.25", "0", "0", "0", "0", "26.25", "17.5", "60", "-60", "50", "-50", "5000", "20000", "92", "off", "8", "0", "6", "80"]),
    ("FX Percussion Groover", ["375", "625", "off", "30", "15", "off", "- 3 -", "- 5 -", "Square", "Sine", "10", "1", "- -", "- -", "100", "0", "0", "0", "0", "0", "0", "0", "-100", "100", "100", "-100", "20", "11563", "10", "on", "24", "0", "4.7993875945748385", "50"]),
    ("FX Rubber Sound", ["33", "10", "off", "60", "70", "off", "- -", "- -", "Triangle", "Saw", "0.20833333333333334", "0.4166666666666667", "- 2 -", "- 1 -", "100", "100", "17.916666666666664", "15.416666666666679", "0", "0", "0", "0", "-100", "100", "-100", "100", "20", "20000", "0", "on", "8", "0", "1.8241311457200808", "67"]),
    ("FX Single Jump Multi Laughter", ["937.5", "468.75", "off", "7", "0", "off", "- -", "- -", "Sine", "Square", "4.4944562709179685", "0.13333333333333333", "- -", "- -", "100", "100", "0", "0", "0", "0", "42.50000000000001", "37.499999999999986", "100", "-100", "30", "-30", "2802", "6348", "50", "off", "24", "0", "6", "70"]),
    ("FX Sort of Stutter", ["1500", "2000", "off", "50", "50", "on", "- 12 -", "- 16 -", "Square", "Square", "0.5547135150721796", "6.601526995134886", "- -", "- -", "3.7500000000000004", "0", "0", "3.75", "0", "100", "100", "0", "66", "-66", "66", "-66", "550", "5000", "10", "off", "16", "0", "0", "30"]),
    ("FX Totally Weird", ["75", "2004", "off", "35", "35", "on", "- -", "- -", "Sine", "Sine", "0.6114530431439271", "1.2483063817437392", "- -", "- -", "100", "0", "0", "100", "0", "0", "0", "0", "-10", "10", "10", "-10", "297", "10449", "13", "on", "8", "0", "3.974770423864456", "100"]),
    ("FX Undefined Mono", ["2000", "125", "off", "30", "40", "off", "- 16 -", "- 1 -", "Saw", "Sine", "0.1", "0.5", "- 8 -", "- 1 -", "25", "0", "0", "50", "0", "0", "0", "0", "0", "0", "0", "0", "3560", "5000", "90", "on", "12", "0", "6", "80"]),
    ("FX Unkown Follower", ["409.090909090909", "136.36363636363635", "off", "39", "50", "off", "- -", "- -", "Square", "Triangle", "0.92", "0.11458333333333334", "- -", "- -", "12.499999999999991", "0", "0", "20.833333333333353", "100", "0", "0", "0", "40", "-40", "-40", "40", "390", "7079", "64", "off", "24", "0", "-1.7702981379075737", "50"]),
]


def block(cells):
    assert len(cells) == len(PARAMS)
    values = []
    for param, cell in zip(PARAMS, cells):
        texts = TEXTS.get(param)
        values.append(float(texts[cell]) if texts else float(cell))
    return struct.pack("<i", len(values)) + struct.pack("<%dd" % len(values), *values)


def source():
    out = [
        "// Written by scripts/encode_factory_presets.py from its tables; edit those, not this file.",
        '#include "plugin/FactoryPresets.h"',
        "",
        "// clang-format off",
        "const FactoryPreset kFactoryPresets[kFactoryPresetCount] = {",
    ]
    for name, cells in PRESETS:
        text = base64.b64encode(block(cells)).decode("ascii")
        assert len(text) == 368
        out.append('    {"%s",' % name)
        for i in range(0, len(text), 92):
            out.append('     "%s"%s' % (text[i:i + 92], "}," if i + 92 >= len(text) else ""))
    out.append("};")
    out.append("// clang-format on")
    return "\n".join(out) + "\n"


def main():
    target = Path(__file__).resolve().parent.parent / "plugin" / "FactoryPresets.cpp"
    text = source()
    if "--check" in sys.argv[1:]:
        if not target.exists() or target.read_text() != text:
            print("%s differs from the tables in %s" % (target, Path(__file__).name), file=sys.stderr)
            return 1
        return 0
    target.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
