#!/usr/bin/python3
"""Writes the synthetic test voices that the inference and studio tests render with.

Usage: testvoice.py [--profile realistic] OUTPUT_DIR

OUTPUT_DIR/basic/       info.toml and the four models t.bin, p.bin, s.bin, v.bin
OUTPUT_DIR/no_timing/   the same voice without t.bin
OUTPUT_DIR/variants/    one model file per faulty or unusual case (see VARIANTS)

With --profile realistic only OUTPUT_DIR/realistic/ is written: the basic
voice with an expensive branch in each network (see REALISTIC below), and
macs.txt, each network's multiply-accumulate count per frame and per phone.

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

    def weight(self, array, stem="weight"):
        """An initializer holding `array` as raw float32 data."""
        import numpy as np
        from onnx import numpy_helper
        name = self._fresh(stem)
        self.initializers.append(numpy_helper.from_array(np.asarray(array, np.float32), name))
        return name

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

def timing(selectron_elem=INT64, width=0, offset=0.0, branch=None):
    """gluon = offset everywhere, N = P + width (width -1 drops the last column).

    branch(g) returns a [1, P] tensor added to gluon."""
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
    if branch is not None:
        zeros = g.op("Add", [zeros, branch(g)])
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


def pitch(random="one", extra_input=False, output="plain", values=None, use_if=False,
          branch=None):
    """photon = tau[stau - 1] + noise.

    random: "none", "one" (unseeded, [-0.5, 0.5)), "seeded" (a seed attribute
    already present), "two" (two unseeded nodes of [-0.25, 0.25) added), "silent"
    (one unseeded node scaled by 0).
    output: "plain" [F], "2d" [1, F], "short" [F - 1], "nan" (all NaN).
    values: instead of the note frequencies, frame j gets values[j % len(values)].
    use_if: the gathered [1, 1, F] frequencies become [F] through an If node.
    branch(g) returns an [F] tensor added to photon.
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
    if branch is not None:
        photon = g.op("Add", [photon, branch(g)])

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


