/*
 * Defines the virtual destructor, so deleting through an IBuffer pointer destroys the derived
 * buffer.
 */
#include "runner/library/Buffer.h"

IBuffer::~IBuffer() = default;
