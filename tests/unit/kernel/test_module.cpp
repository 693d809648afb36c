// A module for the LoadLibraryA tests.
extern "C" int quba_test_answer() { return 42; }
