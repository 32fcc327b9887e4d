"""Where every control sits in the 2551 x 1028 design space, and what each picture holds.

The rectangles and picture sizes are the editor's layout; the generator and the tests both rely
on them, so change them only together with the editor.
"""

DESIGN_WIDTH = 2551
DESIGN_HEIGHT = 1028
KNOB_FRAMES = 64
METER_FRAMES = 64

# Knobs: file, design rectangle (x, y, w, h), label, legends (value, text), range, default value,
# knob radius, ticks between legends.
KNOBS = [
    dict(name="drive", file="knob_drive.png", rect=(486, 268, 572, 519), label="DRIVE",
         lo=0.0, hi=0.5, default=0.0531,
         legends=[(0.0, "0"), (0.1, "0.1"), (0.2, "0.2"), (0.3, "0.3"), (0.4, "0.4"), (0.5, "0.5")],
         minor=4, size="large"),
    dict(name="output", file="knob_output.png", rect=(1523, 282, 551, 507), label="OUTPUT",
         lo=0.0, hi=0.5, default=0.4,
         legends=[(0.0, "0"), (0.1, "0.1"), (0.2, "0.2"), (0.3, "0.3"), (0.4, "0.4"), (0.5, "0.5")],
         minor=4, size="large"),
    dict(name="input_adj", file="knob_input_adj.png", rect=(1530, 826, 164, 177), label="INPUT ADJ",
         lo=-12.0, hi=12.0, default=0.0,
         legends=[(-12.0, "-12"), (0.0, None), (12.0, "+12")], minor=1, size="small"),
    dict(name="output_adj", file="knob_output_adj.png", rect=(1699, 827, 173, 178), label="OUTPUT ADJ",
         lo=-12.0, hi=12.0, default=0.0,
         legends=[(-12.0, "-12"), (0.0, None), (12.0, "+12")], minor=1, size="small"),
    dict(name="dry_mix", file="knob_dry_mix.png", rect=(1117, 658, 336, 353), label="DRY MIX (dB)",
         lo=-100.0, hi=12.0, default=-100.0,
         legends=[(-100.0, "-100"), (-75.0, "-75"), (-50.0, "-50"), (-25.0, "-25"), (0.0, "0"),
                  (12.0, "+12")],
         minor=1, size="medium"),
    dict(name="low_pass", file="knob_low_pass.png", rect=(1899, 830, 169, 170), label="LOW PASS",
         lo=2000.0, hi=20000.0, default=20000.0,
         legends=[(2000.0, "2k"), (11000.0, None), (20000.0, "20k")], minor=1, size="small"),
    dict(name="high_pass", file="knob_high_pass.png", rect=(2081, 826, 157, 171), label="HIGH PASS",
         lo=20.0, hi=2000.0, default=20.0,
         legends=[(20.0, "20"), (1010.0, None), (2000.0, "2k")], minor=1, size="small"),
]

OVERDRIVE_SWITCH = dict(file="switch_overdrive.png", rect=(185, 525, 255, 266))
LINK_SWITCH = dict(file="switch_link.png", rect=(1584, 210, 75, 48), picture=(150, 96))

TYPE_KEYS = [
    dict(file="key_t.png", rect=(518, 789, 149, 151), legend="T", lit_by_default=True),
    dict(file="key_p1.png", rect=(679, 788, 142, 151), legend="P1", lit_by_default=False),
    dict(file="key_p2.png", rect=(833, 786, 147, 153), legend="P2", lit_by_default=False),
]

# Preset buttons: 60 x 60 frames drawn into the upper 70 x 70 of a 70 x 140 rectangle.
PRESET_BUTTONS = [
    dict(file="button_previous.png", rect=(1491, 34, 70, 140), symbol="previous"),
    dict(file="button_next.png", rect=(1546, 34, 70, 140), symbol="next"),
    dict(file="button_save.png", rect=(1657, 34, 70, 140), symbol="save"),
    dict(file="button_delete.png", rect=(1729, 34, 70, 140), symbol="delete"),
]
PRESET_BUTTON_FRAME = 60

PRESET_BOX = (954, 39, 500, 70)

METERS = [
    dict(file="meter_left.png", rect=(1208, 211, 69, 365)),
    dict(file="meter_right.png", rect=(1277, 212, 71, 364)),
]


def knob_frame_for_value(knob, value):
    """The frame the editor shows for a value: ceil(63 p) of the linear proportion."""
    import math

    p = (value - knob["lo"]) / (knob["hi"] - knob["lo"])
    return int(math.ceil((KNOB_FRAMES - 1) * p))
