#pragma once

#include <string>

namespace velmora::surface {

// One on/off display option of the phone-timing view.
struct TimingUxToggle {
    std::string label;
    std::string description;
    bool default_value = true;  // "default"

    // "Show Sorvane phone splits", "Show every finalized segment when Sorvane
    // expands a phone.", on.
    static TimingUxToggle defaults();

    bool operator==(const TimingUxToggle&) const = default;
};

// The display options a language module offers the phone-timing view.
struct TimingUxOptions {
    TimingUxToggle phone_splits = TimingUxToggle::defaults();

    bool operator==(const TimingUxOptions&) const = default;
};

}  // namespace velmora::surface
