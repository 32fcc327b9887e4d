"""Where every control sits in the design space, and what each picture holds.

Rectangles, picture files, frame counts and frame sizes come from the editor's own layout table
(Source/EditorLayout.h) through its export, ../editor_layout.json, which a test keeps equal to the
table. What only the artwork needs (labels, legends, ranges drawn on the scales) stays here.
"""

import json
import os

with open(os.path.join(os.path.dirname(__file__), "..", "editor_layout.json")) as _file:
    _LAYOUT = json.load(_file)

_WIDGETS = {w["name"]: w for w in _LAYOUT["widgets"]}


def _rect(name):
    return tuple(_WIDGETS[name]["rect"])


def _file(name):
    return _WIDGETS[name]["file"]


DESIGN_WIDTH, DESIGN_HEIGHT = _LAYOUT["design"]
KNOB_FRAMES = _WIDGETS["driveKnob"]["frames"]
METER_FRAMES = _WIDGETS["meterLeft"]["frames"]

# Knobs: file, design rectangle (x, y, w, h), label, legends (value, text), range, default value,
# knob radius, ticks between legends.
KNOBS = [
    dict(name="drive", file=_file("driveKnob"), rect=_rect("driveKnob"), label="DRIVE",
         lo=0.0, hi=0.5, default=0.0531,
         legends=[(0.0, "0"), (0.1, "0.1"), (0.2, "0.2"), (0.3, "0.3"), (0.4, "0.4"), (0.5, "0.5")],
         minor=4, size="large"),
    dict(name="output", file=_file("outputKnob"), rect=_rect("outputKnob"), label="OUTPUT",
         lo=0.0, hi=0.5, default=0.4,
         legends=[(0.0, "0"), (0.1, "0.1"), (0.2, "0.2"), (0.3, "0.3"), (0.4, "0.4"), (0.5, "0.5")],
         minor=4, size="large"),
    dict(name="input_adj", file=_file("intrimKnob"), rect=_rect("intrimKnob"), label="INPUT ADJ",
         lo=-12.0, hi=12.0, default=0.0,
         legends=[(-12.0, "-12"), (0.0, None), (12.0, "+12")], minor=1, size="small"),
    dict(name="output_adj", file=_file("outtrimKnob"), rect=_rect("outtrimKnob"), label="OUTPUT ADJ",
         lo=-12.0, hi=12.0, default=0.0,
         legends=[(-12.0, "-12"), (0.0, None), (12.0, "+12")], minor=1, size="small"),
    dict(name="dry_mix", file=_file("drymixKnob"), rect=_rect("drymixKnob"), label="DRY MIX (dB)",
         lo=-100.0, hi=12.0, default=-100.0,
         legends=[(-100.0, "-100"), (-75.0, "-75"), (-50.0, "-50"), (-25.0, "-25"), (0.0, "0"),
                  (12.0, "+12")],
         minor=1, size="medium"),
    dict(name="low_pass", file=_file("lpKnob"), rect=_rect("lpKnob"), label="LOW PASS",
         lo=2000.0, hi=20000.0, default=20000.0,
         legends=[(2000.0, "2k"), (11000.0, None), (20000.0, "20k")], minor=1, size="small"),
    dict(name="high_pass", file=_file("hpKnob"), rect=_rect("hpKnob"), label="HIGH PASS",
         lo=20.0, hi=2000.0, default=20.0,
         legends=[(20.0, "20"), (1010.0, None), (2000.0, "2k")], minor=1, size="small"),
]

OVERDRIVE_SWITCH = dict(file=_file("overDriveButton"), rect=_rect("overDriveButton"))
LINK_SWITCH = dict(file=_file("linkOnOfFButton"), rect=_rect("linkOnOfFButton"),
                   picture=tuple(_WIDGETS["linkOnOfFButton"]["frame"]))

TYPE_KEYS = [
    dict(file=_file("typeTbutton"), rect=_rect("typeTbutton"), legend="T", lit_by_default=True),
    dict(file=_file("typeP1button"), rect=_rect("typeP1button"), legend="P1", lit_by_default=False),
    dict(file=_file("typeP2button"), rect=_rect("typeP2button"), legend="P2", lit_by_default=False),
]

# Preset buttons: 60 x 60 frames drawn into the upper 70 x 70 of a 70 x 140 rectangle.
PRESET_BUTTONS = [
    dict(file=_file("previousPresetButton"), rect=_rect("previousPresetButton"), symbol="previous"),
    dict(file=_file("nextPresetButton"), rect=_rect("nextPresetButton"), symbol="next"),
    dict(file=_file("saveButton"), rect=_rect("saveButton"), symbol="save"),
    dict(file=_file("deleteButton"), rect=_rect("deleteButton"), symbol="delete"),
]
PRESET_BUTTON_FRAME = _WIDGETS["saveButton"]["frame"][0]

PRESET_BOX = _rect("presetBox")

METERS = [
    dict(file=_file("meterLeft"), rect=_rect("meterLeft")),
    dict(file=_file("meterRight"), rect=_rect("meterRight")),
]


def knob_frame_for_value(knob, value):
    """The frame the editor shows for a value: ceil(63 p) of the linear proportion."""
    import math

    p = (value - knob["lo"]) / (knob["hi"] - knob["lo"])
    return int(math.ceil((KNOB_FRAMES - 1) * p))
