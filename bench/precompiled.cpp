// The target that owns the benchmarks' precompiled header needs a source of its own; the header
// is all it builds.
