#include <dlfcn.h>
#include <gtest/gtest.h>
#include <onnxruntime_c_api.h>

#include <array>
#include <string>

namespace {

// The API version the code is written against; a newer header must never make
// us ask an older runtime for an API it lacks.
constexpr uint32_t kOrtApi = 24;

// Never unloaded: the runtime keeps process-wide state until exit, and the
// leak checker must still be able to name the library then.
struct Library {
    void* handle = dlopen(VELMORA_ORT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
};

TEST(OnnxRuntimeLibrary, LoadsByPathAndRunsATwoNodeModel) {
    static Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    auto get_base = reinterpret_cast<const OrtApiBase* (*)()>(dlsym(lib.handle, "OrtGetApiBase"));
    ASSERT_NE(get_base, nullptr);
    const OrtApiBase* base = get_base();
    EXPECT_EQ(std::string(base->GetVersionString()), "1.31.1");
    const OrtApi* api = base->GetApi(kOrtApi);
    ASSERT_NE(api, nullptr);

    auto ok = [&](OrtStatus* status) {
        if (!status)
            return true;
        ADD_FAILURE() << api->GetErrorMessage(status);
        api->ReleaseStatus(status);
        return false;
    };
    OrtEnv* env = nullptr;
    ASSERT_TRUE(ok(api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "depcheck", &env)));
    OrtSessionOptions* options = nullptr;
    ASSERT_TRUE(ok(api->CreateSessionOptions(&options)));
    ASSERT_TRUE(ok(api->SetIntraOpNumThreads(options, 1)));
    OrtSession* session = nullptr;
    ASSERT_TRUE(ok(api->CreateSession(env, VELMORA_TWO_NODE_MODEL, options, &session)));

    OrtMemoryInfo* memory = nullptr;
    ASSERT_TRUE(ok(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory)));
    std::array<float, 3> input{1.0f, 2.0f, -1.0f};
    std::array<int64_t, 1> shape{3};
    OrtValue* x = nullptr;
    ASSERT_TRUE(ok(api->CreateTensorWithDataAsOrtValue(memory, input.data(), sizeof input,
                                                       shape.data(), shape.size(),
                                                       ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &x)));
    const char* in_names[] = {"x"};
    const char* out_names[] = {"y"};
    OrtValue* y = nullptr;
    ASSERT_TRUE(ok(api->Run(session, nullptr, in_names, &x, 1, out_names, 1, &y)));
    float* out = nullptr;
    ASSERT_TRUE(ok(api->GetTensorMutableData(y, reinterpret_cast<void**>(&out))));
    EXPECT_EQ(out[0], 4.0f);
    EXPECT_EQ(out[1], 6.0f);
    EXPECT_EQ(out[2], 0.0f);

    api->ReleaseValue(y);
    api->ReleaseValue(x);
    api->ReleaseMemoryInfo(memory);
    api->ReleaseSession(session);
    api->ReleaseSessionOptions(options);
    api->ReleaseEnv(env);
}

}  // namespace
