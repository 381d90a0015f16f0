/*
 * Remembers the outputs of model runs so that a run with identical inputs can be answered from
 * memory. run_memo_key hashes the model identity, the inputs and the output names into a digest,
 * memo_outputs copies a run's results out of the runtime, and runtime_values turns such a copy
 * back into runtime tensors. RunMemo keeps the copies under their digests, bounded by a byte
 * budget, and evicts the least recently used first. Tensors that cannot be read as plain bytes in
 * processor memory give no key and no copy. One mutex guards the list, the index and the counters.
 */
#include "quorvantel/onnx/run_memo.hpp"

#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "ort_status.hpp"
#include "quorvantel/onnx/tensors.hpp"

namespace quorvantel::onnx {

namespace vb = velmora::base;

namespace {

// Releases the runtime's shape object on every return path. Copying is deleted because two owners
// would release it twice.
struct ShapeInfo {
    OrtTensorTypeAndShapeInfo* info = nullptr;
    ShapeInfo() = default;
    ShapeInfo(const ShapeInfo&) = delete;
    ShapeInfo& operator=(const ShapeInfo&) = delete;
    ~ShapeInfo() {
        if (info != nullptr) {
            detail::api().ReleaseTensorTypeAndShapeInfo(info);
        }
    }
};

// A tensor's element type, shape and bytes in processor memory, as seen in
// place.
struct TensorBytes {
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::vector<std::int64_t> shape;
    // Borrowed from the OrtValue, so it must not be used after that value is gone.
    std::span<const std::byte> bytes;
};

// Accepts tensors on the processor and also those of another device whose memory type marks them
// as processor input or output. A failed query counts as not readable.
bool readable_by_processor(const OrtApi& api, const OrtValue* value) {
    const OrtMemoryInfo* memory = nullptr;
    if (OrtStatus* s = api.GetTensorMemoryInfo(value, &memory)) {
        api.ReleaseStatus(s);
        return false;
    }
    OrtMemoryInfoDeviceType device = OrtMemoryInfoDeviceType_CPU;
    api.MemoryInfoGetDeviceType(memory, &device);
    OrtMemType mem_type = OrtMemTypeDefault;
    if (OrtStatus* s = api.MemoryInfoGetMemType(memory, &mem_type)) {
        api.ReleaseStatus(s);
        return false;
    }
    return device == OrtMemoryInfoDeviceType_CPU || mem_type == OrtMemTypeCPUInput ||
           mem_type == OrtMemTypeCPUOutput;
}

// Returns nullopt for a null value, a non-tensor, memory the processor cannot read, an element
// type without a fixed size, or a failed runtime call. A failed call's status is released here, so
// callers see only that there is no result.
std::optional<TensorBytes> tensor_bytes(const OrtValue* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    const OrtApi& api = detail::api();
    auto failed = [&](OrtStatus* s) {
        api.ReleaseStatus(s);
        return std::nullopt;
    };
    int is_tensor = 0;
    if (OrtStatus* s = api.IsTensor(value, &is_tensor)) {
        return failed(s);
    }
    if (is_tensor == 0 || !readable_by_processor(api, value)) {
        return std::nullopt;
    }
    ShapeInfo info;
    if (OrtStatus* s = api.GetTensorTypeAndShape(value, &info.info)) {
        return failed(s);
    }
    TensorBytes out;
    if (OrtStatus* s = api.GetTensorElementType(info.info, &out.element)) {
        return failed(s);
    }
    const std::optional<std::size_t> size = element_bytes(out.element);
    if (!size) {
        return std::nullopt;
    }
    std::size_t rank = 0;
    if (OrtStatus* s = api.GetDimensionsCount(info.info, &rank)) {
        return failed(s);
    }
    out.shape.resize(rank);
    if (OrtStatus* s = api.GetDimensions(info.info, out.shape.data(), rank)) {
        return failed(s);
    }
    std::size_t count = 0;
    if (OrtStatus* s = api.GetTensorShapeElementCount(info.info, &count)) {
        return failed(s);
    }
    std::size_t length = 0;
    // The byte length is count times element size, so 3 x 4 floats give 12 * 4 = 48. A product
    // that does not fit in size_t is refused instead of wrapping to a short span.
    if (__builtin_mul_overflow(count, *size, &length)) {
        return std::nullopt;
    }
    void* data = nullptr;
    // The C API hands out a mutable pointer only for a non-const value. The cast serves that
    // signature, and the data is exposed as const bytes.
    if (OrtStatus* s = api.GetTensorMutableData(const_cast<OrtValue*>(value), &data)) {
        return failed(s);
    }
    // A null pointer is acceptable only for a tensor with no bytes.
    if (data == nullptr && length != 0) {
        return std::nullopt;
    }
    out.bytes = std::span<const std::byte>(static_cast<const std::byte*>(data), length);
    return out;
}

// Hashes a fixed eight bytes, lowest first, whatever the machine's byte order: 258 becomes 02 01
// followed by six zeros.
void update_u64(vb::Blake3Hasher& hasher, std::uint64_t value) {
    std::array<std::byte, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFFU);
    }
    hasher.update(bytes);
}