def melspec(bins=MEL_BINS, declared_bins=MEL_BINS, values=None, use_if=False, branch=None):
    """higgs [1, F, bins] = -3 + 3.5 sin(photon / 100 + bin / 10).

    values: instead, bin b of every frame gets values[b % len(values)].
    declared_bins: the declared last axis, a number or a symbolic name.
    use_if: the [F, bins] values become [1, F, bins] through an If node.
    branch(g) returns a [1, F, bins] tensor added to higgs.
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
    if branch is not None:
        mel = g.op("Add", [mel, branch(g)])
    if use_if:
        frames = g.op("Reshape", [mel, g.const([-1, bins], INT64)])  # [F, bins]
        reshape_if(g, "/decoder/If", "photon", frames, [1, -1, bins], FLOAT, [1, "F", declared_bins],
                   "higgs")
    else:
        g.op("Identity", [mel], output="higgs")
    g.output("higgs", FLOAT, [1, "F", declared_bins])
    return model_bytes(g)


# --- vocoder model (v.bin) ---------------------------------------------------

def vocoder(squeeze_name="/Squeeze", two_dimensional=False, branch=None):
    """A harmonic oscillator driven by the F0 channel of the input.

    branch(g) returns a [1, 1, F * 480] tensor added to the samples."""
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
    if branch is not None:
        samples = g.op("Add", [samples, branch(g)])
    if two_dimensional:
        g.op("Squeeze", [samples, g.const([0], INT64)], output="output", name=squeeze_name)
    else:
        g.op("Squeeze", [samples], output="output", name=squeeze_name)
    g.output("output", FLOAT, [None])
    return model_bytes(g)


# --- the realistic profile ---------------------------------------------------
#
# REALISTIC: the basic voice's four networks, each with an expensive branch of
# deterministic random weights added to its output scaled by a tiny factor, so
# that the voice sings what the basic voice sings at the cost of real voice
# models:
#
#   t.bin  embedding of the four per-label inputs, three 1-D convolutions of
#          width 256 over phones; gluon += 1e-6 tanh(branch) (below the
#          millisecond the corrections are rounded to).
#   p.bin  the per-label inputs spread over frames by stau, an 8-layer 1-D
#          convolution stack of width 256; photon += 0.01 tanh(branch).
#   s.bin  the same with photon, a 12-layer stack of width 384 projected to
#          the 100 mel bins; higgs += 0.01 tanh(branch).
#   v.bin  a 101 -> 256 input convolution, four transposed-convolution stages
#          (x8, x6, x5, x2; channels 256 -> 128 -> 64 -> 32 -> 32), two
#          residual blocks of two convolutions each per stage;
#          samples += 1e-5 tanh(branch).

REALISTIC_SEED = 20260417
TIMING_WIDTH, TIMING_LAYERS = 256, 3
PITCH_WIDTH, PITCH_LAYERS = 256, 8
MELSPEC_WIDTH, MELSPEC_LAYERS = 384, 12
VOCODER_STAGES = ((8, 128), (6, 64), (5, 32), (2, 32))  # (upsampling, channels out)
VOCODER_WIDTH = 256
KERNEL = 3
PHONES = 41  # electron 1..40


class Branch:
    """Convolution layers with weights from one random generator."""

    def __init__(self, g, rng):
        self.g = g
        self.rng = rng

    def normal(self, shape, scale):
        return self.rng.standard_normal(shape, dtype="float32") * scale

    def conv(self, x, c_in, c_out, kernel=1, dilation=1, gain=2.0):
        w = self.g.weight(self.normal((c_out, c_in, kernel), math.sqrt(gain / (c_in * kernel))))
        b = self.g.weight(self.normal((c_out,), 0.01), "bias")
        pad = dilation * (kernel - 1) // 2
        return self.g.op("Conv", [x, w, b], kernel_shape=[kernel], pads=[pad, pad],
                         dilations=[dilation])

    def upsample(self, x, c_in, c_out, stride):
        """Length L to L * stride: kernel 2 * stride, padding stride in total."""
        kernel = 2 * stride
        w = self.g.weight(self.normal((c_in, c_out, kernel), math.sqrt(1.0 / (c_in * 2))))
        b = self.g.weight(self.normal((c_out,), 0.01), "bias")
        return self.g.op("ConvTranspose", [x, w, b], kernel_shape=[kernel], strides=[stride],
                         pads=[stride // 2, stride - stride // 2])

    def stack(self, x, width, layers):
        for _ in range(layers):
            x = self.g.op("Relu", [self.conv(x, width, width, KERNEL)])
        return x

    def channel(self, name, scale=1.0, elem=FLOAT):
        """A [1, P] input as a [1, 1, P] channel."""
        x = name if elem == FLOAT else self.g.op("Cast", [name], to=FLOAT)
        if scale != 1.0:
            x = self.g.op("Mul", [x, self.g.const(scale)])
        return self.g.op("Unsqueeze", [x, self.g.const([1], INT64)])

    def labels(self, width, features):
        """[1, width, P]: the phone embedding plus a 1 x 1 convolution of the
        other per-label inputs (name, scale, element)."""
        table = self.g.weight(self.normal((PHONES, width), 0.5), "embedding")
        embedded = self.g.op("Gather", [table, "electron"], axis=0)  # [1, P, width]
        x = self.g.op("Transpose", [embedded], perm=[0, 2, 1])
        columns = [self.channel(n, s, e) for n, s, e in features]
        stacked = self.g.op("Concat", columns, axis=1)
        return self.g.op("Add", [x, self.conv(stacked, len(columns), width)])

    def frames(self, x):
        """[1, C, P] spread to [1, C, F]: frame j takes label stau[j] - 1."""
        index = self.g.op("Sub", ["stau", self.g.const(1, INT64)])
        flat = self.g.op("Reshape", [index, self.g.const([-1], INT64)])
        return self.g.op("Gather", [x, flat], axis=2)

    def scaled(self, x, factor):
        return self.g.op("Mul", [self.g.op("Tanh", [x]), self.g.const(factor)])


LABEL_FEATURES = [("muon", 0.001, FLOAT), ("tau", 1.0, FLOAT), ("selectron", 0.1, INT64)]
ACOUSTIC_FEATURES = [("muon", 1.0, FLOAT), ("tau", 0.001, FLOAT), ("selectron", 1.0, FLOAT),
                     ("smuon", 0.1, INT64)]


def timing_branch(rng):
    def build(g):
        b = Branch(g, rng)
        x = b.stack(b.labels(TIMING_WIDTH, LABEL_FEATURES), TIMING_WIDTH, TIMING_LAYERS)
        y = g.op("Squeeze", [b.conv(x, TIMING_WIDTH, 1), g.const([1], INT64)])  # [1, P]
        return b.scaled(y, 1e-6)
    return build


def acoustic_branch(rng, width, layers, out_channels, with_photon):
    def build(g):
        b = Branch(g, rng)
        x = b.frames(b.labels(width, ACOUSTIC_FEATURES))
        if with_photon:
            x = g.op("Add", [x, b.conv(b.channel("photon", 0.001), 1, width)])
        y = b.conv(b.stack(x, width, layers), width, out_channels)  # [1, out, F]
        return b.scaled(y, 0.01)
    return build


def pitch_branch(rng):
    inner = acoustic_branch(rng, PITCH_WIDTH, PITCH_LAYERS, 1, False)
    return lambda g: g.op("Reshape", [inner(g), g.const([-1], INT64)])  # [F]


def melspec_branch(rng):
    inner = acoustic_branch(rng, MELSPEC_WIDTH, MELSPEC_LAYERS, MEL_BINS, True)
    return lambda g: g.op("Transpose", [inner(g)], perm=[0, 2, 1])  # [1, F, 100]


def vocoder_branch(rng):
    def build(g):
        b = Branch(g, rng)
        frames = g.op("Transpose", ["input"], perm=[0, 2, 1])  # [1, 101, F]
        x = b.conv(frames, MEL_BINS + 1, VOCODER_WIDTH, 7)
        width = VOCODER_WIDTH
        for stride, channels in VOCODER_STAGES:
            x = b.upsample(g.op("LeakyRelu", [x], alpha=0.1), width, channels, stride)
            width = channels
            for dilation in (1, 3):
                y = b.conv(g.op("LeakyRelu", [x], alpha=0.1), width, width, KERNEL, dilation, 0.5)
                y = b.conv(g.op("LeakyRelu", [y], alpha=0.1), width, width, KERNEL, 1, 0.5)
                x = g.op("Add", [x, y])
        y = b.conv(g.op("LeakyRelu", [x], alpha=0.1), width, 1, 7)  # [1, 1, F * 480]
        return b.scaled(y, 1e-5)
    return build


def multiply_accumulates(data):
    """Multiply-accumulates of a model's convolutions, per frame and per phone.

    Each tensor carries a rate: positions per frame ("F" axes) or per phone
    ("P" axes), from the graph inputs through the nodes; a transposed
    convolution multiplies it by its stride, a Gather takes its indices' rate."""
    model = onnx.load_from_string(data)
    graph = model.graph
    weights = {i.name: list(i.dims) for i in graph.initializer}
    rates = {}
    for value in graph.input:
        dims = [d.dim_param for d in value.type.tensor_type.shape.dim]
        rates[value.name] = ("F" if "F" in dims else "P", 1)
    totals = {"F": 0, "P": 0}
    for node in graph.node:
        known = [rates[i] for i in node.input if i in rates]
        if node.op_type == "Gather" and node.input[1] in rates:
            known = [rates[node.input[1]]]
        if not known:
            continue
        unit, per = known[0]
        attrs = {a.name: helper.get_attribute_value(a) for a in node.attribute}
        if node.op_type == "Conv":
            out_c, in_c, kernel = weights[node.input[1]]
            totals[unit] += out_c * in_c * kernel * per
        elif node.op_type == "ConvTranspose":
            in_c, out_c, kernel = weights[node.input[1]]
            totals[unit] += in_c * out_c * kernel * per
            per *= attrs["strides"][0]
        for out in node.output:
            rates[out] = (unit, per)
    return totals["F"], totals["P"]


