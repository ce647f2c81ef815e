// Only carries the precompiled headers the test programs reuse.
