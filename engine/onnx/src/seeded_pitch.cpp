/*
 * Makes the random nodes of the pitch model repeatable by writing a fixed seed into the model's
 * bytes before a session is made from them. seed_pitch_model walks the protobuf message from model
 * to graph to node, copies what it does not change, and adds a seed attribute to each random node
 * it finds there. load_seeded_pitch_session reads the file, passes it through that step and builds
 * the session from the result in memory, so the file on disk is left unchanged. The runtime must
 * already be initialised.
 */
#include "quorvantel/onnx/seeded_pitch.hpp"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <chrono>
#include <limits>

#include "ort_status.hpp"
#include "quorvantel/onnx/ort_error.hpp"
#include "quorvantel/onnx/protobuf.hpp"
#include "quorvantel/onnx/runtime.hpp"
#include "quorvantel/progress/observer.hpp"
#include "spliced_bytes.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::onnx {

namespace fs = std::filesystem;
namespace log = velmora::base;

namespace {

constexpr std::string_view kTarget = "quorvantel::onnx";

// Protobuf field numbers from the ONNX schema, each valid only inside its own message: the same
// number 1 means a node within a graph and a name within an attribute.
constexpr std::uint64_t kModelGraph = 7;
constexpr std::uint64_t kGraphNode = 1;
constexpr std::uint64_t kNodeOpType = 4;
constexpr std::uint64_t kNodeAttribute = 5;
constexpr std::uint64_t kAttributeName = 1;

// Matches the operator type exactly, including case.
bool is_random_op(std::string_view op) {
    return op == "RandomNormal" || op == "RandomUniform" || op == "RandomNormalLike" ||
           op == "RandomUniformLike";
}

error::Error pitch_contract(std::string message) {
    return error::ModelContract{"pitch", std::move(message)};
}

// The AttributeProto payload: name "seed", f = seed, type FLOAT.
std::string seed_attribute(std::uint32_t seed) {
    // The conversion rounds to nearest, ties to even.
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(seed));
    std::string payload = {0x0A, 0x04, 's', 'e', 'e', 'd', 0x15};
    // Protobuf stores a 32-bit float with the low byte first, whatever the machine's own order.
    // Seed 1 is 1.0f, bits 0x3F800000, and is written as 00 00 80 3F.
    for (int i = 0; i < 4; ++i) {
        payload.push_back(static_cast<char>((bits >> (8 * i)) & 0xFFU));
    }
    payload += {static_cast<char>(0xA0), 0x01, 0x01};
    return payload;
}

// The first length-delimited field `number` of a message, or nullopt.
std::optional<std::string_view> first_bytes_field(std::string_view message,
                                                  const std::vector<ProtobufField>& fields,
                                                  std::uint64_t number) {
    for (const ProtobufField& f : fields) {
        // Wire type 2 is the length-delimited form. A field with the right number but another wire
        // type is skipped, since it has no such payload.
        if (f.number == number && f.wire_type == 2) {
            return field_payload(message, f);
        }
    }
    return std::nullopt;
}

}  // namespace

