#!/usr/bin/python3
"""Writes the synthetic test voices that the inference and studio tests render with.

Usage: testvoice.py OUTPUT_DIR

OUTPUT_DIR/basic/       info.toml and the four models t.bin, p.bin, s.bin, v.bin
OUTPUT_DIR/no_timing/   the same voice without t.bin
OUTPUT_DIR/variants/    one model file per faulty or unusual case (see VARIANTS)

The models are small closed-form graphs, not trained networks, so their outputs
can be predicted exactly by the tests:

  t.bin  gluon [1, P] is all zero: the timed score is the score after the
         all-zero timing correction.
  p.bin  photon [F] is each frame's note frequency, tau[stau - 1], plus an
         unseeded RandomUniformLike in [-0.5, 0.5).
  s.bin  higgs [1, F, 100] = -3 + 3.5 sin(photon / 100 + bin / 10), inside [-7, 1].
  v.bin  output [F * 480]: each frame's F0 (channel 100 of the input) is held for
         480 samples, phase = CumSum(2 pi f / 48000), and the sample is
         0.3 (f > 0) (sin phase + 0.3 sin 2 phase + 0.1 sin 3 phase), which has
         exactly two zero crossings per period.

Every input of every model feeds its output. The output is deterministic: no
random weights, and the same bytes on every run.
"""
import math
import os
import sys

import onnx
from onnx import TensorProto, helper

OPSET = 17
IR_VERSION = 8
FLOAT = TensorProto.FLOAT
INT64 = TensorProto.INT64
BOOL = TensorProto.BOOL

SAMPLES_PER_FRAME = 480
SAMPLE_RATE = 48000
MEL_BINS = 100

INFO_TOML = """\
# Synthetic voice for the engine's tests.
name = "Test Voice"
version = "1.0.0"
bottom_key = 48
top_key = 84
"""


class Graph:
    """Collects nodes and initializers with deterministic, unique names."""

    def __init__(self, name):
        self.name = name
        self.nodes = []
        self.initializers = []
        self.inputs = []
        self.outputs = []
        self._count = {}

    def _fresh(self, stem):
        n = self._count.get(stem, 0)
        self._count[stem] = n + 1
        return f"/{stem}_{n}" if n else f"/{stem}"

    def input(self, name, elem, dims):
        self.inputs.append(helper.make_tensor_value_info(name, elem, dims))
        return name

    def output(self, name, elem, dims):
        self.outputs.append(helper.make_tensor_value_info(name, elem, dims))

    def const(self, values, elem=FLOAT, dims=None, name=None):
        if dims is None:
            dims = [len(values)] if isinstance(values, list) else []
        values = values if isinstance(values, list) else [values]
        name = name or self._fresh("const")
        self.initializers.append(helper.make_tensor(name, elem, dims, values))
        return name

    def op(self, op_type, inputs, output=None, name=None, outputs=None, **attrs):
        name = name or self._fresh(op_type)
        if outputs is None:
            outputs = [output or f"{name}_output_0"]
        self.nodes.append(helper.make_node(op_type, inputs, outputs, name=name, **attrs))
        return outputs[0] if len(outputs) == 1 else outputs

    def build(self):
        return helper.make_graph(self.nodes, self.name, self.inputs, self.outputs,
                                 initializer=self.initializers)


def model_bytes(graph):
    model = helper.make_model(graph.build(), opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="velmora-testvoice", producer_version="1")
    model.ir_version = IR_VERSION
    onnx.checker.check_model(model)
    return model.SerializeToString()


def zero_from(g, inputs):
    """A float scalar 0 computed from every given input, so that each one is used."""
    total = None
    for name, elem in inputs:
        x = name if elem == FLOAT else g.op("Cast", [name], to=FLOAT)
        s = g.op("ReduceSum", [x], keepdims=0)
        total = s if total is None else g.op("Add", [total, s])
    return g.op("Sub", [total, total])


def frame_count(g, stau):
    """F as an int64 scalar, taken from the shape of stau [1, F]."""
    return g.op("Gather", [g.op("Shape", [stau]), g.const(1, INT64)], axis=0)


