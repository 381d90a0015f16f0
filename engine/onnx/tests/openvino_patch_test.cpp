/*
 * Tests the rewriting of models for OpenVINO at three depths: bytes in and bytes out on tiny
 * hand-assembled protobufs, the numbers real models compute before and after, and the copy that
 * ends up on disk. The helpers nest length-delimited fields inside each other, so an expected
 * model can be written out and compared byte for byte. The disk tests hold the writer to leaving a
 * complete copy or none, which model_path depends on because it accepts an existing copy unread.
 */
#include "quorvantel/onnx/openvino_patch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model_runner.hpp"
#include "quorvantel/onnx/protobuf.hpp"
#include "quorvantel/onnx/seeded_pitch.hpp"
#include "quorvantel/onnx/session.hpp"
#include "quorvantel/onnx/voice.hpp"
#include "support.hpp"

namespace quorvantel::onnx {
namespace {

namespace fs = std::filesystem;

const fs::path kVoices = VELMORA_TESTVOICE_DIR;

// Encodes one length-delimited protobuf field: a key, the length, then the payload. f(1, "x")
// gives the bytes 0A 01 78, the key being 1 * 8 + 2. A nested message is simply a payload that was
// itself built from such fields.
std::string f(std::uint32_t number, std::string_view payload) {
    std::string out;
    append_length_field(out, number, payload);
    return out;
}

// Binary mode keeps the bytes exact. A file that cannot be opened reads as an empty string.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kIr("\x08\x07", 2);  // ir_version 7

// Field 7 of a model is its graph and field 8 its operator sets. The text "opset" is no real
// entry; it shows that what follows the graph is carried over untouched.
std::string model(const std::string& graph) {
    return kIr + f(7, graph) + f(8, "opset");
}

// A node's fields 1 to 4 are its inputs, outputs, name and operator type, so this is a Reshape
// with two inputs and the output `r`.
std::string reshape(std::string_view name) {
    return f(1, "x") + f(1, "shape") + f(2, "r") + f(3, name) + f(4, "Reshape");
}

// An If node with the given name (none when empty) and then-branch graph.
std::string if_node(std::string_view name, const std::string& then_graph,
                    const std::vector<std::string_view>& outputs = {"a", "b"}) {
    std::string node = f(1, "cond");
    for (std::string_view o : outputs) {
        node += f(2, o);
    }
    if (!name.empty()) {
        node += f(3, name);
    }
    node += f(4, "If");
    // The else branch comes first on purpose: the rewrite has to find the then branch by its
    // attribute name, not by position. Nothing from this branch, "ELSE" included, may appear in
    // the result.
    node += f(5, f(1, "else_branch") + f(6, f(1, reshape("else")) + f(5, "ELSE")));
    node += f(5, f(1, "then_branch") + f(6, then_graph));
    return node;
}

// The node expected in place of an If: it keeps the inner node's inputs and operator type, takes
// over the If's outputs `a` and `b`, and gets a new name. Outputs and name stand at the end, since
// the comparison is sensitive to field order.
std::string replacement(std::string_view inner_inputs_and_op, std::string_view name) {
    return std::string(inner_inputs_and_op) + f(2, "a") + f(2, "b") + f(3, name);
}

const std::string kAxes = "quorvantel.openvino.vocoder_output_axes";
// The explicit length is required because the literal contains a zero byte, which would otherwise
// end it early. The name in field 8 is the one the rewritten Squeeze refers to as its added input.
const std::string kAxesInit =
    f(5, std::string("\x08\x02\x10\x07\x3A\x02\x00\x01", 8) + f(8, kAxes));

TEST(OpenvinoPatch, Rewrites) {
    const std::string add = f(1, "p") + f(2, "q") + f(3, "/Add") + f(4, "Add");
    // What is left of reshape() once its output and its name are taken away, in the original
    // order.
    const std::string reshape_fields = f(1, "x") + f(1, "shape") + f(4, "Reshape");
    const std::string squeeze = f(1, "w") + f(2, "out") + f(3, "/Squeeze") + f(4, "Squeeze");
    // Only a node named exactly "/Squeeze" gains the axes input. This one keeps its fields,
    // although the initializer is still added to the graph.
    const std::string other_squeeze = f(1, "w") + f(3, "/decoder/Squeeze") + f(4, "Squeeze");
    // A graph field whose length is written in two bytes where one would do.
    const std::string padded_graph = f(1, add) + f(2, "g");
    // The graph is 22 bytes long, so its length would normally be the single byte 16 in hex.
    // Setting the high bit gives 96, which announces another byte, and the zero that follows adds
    // nothing. This works only while the graph is shorter than 128 bytes.
    const std::string padded = kIr + "\x3A" + static_cast<char>(0x80 | padded_graph.size()) +
                               std::string(1, '\0') + padded_graph;
    struct Case {
        const char* name;
        // Selects the rewrite: p.bin and s.bin have their If replaced, v.bin gets the axes, and
        // t.bin is passed through byte for byte, even with the padded length.
        std::string file;
        std::string input;
        std::string output;
    };
    // From a then branch with several nodes only the first is taken, while all its initializers
    // move to the end of the outer graph. With no node in the branch the If stays as it is. An
    // unnamed If lends its operator type to the new name. Where a file has two graph fields, both
    // receive the result made from the first.
    const std::vector<Case> cases = {
        {"no If: only the graph length re-encoded", "p.bin", padded, kIr + f(7, padded_graph)},
        {"named If", "s.bin",
         model(f(1, add) + f(1, if_node("/decoder/If_3", f(1, reshape("inner")) + f(5, "INIT"))) +
               f(2, "g")),
         model(f(1, add) + f(1, replacement(reshape_fields, "/decoder/If_3/openvino_batch_one")) +
               f(2, "g") + f(5, "INIT"))},
        {"unnamed If", "p.bin", model(f(1, if_node("", f(1, reshape("inner"))))),
         model(f(1, replacement(reshape_fields, "If/openvino_batch_one")))},
        {"several then-branch nodes", "p.bin",
         model(f(1, if_node("n", f(1, reshape("one")) + f(5, "I1") + f(1, add) + f(5, "I2")))),
         model(f(1, replacement(reshape_fields, "n/openvino_batch_one")) + f(5, "I1") +
               f(5, "I2"))},
        {"empty then-branch", "p.bin", model(f(1, if_node("n", f(5, "I1")))),
         model(f(1, if_node("n", f(5, "I1"))))},
        {"vocoder axes", "v.bin", model(f(1, add) + f(1, squeeze)),
         model(f(1, add) + f(1, squeeze + f(1, kAxes)) + kAxesInit)},
        {"Squeeze named otherwise", "v.bin", model(f(1, other_squeeze)),
         model(f(1, other_squeeze) + kAxesInit)},
        {"other files unchanged", "t.bin", padded, padded},
        {"two graph fields take the new graph", "p.bin",
         kIr + f(7, f(1, add)) + f(7, f(1, reshape("zzz"))),
         kIr + f(7, f(1, add)) + f(7, f(1, add))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = specialize_openvino_bytes(c.input, c.file);
        ASSERT_TRUE(out.has_value()) << out.error().display();
        EXPECT_EQ(*out, c.output);
    }
    const error::Error parse =
        error::ModelContract{"pitch", "cannot parse p.bin as a supported ONNX protobuf"};
    for (std::string file : {"p.bin", "v.bin"}) {
        EXPECT_EQ(specialize_openvino_bytes(kIr, file).error(), parse);  // no graph
        // The graph's first field announces nine bytes but only one follows, so it cannot be read
        // to its end.
        EXPECT_EQ(specialize_openvino_bytes(kIr + f(7, "\x0A\x09x"), file).error(), parse);
    }
}

// Only termination without a crash or an exception is asked for. A damaged model may still parse,
// so the results are ignored.
TEST(OpenvinoPatch, FuzzedInputsAreRefusedSafely) {
    // A fixed seed makes the same 3000 inputs on every run, so a failure can be repeated.
    std::mt19937 random(99);
    // Contains both an If and a Squeeze, giving each of the two rewrites something to work on.
    const std::string base = model(f(1, if_node("/If", f(1, reshape("inner")) + f(5, "INIT"))) +
                                   f(1, f(3, "/Squeeze") + f(4, "Squeeze")));
    for (int i = 0; i < 3000; ++i) {
        std::string bytes = base;
        // Makes one to four edits. The loop also stops when erasing has emptied the string,
        // because the position is taken modulo its size.
        for (int e = 0, n = 1 + static_cast<int>(random() % 4); e < n && !bytes.empty(); ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 3) {
                case 0:
                    bytes[at] = static_cast<char>(random());
                    break;
                case 1:
                    // May ask for more bytes than remain after `at`; erase then stops at the end
                    // of the string.
                    bytes.erase(at, 1 + random() % 3);
                    break;
                default:
                    bytes.insert(at, 1, static_cast<char>(random()));
                    break;
            }
        }
        (void)specialize_openvino_bytes(bytes, "p.bin");
        (void)specialize_openvino_bytes(bytes, "v.bin");
    }
}

// One table feeds all three models, since run_model picks the inputs a model declares by name. The
// values agree with each other: `stau` repeats 1, 2 and 3 for two, three and two places, in
// proportion to the 0.02, 0.03 and 0.02 of `muon`, and `photon` holds the matching `tau` value
// over the same places.
std::map<std::string, test::Feed> phrase_feeds() {
    return {
        {"electron", {{1, 3}, {30, 12, 20}}},
        {"muon", {{1, 3}, {0.02, 0.03, 0.02}}},
        {"tau", {{1, 3}, {0.0, 220.0, 440.0}}},
        {"selectron", {{1, 3}, {0, 1, 0}}},
        {"smuon", {{1, 3}, {0, 0, 1}}},
        {"stau", {{1, 7}, {1, 1, 2, 2, 2, 3, 3}}},
        {"photon", {{1, 7}, {0, 0, 220, 220, 220, 440, 440}}},
        {"input", {{1, 7, 101}, std::vector<double>(std::size_t{7} * 101, 0.25)}},
    };
}

TEST(OpenvinoPatch, SpecialisedModelsComputeTheSame) {
    ASSERT_TRUE(test::initialize_real_runtime());
    test::ScratchFolder dir;
    struct Case {
        fs::path source;
        std::string file;
        std::string output;
    };
    const std::vector<Case> cases = {
        {kVoices / "variants" / "pitch_if.bin", "p.bin", "photon"},
        {kVoices / "variants" / "melspec_if.bin", "s.bin", "higgs"},
        {kVoices / "basic" / "v.bin", "v.bin", "output"},
    };
    const auto feeds = phrase_feeds();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.filename().string());
        const fs::path target = dir / c.file;
        // The file name argument decides the rewrite, so a source called pitch_if.bin is treated
        // as p.bin.
        ASSERT_TRUE(specialize_openvino_model(c.source, target, c.file));
        // Shows that the rewrite changed the model; without this, equal results could come from an
        // identical copy.
        EXPECT_NE(read_all(target), read_all(c.source));
        auto run = [&](const fs::path& path) {
            test::Output out;
            // The pitch model is loaded with the same seed for both runs, as the exact comparison
            // of values below needs.
            auto session =
                c.file == "p.bin"
                    ? load_seeded_pitch_session(path, 5, LoadOptions(1, ComputeProvider::Cpu))
                    : load_session_with_options("melspec", path, 1, ComputeProvider::Cpu,
                                                std::nullopt);
            // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function
            // that returns a value; the `if` then guards the run.
            EXPECT_TRUE(session.has_value()) << session.error().display();
            if (session) {
                EXPECT_TRUE(test::run_model(*session, feeds, c.output, out));
            }
            return out;
        };
        const test::Output original = run(c.source);
        const test::Output specialised = run(target);
        // A failed run returns an empty output, and two empty outputs would compare as equal.
        EXPECT_FALSE(original.values.empty());
        EXPECT_EQ(specialised.shape, original.shape);
        EXPECT_EQ(specialised.values, original.values);
    }
}