// Rebuilds the model with the seed added. Fields are written in the order they were read, and a
// changed node needs new lengths at each level around it, so the node is finished first, then the
// graph, then the model. A parse failure in the model, the graph or a node ends the whole call,
// and so does a model without random nodes.
std::expected<std::string, error::Error> seed_pitch_model(std::string_view model,
                                                          std::uint32_t seed) {
    auto fields = protobuf_fields(model);
    if (!fields) {
        return std::unexpected(std::move(fields.error()));
    }
    const std::string attribute = seed_attribute(seed);
    SplicedBytes out;
    std::uint64_t seeded = 0;
    for (const ProtobufField& field : *fields) {
        if (field.number != kModelGraph || field.wire_type != 2) {
            // Copies the field with its tag and length, so fields this code does not know pass
            // through unchanged.
            out.append(field_bytes(model, field));
            continue;
        }
        const std::string_view graph = field_payload(model, field);
        auto graph_fields = protobuf_fields(graph);
        if (!graph_fields) {
            return std::unexpected(std::move(graph_fields.error()));
        }
        SplicedBytes graph_out;
        for (const ProtobufField& gf : *graph_fields) {
            if (gf.number != kGraphNode || gf.wire_type != 2) {
                graph_out.append(field_bytes(graph, gf));
                continue;
            }
            const std::string_view node = field_payload(graph, gf);
            auto node_fields = protobuf_fields(node);
            if (!node_fields) {
                return std::unexpected(std::move(node_fields.error()));
            }
            auto op = first_bytes_field(node, *node_fields, kNodeOpType);
            // A node without an operator type is treated like one that is not random and keeps its
            // content.
            if (!op || !is_random_op(*op)) {
                graph_out.append_length_field(kGraphNode, node);
                continue;
            }
            for (const ProtobufField& nf : *node_fields) {
                if (nf.number != kNodeAttribute || nf.wire_type != 2) {
                    continue;
                }
                const std::string_view attr = field_payload(node, nf);
                auto attr_fields = protobuf_fields(attr);
                if (!attr_fields) {
                    continue;  // an attribute that does not parse is left alone
                }
                auto name = first_bytes_field(attr, *attr_fields, kAttributeName);
                // A seed already in the model is refused, not replaced: adding a second attribute
                // of the same name would leave the node ambiguous.
                if (name && *name == "seed") {
                    return std::unexpected(
                        pitch_contract("cannot override an existing ONNX random-node seed"));
                }
            }
            SplicedBytes seeded_node;
            seeded_node.append(node);
            // A repeated protobuf field may be continued at the end of its message, so appending
            // adds one more attribute without disturbing those already there.
            seeded_node.append_length_field(kNodeAttribute, attribute);
            graph_out.append_length_field(kGraphNode, seeded_node);
            // The count is only compared with zero afterwards; stopping at the maximum keeps it
            // from wrapping round to a false "none found".
            if (seeded < std::numeric_limits<std::uint64_t>::max()) {
                ++seeded;
            }
        }
        out.append_length_field(kModelGraph, graph_out);
    }
    // Without a random node the seed would have no effect, so the call fails and the caller is not
    // left believing the results are seeded.
    if (seeded == 0) {
        return std::unexpected(pitch_contract("cannot seed p.bin: no random ONNX node was found"));
    }
    return out.str();
}

// Follows the same steps as load_session_with_options, but the model is read and changed first, so
// read and seeding failures are reported before any session option is created.
std::expected<Session, error::Error> load_seeded_pitch_session(const fs::path& path,
                                                               std::uint32_t seed,
                                                               const LoadOptions& options) {
    const ComputeProvider provider = options.provider_for("pitch");
    const log::EnteredLogSpan span("onnx.session_load",
                                   {{"stage", std::string_view("pitch")},
                                    {"model_path", velmora::base::path_text(path)},
                                    {"seed", static_cast<std::uint64_t>(seed)},
                                    {"intra_threads", options.threads},
                                    {"provider", diagnostic_name(provider)}});
    // The measured time includes reading and seeding the file, not just creating the session.
    const auto start = std::chrono::steady_clock::now();
    log::log_event(log::LogLevel::Info, kTarget, "seeded ONNX session load started");
    auto bytes = velmora::base::read_file(path);
    if (!bytes) {
        return std::unexpected(error::ModelLoad{
            "pitch", path, fmt::format("read model: {}", bytes.error().cause.message())});
    }
    auto model = seed_pitch_model(*bytes, seed);
    if (!model) {
        return std::unexpected(std::move(model.error()));
    }
    auto builder =
        session_builder("pitch", path, options.threads, provider, options.openvino_cache_dir);
    if (!builder) {
        return std::unexpected(std::move(builder.error()));
    }
    if (auto applied =
            apply_session_settings(*builder, "pitch", path, options.threads, options.on_caller);
        !applied) {
        return std::unexpected(std::move(applied.error()));
    }
    // The dereference relies on session_builder having succeeded above: it fails when there is no
    // runtime, and a published runtime is not withdrawn.
    const Runtime& runtime = *current_runtime();
    OrtSession* session = nullptr;
    // Takes the model from memory because the seeded version exists in no file.
    if (OrtStatus* status = runtime.api->CreateSessionFromArray(
            runtime.env, model->data(), model->size(), builder->get(), &session)) {
        return std::unexpected(model_load_error("pitch", path, status, std::move(*builder)));
    }
    Session loaded(session);
    log::log_event(log::LogLevel::Info, kTarget, "seeded ONNX session load completed",
                   {{"model_bytes", static_cast<std::uint64_t>(bytes->size())},
                    {"elapsed_ms", progress::elapsed_ms_since(start)}});
    return loaded;
}

}  // namespace quorvantel::onnx