def batch_is_one(g, tensor):
    first = g.op("Gather", [g.op("Shape", [tensor]), g.const(0, INT64)], axis=0)
    return g.op("Equal", [first, g.const(1, INT64)])


def reshape_if(g, name, batch, source, shape, out_elem, out_dims, output):
    """An If node, taken when `batch` has a first axis of 1, whose then-branch holds
    one Reshape of `source` and its shape initializer; the else-branch does the
    same with an initializer of its own."""

    def branch(which):
        shape_name = f"{name}/{which}/shape"
        node = helper.make_node("Reshape", [source, shape_name], [f"{name}/{which}/output"],
                                name=f"{name}/{which}/Reshape")
        init = helper.make_tensor(shape_name, INT64, [len(shape)], shape)
        out = helper.make_tensor_value_info(f"{name}/{which}/output", out_elem, out_dims)
        return helper.make_graph([node], f"{name}_{which}", [], [out], initializer=[init])

    cond = batch_is_one(g, batch)
    return g.op("If", [cond], output=output, name=name, then_branch=branch("then"),
                else_branch=branch("else"))


# --- timing model (t.bin) ----------------------------------------------------

def timing(selectron_elem=INT64, width=0, offset=0.0):
    """gluon = offset everywhere, N = P + width (width -1 drops the last column)."""
    g = Graph("timing")
    e = g.input("electron", INT64, [1, "P"])
    m = g.input("muon", FLOAT, [1, "P"])
    t = g.input("tau", FLOAT, [1, "P"])
    s = g.input("selectron", selectron_elem, [1, "P"])
    e_f = g.op("Cast", [e], to=FLOAT)
    s_f = s if selectron_elem == FLOAT else g.op("Cast", [s], to=FLOAT)
    total = g.op("Add", [g.op("Add", [e_f, m]), g.op("Add", [t, s_f])])
    zeros = g.op("Sub", [total, total])
    if width > 0:
        zeros = g.op("Pad", [zeros, g.const([0, 0, 0, width], INT64)])
    elif width < 0:
        zeros = g.op("Slice", [zeros, g.const([0], INT64), g.const([width], INT64),
                               g.const([1], INT64)])
    if offset != 0.0:
        g.op("Add", [zeros, g.const(offset)], output="gluon")
    else:
        g.op("Identity", [zeros], output="gluon")
    g.output("gluon", FLOAT, [1, "N"])
    return model_bytes(g)


# --- pitch model (p.bin) -----------------------------------------------------

PITCH_INPUTS = [("electron", INT64, [1, "P"]), ("muon", FLOAT, [1, "P"]),
                ("tau", FLOAT, [1, "P"]), ("selectron", FLOAT, [1, "P"]),
                ("smuon", INT64, [1, "P"]), ("stau", INT64, [1, "F"])]