// Counts the digest, the tensor structures, their dimensions and their data. List and index
// overhead is not included, so the budget is an estimate of the memory used.
std::size_t entry_bytes(const MemoOutputs& outputs) {
    std::size_t total = sizeof(vb::Digest32);
    for (const MemoTensor& tensor : outputs) {
        total +=
            sizeof(MemoTensor) + tensor.shape.size() * sizeof(std::int64_t) + tensor.bytes.size();
    }
    return total;
}

}  // namespace

// Types outside this list, such as strings, have no fixed element size and give nullopt, which
// keeps their tensors out of the memo.
std::optional<std::size_t> element_bytes(ONNXTensorElementDataType element) {
    switch (element) {
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
            return 1;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16:
            return 2;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32:
            return 4;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64:
            return 8;
        default:
            return std::nullopt;
    }
}

// Two runs share a key only when the model identity, input names, types, shapes, bytes and
// requested outputs all agree in order. nullopt means that the run cannot be memoized.
std::optional<vb::Digest32> run_memo_key(std::string_view model_identity,
                                         std::span<const char* const> input_names,
                                         std::span<const Value> inputs,
                                         std::span<const char* const> output_names) {
    // Only complete name and value pairs are hashed; surplus names or values are ignored.
    const std::size_t count =
        input_names.size() < inputs.size() ? input_names.size() : inputs.size();
    vb::Blake3Hasher hasher;
    hasher.update_nul_terminated("quorvantel run memo 1");
    hasher.update_nul_terminated(model_identity);
    update_u64(hasher, count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<TensorBytes> tensor = tensor_bytes(inputs[i].get());
        if (!tensor || input_names[i] == nullptr) {
            return std::nullopt;
        }
        hasher.update_nul_terminated(input_names[i]);
        update_u64(hasher, static_cast<std::uint64_t>(tensor->element));
        // Each variable-length part is preceded by its length, so that bytes cannot shift between
        // neighbouring parts and yield the same stream for different inputs.
        update_u64(hasher, tensor->shape.size());
        for (const std::int64_t d : tensor->shape) {
            update_u64(hasher, static_cast<std::uint64_t>(d));
        }
        update_u64(hasher, tensor->bytes.size());
        hasher.update(tensor->bytes);
    }
    update_u64(hasher, output_names.size());
    for (const char* name : output_names) {
        if (name == nullptr) {
            return std::nullopt;
        }
        hasher.update_nul_terminated(name);
    }
    return hasher.finish();
}

// Copies all outputs or none: one tensor that cannot be read discards the whole set. The copies no
// longer depend on the runtime's values.
std::optional<MemoOutputs> memo_outputs(std::span<const Value> outputs) {
    MemoOutputs kept;
    kept.reserve(outputs.size());
    for (const Value& output : outputs) {
        std::optional<TensorBytes> tensor = tensor_bytes(output.get());
        if (!tensor) {
            return std::nullopt;
        }
        kept.push_back(
            MemoTensor{tensor->element, std::move(tensor->shape),
                       std::vector<std::byte>(tensor->bytes.begin(), tensor->bytes.end())});
    }
    return kept;
}