// Directory order is unspecified, so the names are sorted. Every entry is listed, which lets a
// comparison with a single name reveal a leftover temporary file.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OpenvinoPatch, WritingTheCopy) {
    test::ScratchFolder dir;
    // Plain text will do as a model here: t.bin is copied without being parsed, so only the
    // writing is under test.
    test::write_file(dir / "t.bin", "timing bytes");
    // A missing chain of folders is created.
    const fs::path deep = dir / "a" / "b" / "openvino" / "t.bin";
    ASSERT_TRUE(specialize_openvino_model(dir / "t.bin", deep, "t.bin"));
    EXPECT_EQ(read_all(deep), "timing bytes");
    EXPECT_EQ(folder_names(deep.parent_path()), std::vector<std::string>{"t.bin"});

    // The rename cannot replace a folder: the failure leaves no sibling.
    fs::create_directories(dir / "out" / "t.bin" / "inside");
    auto blocked = specialize_openvino_model(dir / "t.bin", dir / "out" / "t.bin", "t.bin");
    ASSERT_FALSE(blocked.has_value());
    const auto* load = blocked.error().get_if<error::ModelLoad>();
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->stage, "openvino-patcher");
    EXPECT_TRUE(load->message.starts_with("write specialized model: ")) << load->message;
    EXPECT_EQ(folder_names(dir / "out"), std::vector<std::string>{"t.bin"});
    EXPECT_TRUE(fs::is_directory(dir / "out" / "t.bin"));

    // A parent that is a file cannot become a folder.
    auto no_folder =
        specialize_openvino_model(dir / "t.bin", dir / "t.bin" / "x" / "t.bin", "t.bin");
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_TRUE(
        no_folder.error().get_if<error::ModelLoad>()->message.starts_with("create directory: "));

    // The source is read before the target's folder is made. The error therefore carries the
    // source path, and the folder `o` must not appear.
    auto missing = specialize_openvino_model(dir / "nothing.bin", dir / "o" / "t.bin", "t.bin");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(),
              error::Error(error::ModelLoad{"openvino-patcher", dir / "nothing.bin",
                                            "read source model: No such file or directory"}));
    EXPECT_FALSE(fs::exists(dir / "o"));
}

