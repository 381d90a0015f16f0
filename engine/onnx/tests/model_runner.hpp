/*
 * Lets a test compute with a model in one call. run_model walks the session's declared inputs,
 * wraps the matching feed for each in a tensor, runs the session and copies the chosen output into
 * plain vectors. Statuses pass through check, which keeps the error text; the first failure clears
 * a flag that skips the later steps but still reaches the releases at the end. A runtime must be
 * loaded beforehand, since the API table is taken from the current one.
 */
#pragma once

// Runs a session through the raw C API for the tests: every declared input is
// fed from a table of named values (converted to the declared element type),
// and one output is read back as floats.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "quorvantel/onnx/runtime.hpp"
#include "quorvantel/onnx/session.hpp"

namespace quorvantel::onnx::test {

// The product of the shape must equal the number of values: {1, 3} goes with three. Doubles carry
// both integer and float inputs until the declared type is known.
struct Feed {
    std::vector<std::int64_t> shape;
    std::vector<double> values;
};

struct Output {
    std::vector<std::int64_t> shape;
    std::vector<float> values;
};

// A null status means success. Any other status is owned here: its text is copied into `error`
// before the release, because the message lives inside the status.
inline bool check(OrtStatus* status, std::string& error) {
    if (status == nullptr) {
        return true;
    }
    const OrtApi& api = *current_runtime()->api;
    error = api.GetErrorMessage(status);
    api.ReleaseStatus(status);
    return false;
}

inline ::testing::AssertionResult run_model(const Session& session,
                                            const std::map<std::string, Feed>& feeds,
                                            const std::string& output_name, Output& out) {
    const OrtApi& api = *current_runtime()->api;
    std::string error;
    // Captures `error` by reference, so it reports the text present when it is called.
    auto fail = [&] { return ::testing::AssertionFailure() << error; };
    OrtAllocator* allocator = nullptr;
    if (!check(api.GetAllocatorWithDefaultOptions(&allocator), error)) {
        return fail();
    }
    OrtMemoryInfo* memory = nullptr;
    if (!check(api.CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &memory), error)) {
        return fail();
    }
    std::size_t count = 0;
    if (!check(api.SessionGetInputCount(session.get(), &count), error)) {
        return fail();
    }
    std::vector<std::string> names;
    // Tensors made from user data point at that data without copying it. These buffers are
    // therefore sized by input up front and must stay alive and unmoved until the run is over and
    // the tensors are released.
    std::vector<std::vector<float>> floats(count);
    std::vector<std::vector<std::int64_t>> integers(count);
    // Null marks an input whose tensor was not created, so the cleanup can pass over it after an
    // early exit.
    std::vector<OrtValue*> values(count, nullptr);
    bool ok = true;
    for (std::size_t i = 0; i < count && ok; ++i) {
        char* name = nullptr;
        ok = check(api.SessionGetInputName(session.get(), i, allocator, &name), error);
        if (!ok) {
            break;
        }
        // The copy has to come before the free, as the name is in memory from the allocator.
        names.emplace_back(name);
        allocator->Free(allocator, name);
        OrtTypeInfo* type = nullptr;
        ok = check(api.SessionGetInputTypeInfo(session.get(), i, &type), error);
        if (!ok) {
            break;
        }
        // A view into `type`, not an object of its own: the element type must be read before
        // `type` is released, and the view gets no release.
        const OrtTensorTypeAndShapeInfo* tensor = nullptr;
        ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
        ok = check(api.CastTypeInfoToTensorInfo(type, &tensor), error) &&
             check(api.GetTensorElementType(tensor, &element), error);
        api.ReleaseTypeInfo(type);
        if (!ok) {
            break;
        }
        // Looked up by name, so feeds that the model does not declare are ignored and one table
        // can serve several models.
        auto feed = feeds.find(names.back());
        if (feed == feeds.end()) {
            error = "no feed for input " + names.back();
            ok = false;
            break;
        }
        const Feed& f = feed->second;
        if (element == ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64) {
            // Converts each double to an integer by dropping any fraction, so 30.0 becomes 30.
            integers[i].assign(f.values.begin(), f.values.end());
            ok = check(api.CreateTensorWithDataAsOrtValue(
                           memory, integers[i].data(), integers[i].size() * sizeof(std::int64_t),
                           f.shape.data(), f.shape.size(), element, &values[i]),
                       error);
        } else {
            for (double v : f.values) {
                floats[i].push_back(static_cast<float>(v));
            }
            ok = check(api.CreateTensorWithDataAsOrtValue(
                           memory, floats[i].data(), floats[i].size() * sizeof(float),
                           f.shape.data(), f.shape.size(), element, &values[i]),
                       error);
        }
    }
    // Left null so that the run allocates the output; it is then ours to release.
    OrtValue* result = nullptr;
    if (ok) {
        std::vector<const char*> input_names;
        input_names.reserve(names.size());
        // Names and tensors were filled in the same loop, so equal positions belong together.
        for (const auto& n : names) {
            input_names.push_back(n.c_str());
        }
        const char* output_names[] = {output_name.c_str()};
        ok = check(api.Run(session.get(), nullptr, input_names.data(), values.data(), values.size(),
                           output_names, 1, &result),
                   error);
    }
    if (ok) {
        OrtTensorTypeAndShapeInfo* info = nullptr;
        std::size_t rank = 0;
        std::size_t elements = 0;
        float* data = nullptr;
        ok = check(api.GetTensorTypeAndShape(result, &info), error) &&
             check(api.GetDimensionsCount(info, &rank), error);
        if (ok) {
            // GetDimensions writes into the caller's buffer, which must already have `rank`
            // elements.
            out.shape.assign(rank, 0);
            ok = check(api.GetDimensions(info, out.shape.data(), rank), error) &&
                 check(api.GetTensorShapeElementCount(info, &elements), error);
        }
        if (info != nullptr) {
            api.ReleaseTensorTypeAndShapeInfo(info);
        }
        if (ok) {
            ok = check(api.GetTensorMutableData(result, reinterpret_cast<void**>(&data)), error);
        }
        if (ok) {
            // The data belongs to `result`, so it is copied before the release below. It is read
            // as floats without conversion, which requires an f32 output.
            out.values.assign(data, data + elements);
        }
        api.ReleaseValue(result);
    }
    for (OrtValue* v : values) {
        if (v != nullptr) {
            api.ReleaseValue(v);
        }
    }
    api.ReleaseMemoryInfo(memory);
    return ok ? ::testing::AssertionSuccess() : fail();
}

}  // namespace quorvantel::onnx::test
