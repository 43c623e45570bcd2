// Builds the test programs' precompiled header (support/test_pch.h).