def realistic_models():
    rng = __import__("numpy").random.default_rng(REALISTIC_SEED)
    return {"t.bin": timing(branch=timing_branch(rng)),
            "p.bin": pitch(branch=pitch_branch(rng)),
            "s.bin": melspec(branch=melspec_branch(rng)),
            "v.bin": vocoder(branch=vocoder_branch(rng))}


STAGES = {"t.bin": "timing", "p.bin": "pitch", "s.bin": "melspec", "v.bin": "vocoder"}


def write_realistic(out):
    folder = os.path.join(out, "realistic")
    write(os.path.join(folder, "info.toml"), INFO_TOML.encode("utf-8"))
    lines = []
    for name, data in realistic_models().items():
        write(os.path.join(folder, name), data)
        per_frame, per_phone = multiply_accumulates(data)
        lines.append(f"{STAGES[name]} {name}: {per_frame} per frame, {per_phone} per phone\n")
    text = "".join(lines)
    write(os.path.join(folder, "macs.txt"), text.encode("utf-8"))
    sys.stdout.write("multiply-accumulates of the realistic voice:\n" + text)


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
    args = sys.argv[1:]
    if len(args) == 3 and args[0] == "--profile" and args[1] == "realistic":
        write_realistic(args[2])
    elif len(args) == 1 and not args[0].startswith("--"):
        main(args[0])
    else:
        sys.exit("usage: testvoice.py [--profile realistic] OUTPUT_DIR")
