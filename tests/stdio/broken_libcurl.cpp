// A libcurl.so.4 without libcurl's functions: what a broken installation
// would offer the program when it loads libcurl for its first request.
extern "C" int broken_libcurl_marker() { return 4; }
