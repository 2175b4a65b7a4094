// Owns the layers' shared precompiled header.
