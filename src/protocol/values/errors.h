#pragma once

#include <stdexcept>
#include <string>

namespace protocol {

// Reading and writing failures of the protocol. Each names its kind, which the error handler
// writes into its log line as "Type: message".
class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char *typeName() const noexcept = 0;
};

// A value of the wrong JSON kind, or a required value missing.
class TypeError : public ProtocolError {
public:
    using ProtocolError::ProtocolError;
    const char *typeName() const noexcept override { return "TypeError"; }
};

// Text of the wrong shape: a UUID, a timestamp, bytes, a URI, JSON text, an unknown class name.
class FormatError : public ProtocolError {
public:
    using ProtocolError::ProtocolError;
    const char *typeName() const noexcept override { return "FormatError"; }
};

// No decoding for a requested type; also a boolean that is neither true, false, 0 nor 1.
class TypeNotFoundError : public ProtocolError {
public:
    using ProtocolError::ProtocolError;
    const char *typeName() const noexcept override { return "TypeNotFoundError"; }
};

// An argument the operation cannot take: an unknown enumeration name, a value without class name.
class ArgumentError : public ProtocolError {
public:
    using ProtocolError::ProtocolError;
    const char *typeName() const noexcept override { return "ArgumentError"; }
};

// A value that has no JSON form (a real that is not finite, a type without an encoding).
class EncodeError : public ProtocolError {
public:
    using ProtocolError::ProtocolError;
    const char *typeName() const noexcept override { return "EncodeError"; }
};

}  // namespace protocol
