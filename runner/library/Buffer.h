// IBuffer: a block of raw bytes with a type, an alignment and a read/write position.
#pragma once

#include <cstdint>

class IBuffer {
public:
    virtual ~IBuffer();
};