def pitch(random="one", extra_input=False, output="plain", values=None, use_if=False):
    """photon = tau[stau - 1] + noise.

    random: "none", "one" (unseeded, [-0.5, 0.5)), "seeded" (a seed attribute
    already present), "two" (two unseeded nodes of [-0.25, 0.25) added), "silent"
    (one unseeded node scaled by 0).
    output: "plain" [F], "2d" [1, F], "short" [F - 1], "nan" (all NaN).
    values: instead of the note frequencies, frame j gets values[j % len(values)].
    use_if: the gathered [1, 1, F] frequencies become [F] through an If node.
    """
    g = Graph("pitch")
    inputs = [(g.input(n, e, d), e) for n, e, d in PITCH_INPUTS]
    if extra_input:
        inputs.append((g.input("lepton", FLOAT, [1, "P"]), FLOAT))
    zero = zero_from(g, inputs)
    tau, stau = "tau", "stau"

    if values is not None:
        frames = g.op("Range", [g.const(0, INT64), frame_count(g, stau), g.const(1, INT64)])
        index = g.op("Mod", [frames, g.const(len(values), INT64)])
        base = g.op("Gather", [g.const(values), index], axis=0)
    else:
        index = g.op("Sub", [stau, g.const(1, INT64)])
        if use_if:
            gathered = g.op("Gather", [tau, index], axis=1)  # [1, 1, F]
            base = reshape_if(g, "/decoder/If_3", stau, gathered, [-1], FLOAT, ["F"], "note_hz")
        else:
            flat_tau = g.op("Reshape", [tau, g.const([-1], INT64)])
            flat_index = g.op("Reshape", [index, g.const([-1], INT64)])
            base = g.op("Gather", [flat_tau, flat_index], axis=0)

    if random == "none":
        noisy = base
    elif random == "one":
        noisy = g.op("Add", [base, g.op("RandomUniformLike", [base], low=-0.5, high=0.5)])
    elif random == "seeded":
        noisy = g.op("Add", [base, g.op("RandomUniformLike", [base], low=-0.5, high=0.5,
                                        seed=7.0)])
    elif random == "two":
        a = g.op("RandomUniformLike", [base], low=-0.25, high=0.25)
        b = g.op("RandomUniformLike", [base], low=-0.25, high=0.25)
        noisy = g.op("Add", [base, g.op("Add", [a, b])])
    elif random == "silent":
        noise = g.op("RandomUniformLike", [base], low=-0.5, high=0.5)
        noisy = g.op("Add", [base, g.op("Mul", [noise, g.const(0.0)])])
    else:
        raise ValueError(random)
    photon = g.op("Add", [noisy, zero])

    if output == "plain":
        g.op("Identity", [photon], output="photon")
        g.output("photon", FLOAT, ["F"])
    elif output == "2d":
        g.op("Unsqueeze", [photon, g.const([0], INT64)], output="photon")
        g.output("photon", FLOAT, [1, "F"])
    elif output == "short":
        g.op("Slice", [photon, g.const([0], INT64), g.const([-1], INT64), g.const([0], INT64)],
             output="photon")
        g.output("photon", FLOAT, ["F"])
    elif output == "nan":
        g.op("Add", [photon, g.const(float("nan"))], output="photon")
        g.output("photon", FLOAT, ["F"])
    else:
        raise ValueError(output)
    return model_bytes(g)


# --- melspec model (s.bin) ---------------------------------------------------

MELSPEC_INPUTS = PITCH_INPUTS + [("photon", FLOAT, [1, "F"])]


def melspec(bins=MEL_BINS, declared_bins=MEL_BINS, values=None, use_if=False):
    """higgs [1, F, bins] = -3 + 3.5 sin(photon / 100 + bin / 10).

    values: instead, bin b of every frame gets values[b % len(values)].
    declared_bins: the declared last axis, a number or a symbolic name.
    use_if: the [F, bins] values become [1, F, bins] through an If node.
    """
    g = Graph("melspec")
    inputs = [(g.input(n, e, d), e) for n, e, d in MELSPEC_INPUTS]
    zero = zero_from(g, inputs)
    column = g.op("Unsqueeze", ["photon", g.const([2], INT64)])  # [1, F, 1]
    if values is not None:
        pattern = g.const([values[b % len(values)] for b in range(bins)])
        mel = g.op("Add", [g.op("Mul", [column, g.const(0.0)]), pattern])
    else:
        offsets = g.const([b / 10.0 for b in range(bins)])
        arg = g.op("Add", [g.op("Mul", [column, g.const(0.01)]), offsets])
        mel = g.op("Add", [g.op("Mul", [g.op("Sin", [arg]), g.const(3.5)]), g.const(-3.0)])
    mel = g.op("Add", [mel, zero])
    if use_if:
        frames = g.op("Reshape", [mel, g.const([-1, bins], INT64)])  # [F, bins]
        reshape_if(g, "/decoder/If", "photon", frames, [1, -1, bins], FLOAT, [1, "F", declared_bins],
                   "higgs")
    else:
        g.op("Identity", [mel], output="higgs")
    g.output("higgs", FLOAT, [1, "F", declared_bins])
    return model_bytes(g)


# --- vocoder model (v.bin) ---------------------------------------------------

