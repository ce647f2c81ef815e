#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What every fuzz target shares: the input as Qt bytes without a copy, and a check that stops the run on a
// broken property.
struct FuzzInput {
    static QByteArray bytes(const std::uint8_t* data, std::size_t size) {
        return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    }

    static void check(bool holds, const char* what) {
        if (holds)
            return;
        std::fprintf(stderr, "fuzz property broken: %s\n", what);
        std::abort();
    }
};
