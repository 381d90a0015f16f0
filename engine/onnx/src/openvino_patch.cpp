/*
 * Rewrites ONNX models for OpenVINO by splicing protobuf bytes instead of decoding the whole
 * model. specialize_openvino_model reads the source, lets specialize_openvino_bytes pick a rewrite
 * by file name, and publishes the result through a temporary file and a rename. In rewrite, p.bin
 * and s.bin have usable If nodes replaced by the first node of their then branch, while v.bin
 * gains an axes input on its matching Squeeze node and a tensor to feed it. Fields that need no
 * change are copied byte for byte. The views gathered on the way point into the model bytes, which
 * must outlive the rewrite.
 */
#include "quorvantel/onnx/openvino_patch.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "quorvantel/onnx/protobuf.hpp"
#include "spliced_bytes.hpp"
#include "velmora/base/fd_write.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/unicode.hpp"

namespace quorvantel::onnx {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStage = "openvino-patcher";
// Names both the input added to the Squeeze node and the tensor that supplies it. ONNX ties the
// two together by this string alone, so both places must use the same constant.
constexpr std::string_view kAxesName = "quorvantel.openvino.vocoder_output_axes";

using Fields = std::vector<ProtobufField>;

// Passes over a field with the right number but another wire type. The result is a view into
// `message`, not a copy.
std::optional<std::string_view> first_payload(std::string_view message, const Fields& fields,
                                              std::uint64_t number) {
    for (const ProtobufField& f : fields) {
        if (f.number == number && f.wire_type == 2) {
            return field_payload(message, f);
        }
    }
    return std::nullopt;
}

bool has_payload(std::string_view message, const Fields& fields, std::uint64_t number,
                 std::string_view text) {
    for (const ProtobufField& f : fields) {
        if (f.number == number && f.wire_type == 2 && field_payload(message, f) == text) {
            return true;
        }
    }
    return false;
}

// The model with every graph field replaced by `graph`.
std::string with_graph(std::string_view model, const Fields& fields, const SplicedBytes& graph) {
    SplicedBytes out;
    for (const ProtobufField& f : fields) {
        // Field 7 of an ONNX model is its graph. The other fields keep their bytes and their
        // order.
        if (f.number == 7 && f.wire_type == 2) {
            out.append_length_field(7, graph);
        } else {
            out.append(field_bytes(model, f));
        }
    }
    return out.str();
}

// The replacement of an If node, or nullopt when it has no usable branch.
std::expected<std::optional<std::string>, error::Error> batch_one_node(
    std::string_view node, const Fields& node_fields, std::vector<std::string_view>& initializers) {
    // The outer graph refers to the If node's results by these names, so the replacement must
    // produce the same names in the same order.
    std::vector<std::string_view> outputs;
    for (const ProtobufField& f : node_fields) {
        if (f.number == 2 && f.wire_type == 2) {
            outputs.push_back(field_payload(node, f));
        }
    }
    const std::string name =
        velmora::base::lossy_utf8(first_payload(node, node_fields, 3).value_or("If"));
    std::optional<std::string_view> branch;
    for (const ProtobufField& f : node_fields) {
        if (f.number != 5 || f.wire_type != 2) {
            continue;
        }
        const std::string_view attr = field_payload(node, f);
        auto attr_fields = protobuf_fields(attr);
        // An attribute that cannot be parsed is skipped here, whereas broken bytes further down
        // the chosen branch fail the whole rewrite.
        if (!attr_fields) {
            continue;
        }
        if (first_payload(attr, *attr_fields, 1) ==
            std::optional<std::string_view>("then_branch")) {
            branch = attr;
            break;
        }
    }
    if (!branch) {
        return std::nullopt;
    }
    auto branch_fields = protobuf_fields(*branch);
    if (!branch_fields) {
        return std::unexpected(std::move(branch_fields.error()));
    }
    // The path down is attribute field 6, the subgraph, and then graph field 1, its first node. A
    // missing step gives nullopt, and the caller then keeps the If node as it was.
    auto sub = first_payload(*branch, *branch_fields, 6);
    if (!sub) {
        return std::nullopt;
    }
    auto sub_fields = protobuf_fields(*sub);
    if (!sub_fields) {
        return std::unexpected(std::move(sub_fields.error()));
    }
    auto first = first_payload(*sub, *sub_fields, 1);
    if (!first) {
        return std::nullopt;
    }
    // The branch's node may read constants stored in the subgraph, which disappears with the If
    // node. They are collected for the outer graph only after the last nullopt return, so an If
    // node that is kept adds nothing to the list.
    for (const ProtobufField& f : *sub_fields) {
        if (f.number == 5 && f.wire_type == 2) {
            initializers.push_back(field_payload(*sub, f));
        }
    }
    auto first_fields = protobuf_fields(*first);
    if (!first_fields) {
        return std::unexpected(std::move(first_fields.error()));
    }
    std::string out;
    for (const ProtobufField& f : *first_fields) {
        // Output names and node name are left out here because the If node's own outputs and a
        // derived name are appended below. Inputs, operator type and attributes stay as they are
        // in the branch.
        if (f.number != 2 && f.number != 3) {
            out.append(field_bytes(*first, f));
        }
    }
    for (std::string_view output : outputs) {
        append_length_field(out, 2, output);
    }
    // A node named "If_3" becomes "If_3/openvino_batch_one", and one without a name becomes
    // "If/openvino_batch_one".
    append_length_field(out, 3, name + "/openvino_batch_one");
    return out;
}

// Walks the graph's fields in order and rebuilds only the nodes that need it, then appends the
// extra initializers and puts the new graph back into the model. A model without a graph, or with
// a node that cannot be parsed, is an error rather than a partial result.
std::expected<std::string, error::Error> rewrite(std::string_view model, bool vocoder) {
    auto fields = protobuf_fields(model);
    if (!fields) {
        return std::unexpected(std::move(fields.error()));
    }
    auto graph = first_payload(model, *fields, 7);
    if (!graph) {
        return std::unexpected(invalid_protobuf());
    }
    auto graph_fields = protobuf_fields(*graph);
    if (!graph_fields) {
        return std::unexpected(std::move(graph_fields.error()));
    }
    SplicedBytes out;
    std::vector<std::string_view> initializers;
    for (const ProtobufField& gf : *graph_fields) {
        if (gf.number != 1 || gf.wire_type != 2) {
            out.append(field_bytes(*graph, gf));
            continue;
        }
        const std::string_view node = field_payload(*graph, gf);
        auto node_fields = protobuf_fields(node);
        if (!node_fields) {
            return std::unexpected(std::move(node_fields.error()));
        }
        if (vocoder) {
            // Operator type and node name must both match, so other Squeeze nodes stay as they
            // are. If nodes are not rewritten in this mode.
            if (has_payload(node, *node_fields, 4, "Squeeze") &&
                has_payload(node, *node_fields, 3, "/Squeeze")) {
                SplicedBytes grown;
                grown.append(node);
                // Node field 1 is the repeated input list. An entry appended at the end of the
                // node becomes its last input, after the ones already there.
                grown.append_length_field(1, kAxesName);
                out.append_length_field(1, grown);
            } else {
                out.append(field_bytes(*graph, gf));
            }
            continue;
        }
        if (!has_payload(node, *node_fields, 4, "If")) {
            out.append(field_bytes(*graph, gf));
            continue;
        }
        auto replacement = batch_one_node(node, *node_fields, initializers);
        if (!replacement) {
            return std::unexpected(std::move(replacement.error()));
        }
        if (*replacement) {
            SplicedBytes node_out;
            // The replacement string dies at the end of this iteration, before `out` is turned
            // into a string, so its bytes go in through append_copy. The other pieces come from
            // the model, which lives longer.
            node_out.append_copy(**replacement);
            out.append_length_field(1, node_out);
        } else {
            out.append(field_bytes(*graph, gf));
        }
    }
    // Graph field 5 is the repeated initializer list. Protobuf readers collect repeated entries
    // wherever they stand in a message, so these can follow the nodes and still join the existing
    // ones.
    for (std::string_view init : initializers) {
        out.append_length_field(5, init);
    }
    if (vocoder) {
        static constexpr char kAxesTensor[] = {0x08, 0x02, 0x10, 0x07, 0x3A, 0x02, 0x00, 0x01};
        SplicedBytes tensor;
        tensor.append(std::string_view(kAxesTensor, sizeof kAxesTensor));
        tensor.append_length_field(8, kAxesName);
        out.append_length_field(5, tensor);
    }
    return with_graph(model, *fields, out);
}

error::Error patcher_error(const fs::path& path, std::string_view what, std::error_code ec) {
    return error::ModelLoad{kStage, path, fmt::format("{}: {}", what, ec.message())};
}

// Creates the file, writes it and flushes it to disk before reporting success. O_EXCL makes an
// existing path an error, so a file of another writer is never overwritten here.
std::expected<void, std::error_code> write_all_synced(const fs::path& path,
                                                      std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    if (auto written = velmora::base::write_all(fd, bytes); !written) {
        ::close(fd);
        return std::unexpected(written.error());
    }
    if (::fsync(fd) != 0) {
        // errno is saved before close, which may change it.
        const std::error_code ec(errno, std::generic_category());
        ::close(fd);
        return std::unexpected(ec);
    }
    if (::close(fd) != 0) {
        return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    return {};
}

}  // namespace

// Matches the bare file name exactly. With any other name the bytes come back as an unchanged copy
// and are not parsed at all.
std::expected<std::string, error::Error> specialize_openvino_bytes(std::string_view model,
                                                                   std::string_view file) {
    if (file == "p.bin" || file == "s.bin") {
        return rewrite(model, false);
    }
    if (file == "v.bin") {
        return rewrite(model, true);
    }
    return std::string(model);
}

std::expected<void, error::Error> specialize_openvino_model(const fs::path& source,
                                                            const fs::path& target,
                                                            std::string_view file) {
    auto bytes = velmora::base::read_file(source);
    if (!bytes) {
        return std::unexpected(patcher_error(source, "read source model", bytes.error().cause));
    }
    // The rewrite finishes in memory before the file system is touched, so a model that cannot be
    // parsed leaves no directory or partial file behind.
    auto specialised = specialize_openvino_bytes(*bytes, file);
    if (!specialised) {
        return std::unexpected(std::move(specialised.error()));
    }
    if (target.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            return std::unexpected(patcher_error(target.parent_path(), "create directory", ec));
        }
    }
    // A unique sibling per writer: two processes or threads specialising at
    // once each rename a complete file over the target.
    static std::atomic<std::uint64_t> counter{0};
    // The process id separates processes and the counter separates calls within one process, for
    // example "p.bin.part.4242.0" and then "p.bin.part.4242.1". Being in the target's directory
    // keeps the rename from crossing into another directory.
    fs::path part = target;
    part += fmt::format(".part.{}.{}", ::getpid(), counter.fetch_add(1));
    if (auto written = write_all_synced(part, *specialised); !written) {
        // The cleanup has its own error code, so that a failed removal cannot hide the write error
        // that is returned.
        std::error_code ignored;
        fs::remove(part, ignored);
        return std::unexpected(patcher_error(target, "write specialized model", written.error()));
    }
    std::error_code ec;
    // The data was already synced, so the target name switches to a complete file in one step and
    // replaces an older one if present.
    fs::rename(part, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(part, ignored);
        return std::unexpected(patcher_error(target, "write specialized model", ec));
    }
    return {};
}

}  // namespace quorvantel::onnx
