// Owns the test programs' shared precompiled header.