def vocoder(squeeze_name="/Squeeze", two_dimensional=False):
    """A harmonic oscillator driven by the F0 channel of the input."""
    g = Graph("vocoder")
    g.input("input", FLOAT, [1, "F", MEL_BINS + 1])
    f0 = g.op("Gather", ["input", g.const(MEL_BINS, INT64)], axis=2)  # [1, F]
    column = g.op("Unsqueeze", [f0, g.const([2], INT64)])  # [1, F, 1]
    held = g.op("Expand", [column, g.const([1, 1, SAMPLES_PER_FRAME], INT64)])  # [1, F, 480]
    flat = g.op("Reshape", [held, g.const([1, 1, -1], INT64)])  # [1, 1, F * 480]
    step = g.op("Mul", [flat, g.const(2.0 * math.pi / SAMPLE_RATE)])
    phase = g.op("CumSum", [step, g.const(2, INT64)])
    wave = g.op("Sin", [phase])
    for harmonic, weight in ((2.0, 0.3), (3.0, 0.1)):
        overtone = g.op("Sin", [g.op("Mul", [phase, g.const(harmonic)])])
        wave = g.op("Add", [wave, g.op("Mul", [overtone, g.const(weight)])])
    voiced = g.op("Cast", [g.op("Greater", [flat, g.const(0.0)])], to=FLOAT)
    samples = g.op("Mul", [g.op("Mul", [wave, voiced]), g.const(0.3)])
    if two_dimensional:
        g.op("Squeeze", [samples, g.const([0], INT64)], output="output", name=squeeze_name)
    else:
        g.op("Squeeze", [samples], output="output", name=squeeze_name)
    g.output("output", FLOAT, [None])
    return model_bytes(g)


# --- the voices ----------------------------------------------------------------

VARIANTS = {
    "timing_wide.bin": lambda: timing(width=4),
    "timing_narrow.bin": lambda: timing(width=-1),
    "timing_shifted.bin": lambda: timing(offset=0.02),
    "timing_nan.bin": lambda: timing(offset=float("nan")),
    "timing_selectron_f32.bin": lambda: timing(selectron_elem=FLOAT),
    "pitch_no_random.bin": lambda: pitch(random="none"),
    "pitch_seeded.bin": lambda: pitch(random="seeded"),
    "pitch_two_random.bin": lambda: pitch(random="two"),
    "pitch_seventh_input.bin": lambda: pitch(extra_input=True),
    "pitch_photon_2d.bin": lambda: pitch(output="2d"),
    "pitch_photon_short.bin": lambda: pitch(output="short"),
    "pitch_clamp_values.bin": lambda: pitch(random="silent",
                                            values=[39.9, 40.0, 1999.9, 2000.0, 2500.0]),
    "pitch_nan.bin": lambda: pitch(output="nan"),
    "pitch_if.bin": lambda: pitch(use_if=True),
    "melspec_last_axis_80.bin": lambda: melspec(bins=80, declared_bins=80),
    "melspec_last_axis_symbolic.bin": lambda: melspec(declared_bins="B"),
    "melspec_99_symbolic.bin": lambda: melspec(bins=99, declared_bins="B"),
    "melspec_clamp_values.bin": lambda: melspec(values=[3.5, -9.0]),
    "melspec_if.bin": lambda: melspec(use_if=True),
    "vocoder_output_2d.bin": lambda: vocoder(two_dimensional=True),
    "vocoder_squeeze_renamed.bin": lambda: vocoder(squeeze_name="/decoder/Squeeze"),
}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main(out):
    basic = {"t.bin": timing(), "p.bin": pitch(), "s.bin": melspec(), "v.bin": vocoder()}
    info = INFO_TOML.encode("utf-8")
    for folder, names in (("basic", ["t.bin", "p.bin", "s.bin", "v.bin"]),
                          ("no_timing", ["p.bin", "s.bin", "v.bin"])):
        write(os.path.join(out, folder, "info.toml"), info)
        for name in names:
            write(os.path.join(out, folder, name), basic[name])
    for name, make in VARIANTS.items():
        write(os.path.join(out, "variants", name), make())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: testvoice.py OUTPUT_DIR")
    main(sys.argv[1])