TEST(OpenvinoPatch, ConcurrentSpecialisationsLeaveOneCopy) {
    test::ScratchFolder dir;
    const std::string source = read_all(kVoices / "basic" / "v.bin");
    test::write_file(dir / "v.bin", source);
    // The rewrite works on bytes alone and gives the same result each time, so it can serve as the
    // expected content whichever thread finishes last.
    auto expected = specialize_openvino_bytes(source, "v.bin");
    ASSERT_TRUE(expected.has_value());
    std::vector<std::thread> workers;
    workers.reserve(8);
    // All eight aim at the same target, whose folder does not exist yet. Each call must succeed
    // even when another has created the folder or the copy first.
    for (int i = 0; i < 8; ++i) {
        workers.emplace_back([&] {
            EXPECT_TRUE(
                specialize_openvino_model(dir / "v.bin", dir / "openvino" / "v.bin", "v.bin"));
        });
    }
    // The folder may be inspected only after every writer is done, or a temporary file still in
    // use could be listed.
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_EQ(folder_names(dir / "openvino"), std::vector<std::string>{"v.bin"});
    EXPECT_EQ(read_all(dir / "openvino" / "v.bin"), *expected);
}

TEST(ModelPath, OpenvinoCopyIsWrittenOnFirstUse) {
    test::ScratchFolder dir;
    const std::string source = read_all(kVoices / "basic" / "v.bin");
    test::write_file(dir / "v.bin", source);
    auto path = model_path(dir.path(), "vocoder", "v.bin", ComputeProvider::OpenVinoGpu);
    ASSERT_TRUE(path.has_value()) << path.error().display();
    EXPECT_EQ(*path, dir / "openvino" / "v.bin");
    EXPECT_EQ(read_all(*path), *specialize_openvino_bytes(source, "v.bin"));
    // The plain file must survive unchanged, since providers other than OpenVINO go on using it.
    EXPECT_EQ(read_all(dir / "v.bin"), source);

    // A plain file that does not parse cannot be specialised.
    test::write_file(dir / "s.bin", "\x0B");
    auto broken = model_path(dir.path(), "melspec", "s.bin", ComputeProvider::OpenVinoCpu);
    ASSERT_FALSE(broken.has_value());
    // The rewriter's own error is replaced, so the caller sees a ModelLoad here and not the parse
    // failure.
    EXPECT_TRUE(broken.error().is<error::ModelLoad>());
    // A leftover file would be returned as a finished copy by the next call, which checks only
    // that it exists.
    EXPECT_FALSE(fs::exists(dir / "openvino" / "s.bin"));
}

}  // namespace
}  // namespace quorvantel::onnx
