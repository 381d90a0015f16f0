/*
 * Builds the table of controls the studio offers, one row per control with its type, optional
 * bounds, default value and the cache scope that a change to it reaches. Both public functions go
 * through one builder and differ only in where the worker count comes from: this machine, or a
 * processor count the caller gives. Nothing is stored between calls, so each call returns a fresh
 * list.
 */
#include "quorvantel/studio/capabilities.hpp"

#include <optional>
#include <string>

#include "velmora/store/audio.hpp"
#include "velmora/track/definition.hpp"

namespace quorvantel::studio {

namespace vs = velmora::studio;

namespace {

// The worker count only sets the default of cpu_workers; every other row is fixed.
std::vector<vs::CapabilityDescriptor> list_with_workers(std::uint32_t workers) {
    using vs::CacheScope;
    using vs::ControlType;
    using vs::ControlValue;
    // Marks a bound a control does not have: cpu_workers has a lower bound of 1 but no upper one,
    // and the choices and the boolean have neither.
    constexpr std::optional<double> none;
    // Choices carry no list of their own; every provider starts on the CPU.
    const ControlValue cpu = ControlValue::String{"cpu"};
    // The pitch_seed upper bound is the same constant that regenerate_f0 checks a request's seed
    // against, so the two limits stay equal.
    return {
        {"cpu_workers", ControlType::Integer, 1.0, none,
         ControlValue::Integer{static_cast<std::int64_t>(workers)}, CacheScope::TimingAndLater},
        {"provider", ControlType::Choice, none, none, cpu, CacheScope::TimingAndLater},
        {"timing_provider", ControlType::Choice, none, none, cpu, CacheScope::TimingAndLater},
        {"pitch_provider", ControlType::Choice, none, none, cpu, CacheScope::F0AndLater},
        {"pitch_seed", ControlType::Integer, 0.0,
         static_cast<double>(velmora::track::kMaxPitchSeed), ControlValue::Integer{0},
         CacheScope::F0AndLater},
        {"melspec_provider", ControlType::Choice, none, none, cpu, CacheScope::MelAndLater},
        {"vocoder_provider", ControlType::Choice, none, none, cpu, CacheScope::StemAndLater},
        {"pitch_influence_enabled", ControlType::Boolean, none, none, ControlValue::Boolean{false},
         CacheScope::F0AndLater},
        {"pitch_influence_amount", ControlType::Number, 0.0, 1.0, ControlValue::Number{0.0},
         CacheScope::F0AndLater},
        {"gain", ControlType::Number, 0.0, 2.0, ControlValue::Number{1.0}, CacheScope::MixOnly},
        {"pan", ControlType::Number, -1.0, 1.0, ControlValue::Number{0.0}, CacheScope::MixOnly},
    };
}

}  // namespace

std::vector<vs::CapabilityDescriptor> capabilities() {
    return list_with_workers(velmora::track::default_workers());
}

std::vector<vs::CapabilityDescriptor> capabilities_for(std::uint32_t logical_processors) {
    return list_with_workers(velmora::track::default_workers_for(logical_processors));
}

}  // namespace quorvantel::studio
