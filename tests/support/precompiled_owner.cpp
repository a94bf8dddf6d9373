// Compiles the test programs' precompiled header; the test main comes from tulm_test_main.
