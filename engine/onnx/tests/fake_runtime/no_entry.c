/* A shared library that is not a runtime: it has no OrtGetApiBase. */
__attribute__((visibility("default"))) int quorvantel_fake_runtime_marker(void) { return 7; }
