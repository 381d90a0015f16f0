/*
 * Audio settings are turned into a host, an output device and a running stream, and the error text
 * is checked when a step fails. A FakeScript describes the hosts, devices and faults of an
 * imaginary machine, and a FakeBackend built from it answers the code under test. The steps build
 * on each other: a host is picked by name, then a device and its config, and PlaybackRuntime::open
 * goes on to open and start the stream. Errors are compared by their full display text, so a
 * change of wording breaks these tables.
 */
#include "velmora/playback/output_selection.hpp"

#include <gtest/gtest.h>

#include "velmora/playback/playback_runtime.hpp"
#include "velmora/playback/testing/fake_backend.hpp"

namespace velmora::playback {
namespace {

using testing::FakeBackend;
using testing::FakeScript;

// The last flag stays false even for the default device, which desktop() marks by its index in
// default_device instead.
AudioDevice output(std::string name) {
    return {std::move(name), true, false};
}

// Speakers (the default), an unreadable name, a capture-only device, a second
// Speakers and a USB device.
FakeScript desktop() {
    FakeScript script;
    script.hosts = {"ALSA", "pulseaudio"};
    // Indexes count the unreadable and capture-only entries too, so USB is device 4.
    script.devices = {output("Speakers"), AudioDevice{std::nullopt, true, false},
                      AudioDevice{"Mic", false, false}, output("Speakers"), output("USB")};
    script.default_device = 0;
    return script;
}

TEST(HostForName, SettingsValuesSelectHosts) {
    const FakeBackend backend(desktop());
    // Blank values, WASAPI and Default select the default host, which has an empty name here.
    // Other names match without regard to case and come back in the backend's spelling: "alsa"
    // gives "ALSA".
    const struct {
        std::string_view value;
        std::string host;  // empty: the default host
    } cases[] = {
        {"", ""},         {"   ", ""},     {"\t", ""},       {"WASAPI", ""},
        {"wasapi", ""},   {"Default", ""}, {"alsa", "ALSA"}, {"PULSEAUDIO", "pulseaudio"},
        {"ALSA", "ALSA"},
    };
    for (const auto& c : cases) {
        const auto host = host_for_name(backend, c.value);
        ASSERT_TRUE(host) << c.value;
        EXPECT_EQ(host->name, c.host) << c.value;
    }
}

// A value made of blanks alone means the default host, but blanks around a name are not trimmed,
// so "default " is an unknown host.
TEST(HostForName, UnknownOrPaddedNamesFailWithTheValueAsItIs) {
    const FakeBackend backend(desktop());
    for (const std::string_view value : {" wasapi", "default ", "alsa ", "jack"}) {
        const auto host = host_for_name(backend, value);
        ASSERT_FALSE(host) << value;
        EXPECT_EQ(host.error().display(), fmt::format("audio host unavailable: {}", value));
    }
}

TEST(AvailableOutputHosts, DefaultFirstThenOfferedNamesWithoutCaseDuplicates) {
    FakeScript script;
    // "alsa" repeats "ALSA", "DEFAULT" repeats the leading entry and "Jack" repeats "jack"; the
    // first spelling is the one kept.
    script.hosts = {"ALSA", "alsa", "DEFAULT", "jack", "Jack"};
    EXPECT_EQ(available_output_hosts(FakeBackend(script)),
              (std::vector<std::string>{"default", "ALSA", "jack"}));
    EXPECT_EQ(available_output_hosts(FakeBackend(FakeScript{})),
              (std::vector<std::string>{"default"}));
}

TEST(AvailableOutputDevices, ListsOutputNamesInOrderAndNeverFails) {
    const FakeBackend backend(desktop());
    // Unlike hosts, devices of the same name are both listed. The unreadable name and the
    // capture-only Mic are left out.
    EXPECT_EQ(available_output_devices(backend, "default"),
              (std::vector<std::string>{"Speakers", "Speakers", "USB"}));
    EXPECT_EQ(available_output_devices(backend, "alsa"),
              (std::vector<std::string>{"Speakers", "Speakers", "USB"}));
    // An unknown host gives an empty list, as does the failed enumeration below, so the caller
    // cannot tell either from a machine without outputs.
    EXPECT_TRUE(available_output_devices(backend, " wasapi").empty());

    FakeScript broken = desktop();
    broken.devices_error = "enumeration broke";
    EXPECT_TRUE(available_output_devices(FakeBackend(broken), "default").empty());
}

// A blank device name takes the default device, and a host that cannot start is then reported like
// a missing default, without its cause. With a device name, the failure of the host or of the
// enumeration is passed on inside the device configuration error. Device names must match exactly,
// in case and in blanks.
TEST(ChooseOutput, SettingsChoicesAndTheirFailures) {
    // Each call starts from a new desktop(), so a change made for one row does not reach another.
    const auto with = [](auto change) {
        FakeScript script = desktop();
        change(script);
        return script;
    };
    const struct {
        std::string_view name;
        FakeScript script;
        AudioOutputConfig config;
        std::string error;       // empty: chosen
        std::size_t device = 0;  // the device chosen, by index
        // True when the device was reached as the default, not when it was asked for by name.
        bool is_default = false;
    } cases[] = {
        {"default device", desktop(), {"default", ""}, "", 0, true},
        {"blank device", desktop(), {"", "  "}, "", 0, true},
        {"named device", desktop(), {"ALSA", "Speakers"}, "", 0, false},
        {"second name after unreadable", desktop(), {"default", "USB"}, "", 4, false},
        {"trailing blank",
         desktop(),
         {"default", "Speakers "},
         "audio output device not found: Speakers "},
        {"other case",
         desktop(),
         {"default", "speakers"},
         "audio output device not found: speakers"},
        {"capture only", desktop(), {"default", "Mic"}, "audio output device not found: Mic"},
        {"host padded", desktop(), {" wasapi", ""}, "audio host unavailable:  wasapi"},
        {"no devices",
         with([](FakeScript& s) {
             // The default index goes together with the list, or it would still point at entry 0
             // of an empty one.
             s.devices.clear();
             s.default_device.reset();
         }),
         {"default", ""},
         "no default audio output device"},
        {"host cannot start, default device",
         with([](FakeScript& s) { s.activate_error = "no driver"; }),
         {"default", ""},
         "no default audio output device"},
        {"host cannot start, named device",
         with([](FakeScript& s) { s.activate_error = "no driver"; }),
         {"default", "USB"},
         "audio device configuration failed: A backend-specific error has occurred: no driver"},
        {"enumeration fails",
         with([](FakeScript& s) { s.devices_error = "enumeration broke"; }),
         {"default", "USB"},
         "audio device configuration failed: A backend-specific error has occurred: enumeration "
         "broke"},
        {"vanished at config",
         with([](FakeScript& s) {
             // Vanished has a fixed text, as Unsupported does below, so the message stays empty; a
             // Backend failure puts its own message into the text.
             s.config_error = DeviceFailure{DeviceFailure::Kind::Vanished, ""};
         }),
         {"default", ""},
         "audio device configuration failed: The requested device is no longer available. For "
         "example, it has been unplugged."},
        {"cannot output",
         with([](FakeScript& s) {
             s.config_error = DeviceFailure{DeviceFailure::Kind::Unsupported, ""};
         }),
         {"default", ""},
         "audio device configuration failed: The requested stream type is not supported by the "
         "device."},
        {"backend at config",
         with([](FakeScript& s) {
             s.config_error = DeviceFailure{DeviceFailure::Kind::Backend, "driver said no"};
         }),
         {"default", "Speakers"},
         "audio device configuration failed: A backend-specific error has occurred: driver said "
         "no"},
    };
    for (const auto& c : cases) {
        FakeBackend backend(c.script);
        const auto choice = choose_output(backend, c.config);
        // A failed choice has no device or config to compare, so these rows end after the text.
        if (!c.error.empty()) {
            ASSERT_FALSE(choice) << c.name;
            EXPECT_EQ(choice.error().display(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(choice) << c.name << ": " << choice.error().display();
        // The scripted flag is false, so the row supplies it: Speakers expects true when taken as
        // the default and false when named, though both rows use index 0.
        AudioDevice expected = c.script.devices[c.device];
        expected.is_default = c.is_default;
        EXPECT_EQ(choice->device, expected) << c.name;
        EXPECT_EQ(choice->config, c.script.config) << c.name;
        EXPECT_EQ(backend.active_host(), choice->host) << c.name;
    }
}

// The first three rows fail on the sample format, the next on opening and the last two on
// starting. The later rows also show that F32, I16 and U16 pass the format check, since their
// errors come from a later step.
TEST(PlaybackRuntimeOpen, StreamFailuresLeaveNothingRunning) {
    const struct {
        std::string_view name;
        SampleFormat format = SampleFormat::F32;
        std::optional<std::string> open_error;
        std::optional<DeviceFailure> start_error;
        std::string error;
    } cases[] = {
        {"i32",
         SampleFormat::I32,
         {},
         {},
         "audio device configuration failed: unsupported output sample format i32"},
        {"u8",
         SampleFormat::U8,
         {},
         {},
         "audio device configuration failed: unsupported output sample format u8"},
        {"f64",
         SampleFormat::F64,
         {},
         {},
         "audio device configuration failed: unsupported output sample format f64"},
        {"build fails", SampleFormat::F32, "device busy", {}, "audio stream failed: device busy"},
        {"start vanished",
         SampleFormat::I16,
         {},
         DeviceFailure{DeviceFailure::Kind::Vanished, ""},
         "audio stream failed: the device associated with the stream is no longer available"},
        {"start backend",
         SampleFormat::U16,
         {},
         DeviceFailure{DeviceFailure::Kind::Backend, "underrun storm"},
         "audio stream failed: A backend-specific error has occurred: underrun storm"},
    };
    for (const auto& c : cases) {
        FakeScript script = desktop();
        // The format belongs to the device's config, so it goes in through the script and not
        // through the settings.
        script.config.format = c.format;
        script.open_error = c.open_error;
        script.start_error = c.start_error;
        FakeBackend backend(script);
        const auto runtime =
            PlaybackRuntime::open(backend, {"default", ""}, std::make_shared<PlaybackShared>());
        ASSERT_FALSE(runtime) << c.name;
        EXPECT_EQ(runtime.error().display(), c.error) << c.name;
        // There is no stream to check if opening ended before one was made. One that exists must
        // be stopped, because the caller gets no runtime through which to stop it.
        if (const auto stream = backend.stream()) {
            EXPECT_TRUE(stream->stopped()) << c.name;
        }
    }
}

TEST(PlaybackRuntimeOpen, PublishesEmptySnapshotsAndStartsTheStream) {
    FakeScript script = desktop();
    script.config = {6, 44100, SampleFormat::I16};
    FakeBackend backend(script);
    auto shared = std::make_shared<PlaybackShared>();
    const auto runtime = PlaybackRuntime::open(backend, {"default", ""}, shared);
    ASSERT_TRUE(runtime) << runtime.error().display();
    EXPECT_EQ(runtime->sample_rate(), 44100u);
    // No track has been set yet, but the lists must exist: tracks and mix are empty, not null.
    const auto audio = shared->audio.load_shared();
    ASSERT_TRUE(audio);
    EXPECT_TRUE(audio->tracks() && audio->tracks()->empty());
    EXPECT_TRUE(audio->mix().tracks && audio->mix().tracks->empty());
    EXPECT_TRUE(shared->meters.load_shared());
    ASSERT_TRUE(backend.stream());
    EXPECT_TRUE(backend.stream()->started());
    EXPECT_EQ(backend.stream()->config(), script.config);
}

TEST(PlaybackError, SevenMessages) {
    const struct {
        PlaybackError error;
        std::string_view text;
    } cases[] = {
        {PlaybackError::HostUnavailable{" x "}, "audio host unavailable:  x "},
        {PlaybackError::NoDefaultDevice{}, "no default audio output device"},
        {PlaybackError::DeviceNotFound{"a "}, "audio output device not found: a "},
        {PlaybackError::DeviceConfig{"d"}, "audio device configuration failed: d"},
        {PlaybackError::Stream{"s"}, "audio stream failed: s"},
        {PlaybackError::ThreadFailed{"t"}, "playback thread failed: t"},
        {PlaybackError::ThreadExited{}, "playback thread exited during startup"},
    };
    // The rows stand in the order of the error kinds, because the row number is compared with the
    // kind's index. A kind that is added or moved needs its row in the same place.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].error.kind().index(), i);
        EXPECT_EQ(cases[i].error.display(), cases[i].text);
    }
}

}  // namespace
}  // namespace velmora::playback
