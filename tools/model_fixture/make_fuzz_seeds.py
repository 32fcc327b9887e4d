#!/usr/bin/python3
"""Writes the seed corpus of the load_json fuzz target (tests/model/fuzz_corpus): small model files,
valid and broken in each way the loader distinguishes. The fuzzer grows its own corpus from these;
the model tests replay the committed ones.

    /usr/bin/python3 tools/model_fixture/make_fuzz_seeds.py
"""

import copy
import json
import pathlib

OUT_DIR = pathlib.Path(__file__).resolve().parents[2] / "tests" / "model" / "fuzz_corpus"


def small_model(input_size):
    # Short numbers keep the seeds small; a mix of forms the loader must accept.
    values = [0, 0.5, -1, 1.5e-05, 0.25, -0.125, 2, 0.0625]
    pick = lambda i: values[i % len(values)]
    return {
        "model_data": {"model": "SimpleRNN", "input_size": input_size, "skip": 1, "output_size": 1,
                       "unit_type": "LSTM", "num_layers": 1, "hidden_size": 40, "bias_fl": True},
        "state_dict": {
            "rec.weight_ih_l0": [[pick(r + c) for c in range(input_size)] for r in range(160)],
            "rec.weight_hh_l0": [[pick(r * 3 + j) for j in range(40)] for r in range(160)],
            "rec.bias_ih_l0": [pick(r) for r in range(160)],
            "rec.bias_hh_l0": [pick(r + 1) for r in range(160)],
            "lin.weight": [[pick(k) for k in range(40)]],
            "lin.bias": [0.1],
        },
    }


def variant(base, change):
    model = copy.deepcopy(base)
    change(model)
    return json.dumps(model, separators=(",", ":"))


def seeds():
    one, two = small_model(1), small_model(2)
    text = json.dumps(one, separators=(",", ":"))
    sd = lambda m: m["state_dict"]
    md = lambda m: m["model_data"]
    yield "valid_one_input.json", text
    yield "valid_two_input.json", json.dumps(two, separators=(",", ":"))
    yield "empty", ""
    yield "truncated.json", text[: len(text) // 2]
    yield "not_json", "model_data"
    yield "deep_nesting", "[" * 5000
    yield "trailing_text.json", text + "}{garbage"
    yield "top_level_array.json", "[" + text + "]"
    for name, value in (("0", 0), ("3", 3), ("1_9", 1.9), ("true", True), ("string", "1"), ("huge", 1e300),
                        ("wraps_to_1", 4294967297), ("null", None)):
        yield f"input_size_{name}.json", variant(one, lambda m, v=value: md(m).__setitem__("input_size", v))
    yield "two_input_size_one_column.json", variant(one, lambda m: md(m).__setitem__("input_size", 2))
    yield "no_lin_bias.json", variant(one, lambda m: sd(m).pop("lin.bias"))
    yield "lin_weight_39.json", variant(one, lambda m: sd(m)["lin.weight"][0].pop())
    yield "lin_weight_41.json", variant(one, lambda m: sd(m)["lin.weight"][0].append(3))
    yield "string_beyond_160.json", variant(one, lambda m: sd(m)["rec.weight_hh_l0"].append(["x"] * 40))
    yield "row_not_array.json", variant(one, lambda m: sd(m)["rec.weight_hh_l0"].__setitem__(5, 1))
    yield "bias_159.json", variant(one, lambda m: sd(m)["rec.bias_ih_l0"].pop())
    yield "state_dict_array.json", variant(one, lambda m: m.__setitem__("state_dict", [1, 2]))
    yield "model_data_number.json", variant(one, lambda m: m.__setitem__("model_data", 7))


def main():
    OUT_DIR.mkdir(parents=True, exist_ok=True)
    for name, text in seeds():
        (OUT_DIR / name).write_text(text)
    print(f"wrote {len(list(OUT_DIR.iterdir()))} seeds to {OUT_DIR}")


if __name__ == "__main__":
    main()
