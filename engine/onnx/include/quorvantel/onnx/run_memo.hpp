#pragma once

// The run memo: the outputs of earlier model runs, kept in memory by what
// decided them, so that a run asked for again with the same model and the
// same inputs is answered without running the model. A track re-rendered
// after one note changed feeds every unchanged phrase the same inputs as
// before; only the phrases whose inputs really changed reach the runtime.
//
// A run's key is a BLAKE3 digest over the session's model identity (the
// loader's text for everything that decides the model's numerics: model
// bytes, seed, threads, runtime, provider), then every input's name,
// element type, shape and bytes in order, then the output names asked for.
// A value is the outputs' element types, shapes and bytes. A session takes
// part only when it was given an identity and a memo (Session::use_run_memo);
// the command-line programs give none, so their runs always reach the
// runtime.
//
// A pitch model's random nodes advance with every run, so its outputs are
// one draw of the sequence its seed starts; an entry holds the draw the run
// that filled it made, as the predicted-F0 cache does for a whole track: a
// phrase sung again with the same inputs, later in the song or after an
// edit elsewhere, sings the draw of its first run.
//
// Bounded by bytes (keys, shapes and output bytes counted): an insertion
// past the capacity drops the least recently used entries first; an entry
// larger than the whole capacity is not kept. Safe to use from several
// threads at once.

#include <onnxruntime_c_api.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmora/base/hash.hpp"

namespace quorvantel::onnx {

class Value;

// One output as the memo keeps it.
struct MemoTensor {
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::vector<std::int64_t> shape;
    std::vector<std::byte> bytes;

    bool operator==(const MemoTensor&) const = default;
};

// The outputs of one run, in the order they were asked for.
using MemoOutputs = std::vector<MemoTensor>;

// The bytes of one element of a fixed-size numeric type; nullopt for
// strings and the types that pack several elements into a byte.
std::optional<std::size_t> element_bytes(ONNXTensorElementDataType element);

// The key of a run: nullopt when an input is not a processor tensor of a
// fixed-size numeric type (such a run is never memoised). As many inputs
// as both lists hold are keyed, as the run takes them.
std::optional<velmora::base::Digest32> run_memo_key(std::string_view model_identity,
                                                    std::span<const char* const> input_names,
                                                    std::span<const Value> inputs,
                                                    std::span<const char* const> output_names);

// The outputs as the memo keeps them; nullopt when one is not a processor
// tensor of a fixed-size numeric type.
std::optional<MemoOutputs> memo_outputs(std::span<const Value> outputs);

// New runtime values holding copies of the kept outputs; nullopt when the
// runtime cannot allocate them.
std::optional<std::vector<Value>> runtime_values(const MemoOutputs& outputs);

class RunMemo {
  public:
    // What a re-render of a whole song must find again: the three-minute
    // song of the benchmarks keeps 264 runs of 32 MB on one track (66
    // phrases; the vocoder's samples most of it, the mel spectrogram a
    // sixth, timing and pitch well under 1 MB), so sixteen such tracks keep
    // about 513 MB. Twice that leaves room for the new entries of the
    // phrases edits change before the old ones are dropped.
    static constexpr std::size_t kDefaultCapacityBytes = std::size_t{1} << 30;

    struct Stats {
        std::uint64_t hits = 0;
        std::uint64_t misses = 0;
        std::size_t entries = 0;
        std::size_t bytes = 0;

        bool operator==(const Stats&) const = default;
    };

    explicit RunMemo(std::size_t capacity_bytes = kDefaultCapacityBytes);

    // The outputs kept under `key`, now the most recently used; null when
    // none are (counted as a miss).
    std::shared_ptr<const MemoOutputs> find(const velmora::base::Digest32& key);

    // Keeps `outputs` under `key` (replacing what was there) and drops the
    // least recently used entries until the memo fits its capacity.
    void insert(const velmora::base::Digest32& key, MemoOutputs outputs);

    Stats stats() const;
    std::size_t capacity_bytes() const { return capacity_; }

  private:
    struct DigestHash {
        std::size_t operator()(const velmora::base::Digest32& digest) const;
    };
    struct Entry {
        velmora::base::Digest32 key;
        std::shared_ptr<const MemoOutputs> outputs;
        std::size_t bytes = 0;
    };
    using Order = std::list<Entry>;  // most recently used first

    void drop(Order::iterator entry);

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    Order order_;
    std::unordered_map<velmora::base::Digest32, Order::iterator, DigestHash> index_;
    Stats stats_;
};

}  // namespace quorvantel::onnx
