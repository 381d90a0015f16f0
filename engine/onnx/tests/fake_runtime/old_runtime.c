/* A stand-in runtime library that reports release 1.23.0. */
#include <onnxruntime_c_api.h>
#include <stddef.h>

static const OrtApi* ORT_API_CALL get_api(uint32_t version) {
    (void)version;
    /* The C API answers null for an API version it does not support, so a caller can use only the
       version string. */
    return NULL;
}

static const char* ORT_API_CALL get_version(void) { return "1.23.0"; }

static const OrtApiBase base = {get_api, get_version};

__attribute__((visibility("default"))) const OrtApiBase* ORT_API_CALL OrtGetApiBase(void) {
    return &base;
}
