#pragma once

// The loaded model of each section kind, as a resident section holds it: the
// session of its model file and what its inference loop reads beside it.

#include "quorvantel/onnx/session.hpp"
#include "quorvantel/onnx/voice.hpp"
#include "quorvantel/synthesis/mel.hpp"
#include "quorvantel/synthesis/pitch_model.hpp"
#include "quorvantel/synthesis/timing_model.hpp"
#include "quorvantel/synthesis/vocoder.hpp"

namespace quorvantel::studio {

// t.bin with the singer range it is fed with.
using synthesis::TimingModel;
// The seeded p.bin with the singer range, and the post-pitch settings and
// expression plan of the loading options, carried to the hooks.
using synthesis::PitchModel;

// s.bin with the singer range.
using synthesis::AcousticModel;
// v.bin alone.
using synthesis::VocoderModel;

}  // namespace quorvantel::studio