std::optional<std::vector<Value>> runtime_values(const MemoOutputs& outputs) {
    const OrtApi& api = detail::api();
    OrtAllocator* allocator = nullptr;
    if (OrtStatus* s = api.GetAllocatorWithDefaultOptions(&allocator)) {
        api.ReleaseStatus(s);
        return std::nullopt;
    }
    std::vector<Value> values;
    values.reserve(outputs.size());
    for (const MemoTensor& tensor : outputs) {
        OrtValue* raw = nullptr;
        // The allocator provides memory for this shape and element type, which matches the stored
        // byte count because memo_outputs took both from the same tensor.
        if (OrtStatus* s = api.CreateTensorAsOrtValue(allocator, tensor.shape.data(),
                                                      tensor.shape.size(), tensor.element, &raw)) {
            api.ReleaseStatus(s);
            return std::nullopt;
        }
        // Ownership passes to Value before the next call that can fail, so the early return below
        // needs no separate release.
        Value value(raw);
        void* data = nullptr;
        if (OrtStatus* s = api.GetTensorMutableData(raw, &data)) {
            api.ReleaseStatus(s);
            return std::nullopt;
        }
        if (!tensor.bytes.empty()) {
            std::memcpy(data, tensor.bytes.data(), tensor.bytes.size());
        }
        values.push_back(std::move(value));
    }
    return values;
}

std::size_t RunMemo::DigestHash::operator()(const vb::Digest32& digest) const {
    std::uint64_t head = 0;
    // BLAKE3 output is evenly spread, so its first eight bytes already make a good hash. Full
    // digests are still compared by the index.
    std::memcpy(&head, digest.data(), sizeof(head));
    return static_cast<std::size_t>(head);
}

RunMemo::RunMemo(std::size_t capacity_bytes) : capacity_(capacity_bytes) {}

std::shared_ptr<const MemoOutputs> RunMemo::find(const vb::Digest32& key) {
    const std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) {
        ++stats_.misses;
        return nullptr;
    }
    // Moves the entry to the front as the most recently used. splice relinks the node without
    // copying, so the iterator held in the index stays valid.
    order_.splice(order_.begin(), order_, found->second);
    ++stats_.hits;
    // Callers share ownership, so the outputs stay alive even if the entry is evicted while they
    // are in use.
    return found->second->outputs;
}

void RunMemo::insert(const vb::Digest32& key, MemoOutputs outputs) {
    // The size is taken before `outputs` is moved from, and the shared copy is made before the
    // lock to keep the locked section short.
    const std::size_t bytes = entry_bytes(outputs);
    auto kept = std::make_shared<const MemoOutputs>(std::move(outputs));
    const std::lock_guard lock(mutex_);
    // An entry with the same key is dropped first, so its bytes are not counted twice. This
    // happens even when the new outputs turn out to be too large to keep.
    if (const auto found = index_.find(key); found != index_.end()) {
        drop(found->second);
    }
    if (bytes > capacity_) {
        return;
    }
    // Evicts from the back until the new entry fits. With a capacity of 100, 90 in use and 20 to
    // add, dropping a 30-byte entry leaves 60, and 80 then fits. The check above ensures that an
    // emptied list has room.
    while (!order_.empty() && stats_.bytes + bytes > capacity_) {
        drop(std::prev(order_.end()));
    }
    order_.push_front(Entry{key, std::move(kept), bytes});
    index_.emplace(key, order_.begin());
    stats_.bytes += bytes;
    stats_.entries = order_.size();
}

// Must be called with the mutex held. The index entry goes first because the key is read from the
// list node, which the second erase destroys.
void RunMemo::drop(Order::iterator entry) {
    stats_.bytes -= entry->bytes;
    index_.erase(entry->key);
    order_.erase(entry);
    stats_.entries = order_.size();
}

RunMemo::Stats RunMemo::stats() const {
    const std::lock_guard lock(mutex_);
    return stats_;
}

}  // namespace quorvantel::onnx
